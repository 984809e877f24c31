#include "base/write_fully.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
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

TEST(WriteFullyTest, GivesTheErrnoOfAFailedWrite) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write_fully(fd, "x", 1), EBADF);
  ::close(fd);
}

}  // namespace
}  // namespace plenrow
