# make run   - install what is missing, build, start the program
# make install [PREFIX=/usr/local] - build, then install the program, its
#              menu entry, icon and metadata under PREFIX (DESTDIR also works)
# make test  - install what is missing, build, run every test
# make bench - build and run the benchmarks
# make bench-program - the running program's CPU share, wake-ups and allocations
# make asan / make tsan - the tests under sanitizers (tsan: those that need no display)
# make fuzz  - the fuzz targets, each for FUZZ_SECONDS over its seed corpus

BUILD ?= build
GENERATOR := -G Ninja
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps configure build run install test bench bench-program asan tsan fuzz clean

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

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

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
	build-bench/bench/bench_audio_scale

# The real program for 20 s against the test sound server, as built for use.
bench-program: deps
	cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DSIGNAL_MONITOR_TESTS=OFF
	cmake --build build-bench --target signal-monitor alloc_count
	bench/program_load.sh build-bench 20

asan: deps
	cmake -S . -B build-asan $(GENERATOR) -DSANITIZE=address,undefined -DSIGNAL_MONITOR_BENCH=OFF
	cmake --build build-asan
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir build-asan --output-on-failure --timeout 900 -j2

tsan: deps
	cmake -S . -B build-tsan $(GENERATOR) -DSANITIZE=thread -DSIGNAL_MONITOR_BENCH=OFF
	cmake --build build-tsan
	TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp ctest --test-dir build-tsan --output-on-failure -LE qt -j2

FUZZ_SECONDS ?= 300
fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSANITIZE=fuzzer-no-link,address,undefined -DSIGNAL_MONITOR_TESTS=OFF -DSIGNAL_MONITOR_BENCH=OFF
	cmake --build build-fuzz --target dfm_parse_fuzz window_read_fuzz acm_fuzz avifile_fuzz
	mkdir -p build-fuzz/corpus/dfm build-fuzz/corpus/window build-fuzz/corpus/acm build-fuzz/corpus/avifile
	build-fuzz/fuzz/dfm_parse_fuzz -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/dfm fuzz/corpus/dfm
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp build-fuzz/fuzz/window_read_fuzz \
	  -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	  build-fuzz/corpus/window fuzz/corpus/window
	build-fuzz/fuzz/acm_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	  build-fuzz/corpus/acm fuzz/corpus/acm
	build-fuzz/fuzz/avifile_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  build-fuzz/corpus/avifile fuzz/corpus/avifile

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan build-fuzz
