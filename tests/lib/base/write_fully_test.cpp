#include "base/write_fully.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace plenrow {
namespace {

// More than a pipe holds at once, read in small pieces on the other side,
// arrives whole and in order.
TEST(WriteFullyTest, FinishesWritesLargerThanThePipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread reader([&] {
    char buf[1000];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(write_fully(fds[1], data.data(), data.size()), 0);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(received == data);
}

// A non-blocking pipe of one page, filled before the call, that its reader
// starts draining only later: the write waits for room instead of giving up
// with EAGAIN. (Were the reader quicker, the call would merely not wait.)
TEST(WriteFullyTest, WaitsOnAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  std::string filling;
  while (::write(fds[1], "f", 1) == 1) filling += 'f';
  ASSERT_EQ(errno, EAGAIN);
  std::string data(256 << 10, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int flags = ::fcntl(fds[0], F_GETFL);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, flags & ~O_NONBLOCK), 0);
    char buf[1000];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(write_fully(fds[1], data.data(), data.size()), 0);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(received == filling + data);
}

// A reader that goes away while the writer waits for room ends the wait: the
// write gives EPIPE rather than waiting for ever.
TEST(WriteFullyTest, StopsWaitingWhenTheReaderCloses) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  while (::write(fds[1], "f", 1) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);
  // The signal is held for this thread and taken back afterwards, so that
  // the write reports EPIPE and the test goes on.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous), 0);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fds[0]);
  });
  EXPECT_EQ(write_fully(fds[1], "x", 1), EPIPE);
  closer.join();
  const timespec now{0, 0};
  EXPECT_EQ(::sigtimedwait(&pipe_signal, nullptr, &now), SIGPIPE);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
  ::close(fds[1]);
}

TEST(WriteFullyTest, GivesTheErrnoOfAFailedWrite) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write_fully(fd, "x", 1), EBADF);
  ::close(fd);
}

// A process started with standard output and error closed: once they are
// held, writes to them fail as before, and a file opened later takes a
// number of its own instead of theirs.
TEST(WriteFullyTest, ClosedStandardDescriptorsAreHeld) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    hold_standard_descriptors();
    const int file = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int code = 0;
    if (file <= STDERR_FILENO) code |= 1;
    if (write_fully(STDOUT_FILENO, "x", 1) != EBADF) code |= 2;
    if (write_fully(STDERR_FILENO, "x", 1) != EBADF) code |= 4;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a file took a standard number; 2, 4: a write to standard output, "
                                       "error did not fail with EBADF";
}

}  // namespace
}  // namespace plenrow
