#include "io/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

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

// Runs write_output_file(target(), content) in a child process whose
// descriptor `n` is `file` opened with `flags`. Returns the error's chain
// text, empty when the write succeeded.
std::string write_in_child(int n, const fs::path& file, int flags, const std::function<std::string()>& target,
                           std::string_view content) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::fcntl(report[1], F_DUPFD_CLOEXEC, 100);  // clear of `n`
    const int fd = ::open(file.c_str(), flags);
    if (out < 0 || fd < 0 || (fd != n && ::dup2(fd, n) != n)) ::_exit(2);
    if (fd != n) ::close(fd);
    const Status written = write_output_file(target(), content);
    const std::string text = written ? "" : written.error().chain_text();
    ::_exit(::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(report[1]);
  std::string text;
  char buf[256];
  for (ssize_t k; (k = ::read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(k));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fmt::format("child ended with {}", status);
  return text;
}

// Every name of one of the process's own descriptors writes through that
// descriptor: an append-mode log keeps what it held and gets the text after
// it, and nothing is made or renamed beside it.
TEST_F(AtomicFileTest, OwnDescriptorNamesAppendThroughTheDescriptor) {
  struct Case {
    const char* name;
    int fd;
    std::function<std::string(const fs::path& dir)> target;  // evaluated in the child
  };
  const auto fixed = [](std::string path) { return [path](const fs::path&) { return path; }; };
  const std::vector<Case> cases = {
      {"/dev/stdout", 1, fixed("/dev/stdout")},
      {"/dev/stderr", 2, fixed("/dev/stderr")},
      {"/dev/stdin", 0, fixed("/dev/stdin")},
      {"/dev/fd/N", 9, fixed("/dev/fd/9")},
      {"/proc/self/fd/N", 9, fixed("/proc/self/fd/9")},
      {"/proc/thread-self/fd/N", 9, fixed("/proc/thread-self/fd/9")},
      {"/proc/<own pid>/fd/N", 9, [](const fs::path&) { return fmt::format("/proc/{}/fd/9", ::getpid()); }},
      {"untidy spelling", 9, fixed("/proc//self/./fd/9")},
      {"link to /dev/stdout", 1,
       [](const fs::path& d) {
         fs::create_symlink("/dev/stdout", d / "out");
         return (d / "out").string();
       }},
      {"link to a link to /proc/self/fd/N", 9,
       [](const fs::path& d) {
         fs::create_symlink("/proc/self/fd/9", d / "hop");
         fs::create_symlink("hop", d / "out");
         return (d / "out").string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch("plenrow_atomic_fd");
    const fs::path log = scratch.path() / "run.log";
    std::ofstream(log) << "EARLIER\n";
    const std::size_t entries = scratch.entries();
    EXPECT_EQ(write_in_child(c.fd, log, O_WRONLY | O_APPEND, [&] { return c.target(scratch.path()); }, "new\n"), "");
    EXPECT_EQ(slurp(log), "EARLIER\nnew\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
    EXPECT_LE(scratch.entries(), entries + 2);  // the row's links, nothing else
    for (const auto& e : fs::directory_iterator(scratch.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
}

// Started with standard output and error closed, a process opens an output
// file on a number of its own: what it then writes to standard output and
// error (results, log lines) fails there and never lands in the file.
TEST_F(AtomicFileTest, OutputFileNeverTakesAClosedStandardDescriptor) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const fs::path& target : {dir_ / "new.txt", fifo}) {
    SCOPED_TRACE(target.filename().string());
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int n : {STDOUT_FILENO, STDERR_FILENO}) ::close(n);
      auto pending = PendingFile::create(target.string());
      if (!pending) ::_exit(2);
      for (int n : {STDOUT_FILENO, STDERR_FILENO}) (void)!::write(n, "stray\n", 6);
      if (::write(pending->descriptor(), "content\n", 8) != 8 || !pending->commit()) ::_exit(3);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(slurp(dir_ / "new.txt"), "content\n");
  char buf[64] = {};
  const ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "content\n");
}

// A descriptor that cannot take the text is an error carrying the system's
// reason, and whatever is behind it stays as it was.
TEST_F(AtomicFileTest, DescriptorThatCannotBeWrittenIsAnError) {
  const fs::path log = dir_ / "run.log";
  std::ofstream(log) << "EARLIER\n";
  const int read_only = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  const int closed = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const std::string paths[] = {
      fmt::format("/dev/fd/{}", closed),
      fmt::format("/proc/self/fd/{}", closed),
      fmt::format("/dev/fd/{}", read_only),
      fmt::format("/proc/{}/fd/{}", ::getpid(), read_only),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto written = write_output_file(path, "new\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Failed to write " + path);
    EXPECT_EQ(written.error().causes(), std::vector<std::string>{"Bad file descriptor (os error 9)"});
  }
  ::close(read_only);
  EXPECT_EQ(slurp(log), "EARLIER\n");
  EXPECT_EQ(scratch_.entries(), 1u);
}

// Another process's descriptor can only be reopened. A fresh opening would
// start at the file's first byte, so the text is appended instead: the other
// process's descriptor here is not in append mode and stands at 0.
TEST_F(AtomicFileTest, AnotherProcesssDescriptorIsAppendedTo) {
  const fs::path log = dir_ / "run.log";
  std::ofstream(log) << "EARLIER\n";
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const int fd = ::open(log.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(gate[1]);
    char c;
    ::_exit(static_cast<int>(::read(gate[0], &c, 1)));  // holds `fd` until the gate closes
  }
  ::close(fd);
  ::close(gate[0]);
  const auto written = write_output_file(fmt::format("/proc/{}/fd/{}", holder, fd), "new\n");
  ::close(gate[1]);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(written) << written.error().chain_text();
  EXPECT_EQ(slurp(log), "EARLIER\nnew\n");
  EXPECT_EQ(scratch_.entries(), 1u);
}

// A regular file named through a descriptor of its folder is still replaced
// whole: a descriptor held on the old file keeps seeing the old content.
TEST_F(AtomicFileTest, RegularFileUnderADescriptorFolderIsReplaced) {
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const char* spelling : {"/dev/fd/{}/out.txt", "/proc/self/fd/{}/out.txt"}) {
    SCOPED_TRACE(spelling);
    std::ofstream(dir_ / "out.txt") << "old";
    const int old = ::open((dir_ / "out.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    const auto written = write_output_file(fmt::format(fmt::runtime(spelling), folder), "new");
    ASSERT_TRUE(written) << written.error().chain_text();
    char buf[8] = {};
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(old, buf, sizeof buf, 0)))),
              "old");
    ::close(old);
    EXPECT_EQ(slurp(dir_ / "out.txt"), "new");
    EXPECT_EQ(scratch_.entries(), 1u);
  }
  ::close(folder);
}

// A run that ends at once takes every temporary file with it and leaves the
// targets as they were; a pending file wanted after that fails and leaves
// nothing. In a child process, which the discard marks as ending.
TEST_F(AtomicFileTest, DiscardRemovesEveryPendingFile) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this folder
  ASSERT_TRUE(write_file_atomically((dir_ / "kept.txt").string(), "good"));
  EXPECT_EXIT(
      {
        std::vector<PendingFile> pending;
        for (const char* name : {"kept.txt", "new.txt", "other.txt"}) {
          auto created = PendingFile::create((dir_ / name).string());
          if (!created) ::_exit(2);
          pending.push_back(std::move(*created));
        }
        if (scratch_.entries() != 4) ::_exit(3);
        discard_pending_files();
        auto late = PendingFile::create((dir_ / "late.txt").string());
        std::fputs(late ? "created" : late.error().message().c_str(), stderr);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "^Operation canceled \\(os error 125\\)$");
  EXPECT_EQ(scratch_.entries(), 1u);
  EXPECT_EQ(slurp(dir_ / "kept.txt"), "good");
}

// Pending files made, committed and dropped on other threads when a discard
// ends the process: whatever each thread was doing at that moment, no
// temporary file is left, and no name is freed under the discard (the
// sanitizers watch).
TEST_F(AtomicFileTest, DiscardAmidPendingFilesComingAndGoingLeavesNone) {
  // In a process of its own ("threadsafe"): a child forked from the test
  // program, whose worker pool is running, may not start threads under a
  // sanitizer. That process runs this test again from its start, so this
  // folder reaches it through the environment, which it does not overwrite.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("PLENROW_DISCARD_TEST_FOLDER", dir_.c_str(), 0);
  EXPECT_EXIT(
      {
        const fs::path folder = std::getenv("PLENROW_DISCARD_TEST_FOLDER");
        std::atomic<int> rounds{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
          threads.emplace_back([&, t] {
            const std::string target = (folder / fmt::format("out{}.txt", t)).string();
            for (int k = 0;; ++k) {
              auto pending = PendingFile::create(target);
              if (pending && k % 8 == 0) (void)pending->commit();
              rounds.fetch_add(1);
            }
          });
        }
        while (rounds.load() < 400) std::this_thread::yield();
        discard_pending_files();
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("PLENROW_DISCARD_TEST_FOLDER");
  EXPECT_GT(scratch_.entries(), 0u) << "the child worked elsewhere";
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".plenrow-")) << entry.path();
}

// Each pending file is registered before its file exists, in a record of
// fixed size: past it creation fails with nothing made, and a slot given back
// serves again.
TEST_F(AtomicFileTest, PendingFilesBeyondTheLimitFailCleanly) {
  std::vector<PendingFile> pending;
  std::optional<Error> refused;
  for (int i = 0; i < 1000 && !refused; ++i) {
    auto created = PendingFile::create((dir_ / fmt::format("out{}.txt", i)).string());
    if (created) pending.push_back(std::move(*created));
    else refused = created.error();
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), "too many output files pending at once (at most 64)");
  EXPECT_EQ(pending.size(), 64u);
  EXPECT_EQ(scratch_.entries(), pending.size());
  pending.pop_back();
  EXPECT_TRUE(PendingFile::create((dir_ / "again.txt").string()));
}

}  // namespace
}  // namespace plenrow::io
