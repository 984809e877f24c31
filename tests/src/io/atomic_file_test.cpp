#include "io/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/scratch.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

class AtomicFileTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_{"plenrow_atomic"};
  const fs::path dir_ = scratch_.path();
};

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

TEST_F(AtomicFileTest, WritesAndReplaces) {
  auto path = (dir_ / "out.txt").string();
  ASSERT_TRUE(write_file_atomically(path, "first"));
  EXPECT_EQ(slurp(path), "first");
  ASSERT_TRUE(write_file_atomically(path, ""));
  EXPECT_EQ(slurp(path), "");
  EXPECT_EQ(scratch_.entries(), 1u);
}

TEST_F(AtomicFileTest, NewFileGetsUmaskPermissions) {
  auto path = (dir_ / "out.txt").string();
  mode_t old = ::umask(022);
  ASSERT_TRUE(write_file_atomically(path, "x"));
  ::umask(old);
  EXPECT_EQ(mode_of(path) & 0777, 0644u);
}

TEST_F(AtomicFileTest, FailuresLeaveNothingBehind) {
  auto missing = (dir_ / "no_such_dir" / "out.txt").string();
  auto r = write_file_atomically(missing, "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("os error 2"), std::string::npos) << r.error().message();

  fs::create_directories(dir_ / "sub");
  auto onto_dir = write_file_atomically((dir_ / "sub").string(), "x");
  ASSERT_FALSE(onto_dir);
  EXPECT_NE(onto_dir.error().message().find("os error 21"), std::string::npos) << onto_dir.error().message();
  EXPECT_EQ(scratch_.entries(), 1u);  // only "sub"
}

TEST_F(AtomicFileTest, UncommittedFileKeepsTheOldTarget) {
  auto path = (dir_ / "out.txt").string();
  ASSERT_TRUE(write_file_atomically(path, "good"));
  {
    auto pending = PendingFile::create(path);
    ASSERT_TRUE(pending);
    std::ofstream(pending->write_path()) << "half";
    EXPECT_EQ(fs::path(pending->write_path()).parent_path(), dir_);
  }
  EXPECT_EQ(slurp(path), "good");
  EXPECT_EQ(scratch_.entries(), 1u);
}

// An existing regular file keeps its permission bits whatever the umask.
TEST_F(AtomicFileTest, ExistingFileKeepsItsMode) {
  const mode_t old_umask = ::umask(022);
  for (mode_t mode : {0600u, 0640u, 0666u, 0400u}) {
    SCOPED_TRACE(mode);
    const fs::path path = dir_ / "person_data.txt";
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomically(path.string(), "new"));
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(mode_of(path) & 07777, mode);
    fs::remove(path);
  }
  ::umask(old_umask);
  EXPECT_EQ(scratch_.entries(), 0u);
}

// A link is written through: the link stays, the file it finally names gets
// the content, and nothing is left beside either.
TEST_F(AtomicFileTest, LinksAreWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;  // makes dir/out as the row needs
    const char* lands_in;                             // the file that must hold the content
  };
  const std::vector<Case> cases = {
      {"relative link into a folder",
       [](const fs::path& d) {
         std::ofstream(d / "data" / "real.txt") << "stale";
         fs::create_symlink("data/real.txt", d / "out");
       },
       "data/real.txt"},
      {"absolute link",
       [](const fs::path& d) {
         std::ofstream(d / "data" / "real.txt") << "stale";
         fs::create_symlink(d / "data" / "real.txt", d / "out");
       },
       "data/real.txt"},
      {"chain of links, relative to each link's folder",
       [](const fs::path& d) {
         std::ofstream(d / "data" / "real.txt") << "stale";
         fs::create_symlink("real.txt", d / "data" / "hop");
         fs::create_symlink("data/hop", d / "out");
       },
       "data/real.txt"},
      {"dangling link creates its target",
       [](const fs::path& d) { fs::create_symlink("data/new.txt", d / "out"); }, "data/new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch("plenrow_atomic_link");
    const fs::path d = scratch.path();
    fs::create_directories(d / "data");
    c.make(d);
    const auto links_before = fs::read_symlink(d / "out");
    ASSERT_TRUE(write_file_atomically((d / "out").string(), "fresh"));
    EXPECT_TRUE(fs::is_symlink(d / "out"));
    EXPECT_EQ(fs::read_symlink(d / "out"), links_before);
    EXPECT_EQ(slurp(d / c.lands_in), "fresh");
    std::size_t in_data = 0;
    for (const auto& e : fs::directory_iterator(d / "data")) in_data += e.is_symlink() ? 0 : 1;
    EXPECT_EQ(in_data, 1u);
    EXPECT_EQ(scratch.entries(), 2u);  // "data" and "out"
  }
}

TEST_F(AtomicFileTest, LinkLoopIsAnError) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  auto r = write_file_atomically((dir_ / "a").string(), "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("os error 40"), std::string::npos) << r.error().message();
  EXPECT_EQ(scratch_.entries(), 2u);
}

// A FIFO is fed, not replaced. The read end is open beforehand, so the write
// neither blocks nor needs a second thread; the bytes wait in the pipe.
TEST_F(AtomicFileTest, FifoIsWrittenDirectly) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_output_file(fifo.string(), "through the pipe"));
  char buf[64] = {};
  const ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  EXPECT_EQ(scratch_.entries(), 1u);
}

// Character devices made in the scratch folder (the system's own are never
// at risk): written directly, and a write the device refuses is an error.
TEST_F(AtomicFileTest, DevicesAreWrittenDirectly) {
  struct Case {
    const char* name;
    unsigned minor;         // of the memory devices, major 1
    const char* error;      // empty: the write succeeds
  };
  const Case cases[] = {
      {"null", 3, ""},
      {"full", 7, "No space left on device (os error 28)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path device = dir_ / c.name;
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
      GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    const auto written = write_output_file(device.string(), "report text");
    if (*c.error == '\0') {
      EXPECT_TRUE(written) << written.error().chain_text();
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message(), "Failed to write " + device.string());
      ASSERT_EQ(written.error().causes().size(), 1u);
      EXPECT_EQ(written.error().causes()[0], c.error);
    }
    EXPECT_TRUE(S_ISCHR(mode_of(device)));
  }
  EXPECT_EQ(scratch_.entries(), 2u);
}

// The temporary name must fit wherever the target's name fits.
TEST_F(AtomicFileTest, LongestNamesWork) {
  const long name_max = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  if (name_max < 255) GTEST_SKIP() << "file names here are limited to " << name_max << " bytes";
  for (std::size_t length : {1u, 233u, 234u, 255u}) {
    SCOPED_TRACE(length);
    const fs::path path = dir_ / std::string(length, 'n');
    for (const char* content : {"first", "second"}) {
      const auto written = write_file_atomically(path.string(), content);
      ASSERT_TRUE(written) << written.error().message();
      EXPECT_EQ(slurp(path), content);
    }
    fs::remove(path);
    EXPECT_EQ(scratch_.entries(), 0u);
  }
}

}  // namespace
}  // namespace plenrow::io
