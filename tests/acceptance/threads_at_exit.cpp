// libplenrow_threads_at_exit.so: preloaded into plenrow by the exit tests.
// Its destructor runs among the last steps of exit(), after the program's
// and its libraries' own destructors, and writes how many threads the
// process still has there to the file named by PLENROW_THREADS_AT_EXIT_FILE.
// Only the C library is used, so that no library it needs ends before it.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

__attribute__((destructor)) void count_threads_at_exit() {
  const char* path = getenv("PLENROW_THREADS_AT_EXIT_FILE");
  if (path == nullptr) return;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  unsigned threads = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  closedir(tasks);
  char text[16];
  char* p = text + sizeof text;
  *--p = '\n';
  do {
    *--p = static_cast<char>('0' + threads % 10);
    threads /= 10;
  } while (threads != 0);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, p, static_cast<size_t>(text + sizeof text - p));
  close(fd);
}

}  // namespace
