// A Parquet file cut short under its reader ends the run with the ordinary
// read-failure report and status 1, and no pending output is left; a SIGBUS
// that is no file's ends the process as it would without the handler.
#include "io/read_fault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "io/atomic_file.h"
#include "parquet/file_reader.h"
#include "support/parquet_file.h"
#include "support/scratch.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;

// `text` as a regular expression that matches only itself.
std::string literally(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

TEST(ReadFaultDeathTest, AFileCutShortUnderItsReaderEndsTheRunWithTheReport) {
  // The child must see this test's files, so it is forked, not started anew.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    std::string file;
    std::string shown;  // in the outer line, as valid UTF-8
  };
  const Case cases[] = {
      {"plain name", "2020.parquet", "2020.parquet"},
      {"name that is not UTF-8", "d\xe6.parquet", "d\xEF\xBF\xBD.parquet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const fs::path file = dir.path() / "bef" / c.file;
    testing::write_long_file(file);
    const std::string output = (dir.path() / "cohort.parquet").string();
    const std::string folder = (dir.path() / "bef").string() + "/";
    const std::string report = "Error: Failed to read parquet file: " + folder + c.shown + "\n\nCaused by:\n    " +
                               file.string() +
                               ": the file changed or could not be read while it was being read\n";
    EXPECT_EXIT(
        {
          report_read_faults();
          auto pending = PendingFile::create(output);
          auto reader = parquet::FileReader::open(file.string());
          if (!pending || !reader || ::truncate(file.c_str(), 4096) != 0) ::_exit(2);
          (void)(*reader)->read_all();
          ::_exit(3);
        },
        ::testing::ExitedWithCode(1), "^" + literally(report) + "$");
    // Neither the output nor its temporary file.
    EXPECT_EQ(dir.entries(), 1u);
  }
}

// How a child process running `body` ends, and what it writes to standard
// error.
struct Ending {
  int status = 0;
  std::string err;
};

Ending run_in_child(const std::function<void()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {-1, "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    body();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Ending ending;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) ending.err.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(pid, &ending.status, 0);
  return ending;
}

// Compared with a child that never installed the handler, so that the
// sanitizers' own reports of the fault count as "as before".
TEST(ReadFaultTest, ABusErrorThatIsNoFilesEndsTheProcessAsBefore) {
  testing::ScratchDir dir;
  const fs::path file = dir.path() / "2020.parquet";
  testing::write_long_file(file);
  const struct {
    const char* name;
    std::function<void()> fault;
  } cases[] = {
      {"a mapping no reader made",
       [&] {
         const int fd = ::open(file.c_str(), O_RDONLY);
         const auto size = static_cast<std::size_t>(fs::file_size(file));
         auto* bytes = static_cast<volatile const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
         if (bytes == MAP_FAILED || ::ftruncate(::open(file.c_str(), O_WRONLY), 0) != 0) ::_exit(2);
         (void)bytes[size - 1];
       }},
      {"a signal sent", [] { ::raise(SIGBUS); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_long_file(file);
    const Ending without = run_in_child(c.fault);
    testing::write_long_file(file);
    const Ending with = run_in_child([&] {
      report_read_faults();
      c.fault();
    });
    EXPECT_FALSE(WIFEXITED(without.status) && WEXITSTATUS(without.status) == 0) << without.status;
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(with.err.find("parquet file"), std::string::npos) << with.err;
  }
}

}  // namespace
}  // namespace plenrow::io
