// fault-inject-probe OP SIZE COUNT [THREADS]: makes COUNT allocations of SIZE
// bytes through OP (malloc, calloc, realloc, reallocarray, posix_memalign,
// aligned_alloc, memalign, valloc, new, strdup: the C library's malloc from
// inside the C library) and prints one character each: '+'
// allocated, '-' failed as memory running out does (null with errno ENOMEM,
// ENOMEM returned, std::bad_alloc thrown; a failed realloc keeps the old
// block), '!' failed otherwise. Blocks are kept until the end, so every
// allocation is a new one.
// OP thread or pthread_create (SIZE unused) starts COUNT threads in turn,
// each joined before the next, and marks them the same way: '-' for a start
// that fails as it does when the system has no thread to give (EAGAIN;
// std::thread throws std::system_error with that code).
// With THREADS, once all of that many threads have started, each makes
// COUNT malloc calls (freeing each block at once) or COUNT thread starts,
// and only the number of failures is printed.
#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::vector<void*> kept;

// Straight to the file descriptor: stdio's buffer would be one more
// allocation to count.
void say(std::string text) {
  text += '\n';
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::exit(3);
}

char start_thread(const std::string& op) {
  if (op == "thread") {
    try {
      std::thread([] {}).join();
    } catch (const std::system_error& e) {
      return e.code() == std::errc::resource_unavailable_try_again ? '-' : '!';
    }
    return '+';
  }
  pthread_t thread;
  int rc = ::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  if (rc != 0) return rc == EAGAIN ? '-' : '!';
  ::pthread_join(thread, nullptr);
  return '+';
}

char allocate(const std::string& op, size_t size) {
  if (op == "thread" || op == "pthread_create") return start_thread(op);
  errno = 0;
  void* p = nullptr;
  if (op == "new") {
    try {
      p = ::operator new(size);
    } catch (const std::bad_alloc&) {
      return '-';
    }
  } else if (op == "posix_memalign") {
    int rc = ::posix_memalign(&p, 64, size);
    if (rc != 0) return rc == ENOMEM && p == nullptr ? '-' : '!';
  } else if (op == "realloc" || op == "reallocarray") {
    char* old = static_cast<char*>(::malloc(16));
    ::memcpy(old, "fifteen letters", 16);
    p = op == "realloc" ? ::realloc(old, size) : ::reallocarray(old, size, 1);
    if (p == nullptr) {
      bool intact = ::memcmp(old, "fifteen letters", 16) == 0;
      ::free(old);
      return errno == ENOMEM && intact ? '-' : '!';
    }
  } else {
    static char text[65536];
    if (op == "strdup" && size >= 1 && size <= sizeof text) {
      ::memset(text, 'x', size - 1);
      text[size - 1] = '\0';
      p = ::strdup(text);
    } else if (op == "malloc") p = ::malloc(size);
    else if (op == "calloc") p = ::calloc(size, 1);
    else if (op == "aligned_alloc") p = ::aligned_alloc(64, size);
    else if (op == "memalign") p = ::memalign(64, size);
    else if (op == "valloc") p = ::valloc(size);
    else return '!';
    if (p == nullptr) return errno == ENOMEM ? '-' : '!';
  }
  kept.push_back(p);
  return '+';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string op = argv[1];
  const size_t size = std::strtoull(argv[2], nullptr, 10);
  const int count = std::atoi(argv[3]);
  if (argc == 5) {
    std::atomic<int> failures{0};
    std::atomic<int> waiting{std::atoi(argv[4])};
    std::vector<std::thread> threads;
    for (int t = 0; t < std::atoi(argv[4]); ++t) {
      threads.emplace_back([&] {
        // All threads allocate at once, so that they contend for the count.
        for (--waiting; waiting.load() > 0;) {
        }
        for (int i = 0; i < count; ++i) {
          if (op != "malloc") {
            if (start_thread(op) != '+') ++failures;
            continue;
          }
          void* p = ::malloc(size);
          if (p == nullptr) ++failures;
          ::free(p);
        }
      });
    }
    for (auto& t : threads) t.join();
    say(std::to_string(failures.load()));
    return 0;
  }
  std::string marks;
  for (int i = 0; i < count; ++i) marks += allocate(op, size);
  say(marks);
  for (void* p : kept) ::free(p);
  return 0;
}
