// libplenrow_fault_inject.so: preloaded (LD_PRELOAD) into a program, makes
// chosen heap allocations fail as if memory had run out, and chosen thread
// starts fail as if the system had no thread left, so that every path that
// handles either can be driven in turn. Nothing here links into plenrow;
// scripts/alloc-sweep is the main user.
//
// Allocations of at least PLENROW_FAIL_ALLOC_MIN bytes (default 4096) are
// counted from the start of main on, atomically over all threads, 1 for the
// first: what static initialisers allocate before main can fail only by
// ending the program, so it is left alone unless PLENROW_FAIL_ALLOC_BEFORE_MAIN=1.
// With
// PLENROW_FAIL_ALLOC_AT=N the Nth counted allocation returns null with errno
// ENOMEM (posix_memalign returns ENOMEM); with PLENROW_FAIL_ALLOC_REPEAT=1
// every counted allocation from the Nth on fails too. libstdc++'s operator
// new allocates through malloc, so it then throws std::bad_alloc.
//
// PLENROW_FAIL_ALLOC_CALLER=name narrows the count to the allocations made
// from inside the named function, a few frames down at most: a function the
// dynamic linker can find by name, such as glibc's __cxa_thread_atexit_impl,
// whose allocation registers a thread_local's destructor and whose failure
// ends the process. A name it cannot find counts nothing.
//
// Calls of pthread_create (std::thread's too) are counted the same way, from
// main on over all threads: with PLENROW_FAIL_THREAD_AT=N the Nth returns
// EAGAIN without starting a thread, with PLENROW_FAIL_THREAD_REPEAT=1 every
// one from the Nth on does. Allocations and thread starts can fail in the
// same run; each has its own count.
//
// PLENROW_FAIL_ALLOC_COUNT_FILE=path: at exit,
// "<pid> <allocations counted> <failed> <thread starts counted> <failed>\n"
// is appended there (without the _AT variables nothing fails, so a first run
// learns how many allocations and thread starts a command makes). Every
// process the variables reach counts for itself, hence the pid; one killed
// by a signal writes nothing.
// PLENROW_FAIL_ALLOC_TRACE_FILE=path: each injected failure appends what
// failed ("allocation N of S bytes" or "thread start N") and the stack of the
// failing call (glibc's backtrace format, one frame a line, module(+offset)
// for addr2line).
//
// The counting is exact, but which thread makes the Nth allocation or starts
// the Nth thread may vary between runs of a multithreaded program.
//
// The real functions come from dlsym(RTLD_NEXT), and dlsym itself may
// allocate before they are known: those few early blocks come from a static
// arena and are never handed to the real free.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

struct RealFunctions {
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
  int (*posix_memalign)(void**, size_t, size_t);
  void* (*aligned_alloc)(size_t, size_t);
  void* (*memalign)(size_t, size_t);
  void* (*valloc)(size_t);
  void* (*pvalloc)(size_t);
  size_t (*malloc_usable_size)(void*);
  int (*pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
};

RealFunctions real;

enum : int { kUnresolved, kResolving, kReady };
std::atomic<int> state{kUnresolved};

// The arena for allocations made while the real functions are being looked
// up. Each block has its size in the 16 bytes before it; the arena is zeroed
// and never reused, so calloc needs no memset.
alignas(64) unsigned char arena[256 * 1024];
std::atomic<size_t> arena_used{0};

bool in_arena(const void* p) {
  auto* c = static_cast<const unsigned char*>(p);
  return c >= arena && c < arena + sizeof arena;
}

void* arena_alloc(size_t size, size_t align) {
  if (align < 16) align = 16;
  for (;;) {
    size_t used = arena_used.load();
    size_t start = (used + 16 + align - 1) & ~(align - 1);
    if (start + size > sizeof arena || start + size < start) return nullptr;
    if (arena_used.compare_exchange_weak(used, start + size)) {
      *reinterpret_cast<size_t*>(arena + start - 16) = size;
      return arena + start;
    }
  }
}

size_t arena_size(const void* p) { return *reinterpret_cast<const size_t*>(static_cast<const unsigned char*>(p) - 16); }

struct Config {
  uint64_t fail_at = 0;  // 0: count only
  size_t min_size = 4096;
  bool repeat = false;
  uint64_t thread_fail_at = 0;  // 0: count only
  bool thread_repeat = false;
  const char* caller = nullptr;
  const char* count_file = nullptr;
  const char* trace_file = nullptr;
};
Config config;

// The code of PLENROW_FAIL_ALLOC_CALLER's function, once found.
uintptr_t caller_begin = 0;
uintptr_t caller_end = 0;

std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> failed{0};
std::atomic<uint64_t> threads_counted{0};
std::atomic<uint64_t> threads_failed{0};
// Whether main has started (or counting before it was asked for).
std::atomic<bool> armed{false};

// Set on a thread while it writes a trace, so that allocations the trace
// makes neither fail nor trace again.
__thread int tracing __attribute__((tls_model("initial-exec")));
// One trace at a time, so that the lines of failures in several threads do
// not interleave.
std::atomic_flag trace_lock = ATOMIC_FLAG_INIT;

// getenv and a hand-made parser: neither allocates.
bool parse_u64(const char* text, uint64_t& out) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(*c - '0');
  }
  out = v;
  return true;
}

void read_config() {
  uint64_t v = 0;
  if (parse_u64(getenv("PLENROW_FAIL_ALLOC_AT"), v)) config.fail_at = v;
  if (parse_u64(getenv("PLENROW_FAIL_ALLOC_MIN"), v)) config.min_size = static_cast<size_t>(v);
  if (parse_u64(getenv("PLENROW_FAIL_ALLOC_REPEAT"), v)) config.repeat = v != 0;
  if (parse_u64(getenv("PLENROW_FAIL_ALLOC_BEFORE_MAIN"), v) && v != 0) armed.store(true);
  if (parse_u64(getenv("PLENROW_FAIL_THREAD_AT"), v)) config.thread_fail_at = v;
  if (parse_u64(getenv("PLENROW_FAIL_THREAD_REPEAT"), v)) config.thread_repeat = v != 0;
  const char* caller = getenv("PLENROW_FAIL_ALLOC_CALLER");
  if (caller != nullptr && *caller != '\0') config.caller = caller;
  const char* path = getenv("PLENROW_FAIL_ALLOC_COUNT_FILE");
  if (path != nullptr && *path != '\0') config.count_file = path;
  path = getenv("PLENROW_FAIL_ALLOC_TRACE_FILE");
  if (path != nullptr && *path != '\0') config.trace_file = path;
}

template <class F>
void resolve(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// True once the real functions are known. The first allocation of a process
// comes before any second thread exists, so only the resolving thread
// itself (through dlsym) can see kResolving.
bool ready() {
  int s = state.load(std::memory_order_acquire);
  if (s == kReady) return true;
  if (s == kResolving) return false;
  int expected = kUnresolved;
  if (!state.compare_exchange_strong(expected, kResolving)) return state.load() == kReady;
  read_config();
  resolve(real.malloc, "malloc");
  resolve(real.calloc, "calloc");
  resolve(real.realloc, "realloc");
  resolve(real.free, "free");
  resolve(real.posix_memalign, "posix_memalign");
  resolve(real.aligned_alloc, "aligned_alloc");
  resolve(real.memalign, "memalign");
  resolve(real.valloc, "valloc");
  resolve(real.pvalloc, "pvalloc");
  resolve(real.malloc_usable_size, "malloc_usable_size");
  // glibc 2.34 moved pthread_create into libc and keeps the old version
  // beside it; the current one is asked for by name, where there is one.
  using ThreadStart = decltype(real.pthread_create);
  real.pthread_create = reinterpret_cast<ThreadStart>(dlvsym(RTLD_NEXT, "pthread_create", "GLIBC_2.34"));
  if (real.pthread_create == nullptr) resolve(real.pthread_create, "pthread_create");
  state.store(kReady, std::memory_order_release);
  return true;
}

void write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// Decimal digits of `v` at the end of `buf`; returns where they start.
char* format_u64(uint64_t v, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

void write_u64(int fd, uint64_t v) {
  char buf[24];
  char* start = format_u64(v, buf + sizeof buf);
  write_all(fd, start, static_cast<size_t>(buf + sizeof buf - start));
}

void write_text(int fd, const char* text) { write_all(fd, text, strlen(text)); }

// `size` is that of a failed allocation; none for a failed thread start.
void trace_failure(uint64_t number, const size_t* size) {
  if (config.trace_file == nullptr) return;
  int saved = errno;
  tracing = 1;
  while (trace_lock.test_and_set(std::memory_order_acquire)) {
  }
  int fd = ::open(config.trace_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    void* frames[64];
    int n = backtrace(frames, 64);
    if (size != nullptr) {
      write_text(fd, "allocation ");
      write_u64(fd, number);
      write_text(fd, " of ");
      write_u64(fd, *size);
      write_text(fd, " bytes");
    } else {
      write_text(fd, "thread start ");
      write_u64(fd, number);
    }
    write_text(fd, " failed in thread ");
    write_u64(fd, static_cast<uint64_t>(::syscall(SYS_gettid)));
    write_text(fd, "\n");
    backtrace_symbols_fd(frames, n, fd);
    write_text(fd, "\n");
    ::close(fd);
  }
  trace_lock.clear(std::memory_order_release);
  tracing = 0;
  errno = saved;
}

// Whether the allocation under way was made from inside the function of
// PLENROW_FAIL_ALLOC_CALLER. Return addresses lie after their call, hence
// the bounds.
bool inside_caller() {
  if (caller_end == 0) return false;
  void* frames[12];
  tracing = 1;
  const int n = backtrace(frames, 12);
  tracing = 0;
  for (int i = 0; i < n; ++i) {
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    if (address > caller_begin && address <= caller_end) return true;
  }
  return false;
}

// Counts an allocation of `size` bytes and says whether it is to fail.
bool should_fail(size_t size) {
  if (size < config.min_size || tracing || !armed.load(std::memory_order_relaxed)) return false;
  if (config.caller != nullptr && !inside_caller()) return false;
  const uint64_t n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (config.fail_at == 0 || n < config.fail_at || (n > config.fail_at && !config.repeat)) return false;
  failed.fetch_add(1, std::memory_order_relaxed);
  trace_failure(n, &size);
  return true;
}

// Counts a thread start and says whether it is to fail.
bool thread_should_fail() {
  if (tracing || !armed.load(std::memory_order_relaxed)) return false;
  const uint64_t n = threads_counted.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t at = config.thread_fail_at;
  if (at == 0 || n < at || (n > at && !config.thread_repeat)) return false;
  threads_failed.fetch_add(1, std::memory_order_relaxed);
  trace_failure(n, nullptr);
  return true;
}

void* fail_null() {
  errno = ENOMEM;
  return nullptr;
}

bool multiply_overflows(size_t a, size_t b, size_t& product) { return __builtin_mul_overflow(a, b, &product); }

__attribute__((constructor)) void start() {
  ready();
  if (config.caller != nullptr) {
    void* function = dlsym(RTLD_DEFAULT, config.caller);
    Dl_info info;
    void* symbol = nullptr;
    if (function != nullptr && dladdr1(function, &info, &symbol, RTLD_DL_SYMENT) != 0 && symbol != nullptr) {
      caller_begin = reinterpret_cast<uintptr_t>(function);
      caller_end = caller_begin + static_cast<const ElfW(Sym)*>(symbol)->st_size;
    }
  }
  // glibc's backtrace loads its unwinder on first use, allocating; do that
  // now rather than inside a failing allocation.
  if (config.trace_file != nullptr || config.caller != nullptr) {
    void* frames[2];
    tracing = 1;
    backtrace(frames, 2);
    tracing = 0;
  }
}

__attribute__((destructor)) void finish() {
  if (config.count_file == nullptr) return;
  int fd = ::open(config.count_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write, so that lines of processes ending together stay whole.
  char line[128];
  char* end = line + sizeof line;
  char* p = end;
  *--p = '\n';
  p = format_u64(threads_failed.load(), p);
  *--p = ' ';
  p = format_u64(threads_counted.load(), p);
  *--p = ' ';
  p = format_u64(failed.load(), p);
  *--p = ' ';
  p = format_u64(counted.load(), p);
  *--p = ' ';
  p = format_u64(static_cast<uint64_t>(::getpid()), p);
  write_all(fd, p, static_cast<size_t>(end - p));
  ::close(fd);
}
using MainFunction = int (*)(int, char**, char**);
MainFunction real_main;

int counting_main(int argc, char** argv, char** envp) {
  armed.store(true);
  return real_main(argc, argv, envp);
}

}  // namespace

extern "C" {

// The C library calls the program's static initialisers and then main from
// here; main is wrapped to start the count.
__attribute__((visibility("default"))) int __libc_start_main(MainFunction main, int argc, char** argv,
                                                             void (*init)(), void (*fini)(), void (*rtld_fini)(),
                                                             void* stack_end) {
  using Start = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
  auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  real_main = main;
  return start(counting_main, argc, argv, init, fini, rtld_fini, stack_end);
}

__attribute__((visibility("default"))) void* malloc(size_t size) noexcept {
  if (!ready()) return arena_alloc(size, 16);
  if (should_fail(size)) return fail_null();
  return real.malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t n, size_t size) noexcept {
  size_t total = 0;
  if (multiply_overflows(n, size, total)) return fail_null();
  if (!ready()) return arena_alloc(total, 16);
  if (should_fail(total)) return fail_null();
  return real.calloc(n, size);
}

__attribute__((visibility("default"))) void free(void* p) noexcept {
  if (p == nullptr || in_arena(p)) return;
  if (ready()) real.free(p);
}

__attribute__((visibility("default"))) void* realloc(void* p, size_t size) noexcept {
  if (p != nullptr && in_arena(p)) {
    void* moved = malloc(size);
    if (moved == nullptr) return nullptr;
    size_t old = arena_size(p);
    memcpy(moved, p, old < size ? old : size);
    return moved;
  }
  if (!ready()) return arena_alloc(size, 16);
  // realloc(p, 0) frees; it is no allocation to fail.
  if ((p == nullptr || size != 0) && should_fail(size)) return fail_null();
  return real.realloc(p, size);
}

__attribute__((visibility("default"))) void* reallocarray(void* p, size_t n, size_t size) noexcept {
  size_t total = 0;
  if (multiply_overflows(n, size, total)) return fail_null();
  return realloc(p, total);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t align, size_t size) noexcept {
  if (!ready()) {
    void* p = arena_alloc(size, align);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
  }
  if (should_fail(size)) return ENOMEM;
  return real.posix_memalign(out, align, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t align, size_t size) noexcept {
  if (!ready()) return arena_alloc(size, align);
  if (should_fail(size)) return fail_null();
  return real.aligned_alloc(align, size);
}

__attribute__((visibility("default"))) void* memalign(size_t align, size_t size) noexcept {
  if (!ready()) return arena_alloc(size, align);
  if (should_fail(size)) return fail_null();
  return real.memalign(align, size);
}

__attribute__((visibility("default"))) void* valloc(size_t size) noexcept {
  if (!ready()) return arena_alloc(size, 4096);
  if (should_fail(size)) return fail_null();
  return real.valloc(size);
}

__attribute__((visibility("default"))) void* pvalloc(size_t size) noexcept {
  if (!ready()) return arena_alloc((size + 4095) & ~size_t{4095}, 4096);
  if (should_fail(size)) return fail_null();
  return real.pvalloc(size);
}

__attribute__((visibility("default"))) size_t malloc_usable_size(void* p) noexcept {
  if (p == nullptr) return 0;
  if (in_arena(p)) return arena_size(p);
  return ready() ? real.malloc_usable_size(p) : 0;
}

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                          void* (*start)(void*), void* arg) noexcept {
  // Only the thread resolving the real functions (inside dlsym) can find
  // them not ready, and dlsym starts no thread.
  if (!ready() || real.pthread_create == nullptr) return EAGAIN;
  if (thread_should_fail()) return EAGAIN;
  return real.pthread_create(thread, attr, start, arg);
}

}  // extern "C"
