// Counts the program's heap allocations for bench/program_load.sh. Loaded
// with LD_PRELOAD; on SIGUSR2 it writes the count so far, as a decimal line,
// to the file named by ALLOC_COUNT_FILE. The real allocator is glibc's own
// __libc_* entry points: dlsym would itself allocate on its first call.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);

static atomic_ulong allocations;

void* malloc(size_t size) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
  atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  return __libc_realloc(old, size);
}

static char countFile[4096];

// Only async-signal-safe calls: open, write, close, and digits by hand.
static void report(int sig) {
  (void)sig;
  const int saved = errno;
  char digits[32];
  char* p = digits + sizeof digits;
  *--p = '\n';
  unsigned long n = atomic_load_explicit(&allocations, memory_order_relaxed);
  do {
    *--p = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  const int fd = open(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t ignored = write(fd, p, (size_t)(digits + sizeof digits - p));
    (void)ignored;
    close(fd);
  }
  errno = saved;
}

__attribute__((constructor)) static void install(void) {
  const char* path = getenv("ALLOC_COUNT_FILE");
  if (path == NULL || strlen(path) >= sizeof countFile) return;
  strcpy(countFile, path);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = report;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR2, &action, NULL);
}
