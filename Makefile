# make run   - install what is missing, build, start the program
# make test  - install what is missing, build, run every test
# make bench - build and run the benchmarks
# make asan / make tsan - the tests that need no display, under sanitizers

BUILD ?= build
GENERATOR := -G Ninja
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench asan tsan clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/app/signal-monitor

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600 -j2

bench: deps
	cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DSIGNAL_MONITOR_TESTS=OFF
	cmake --build build-bench
	build-bench/bench/bench_primitives
	build-bench/bench/bench_dispatch
	build-bench/bench/bench_buffers
	build-bench/bench/bench_chain
	build-bench/bench/bench_scope_render

asan: deps
	cmake -S . -B build-asan $(GENERATOR) -DSANITIZE=address,undefined -DSIGNAL_MONITOR_BENCH=OFF
	cmake --build build-asan
	ctest --test-dir build-asan --output-on-failure -LE qt -j2

tsan: deps
	cmake -S . -B build-tsan $(GENERATOR) -DSANITIZE=thread -DSIGNAL_MONITOR_BENCH=OFF
	cmake --build build-tsan
	TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp ctest --test-dir build-tsan --output-on-failure -LE qt -j2

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan
