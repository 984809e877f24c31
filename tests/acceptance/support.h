// What the acceptance tests share: the built plenrow binary run in a test's
// scratch folder with a fixed environment, and small Parquet files written
// with the project's own writer. The including target defines PLENROW_BINARY
// (plenrow_acceptance_test in CMakeLists.txt).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "support/columns.h"
#include "support/parquet_file.h"
#include "support/scratch.h"

namespace plenrow::acceptance {

namespace fs = std::filesystem;
using plenrow::testing::Cells;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  bool hung = false;  // killed at the deadline of its Bounds
};

// What a run may take: the address space of the process (RLIMIT_AS) and the
// wall-clock time after which it is killed as hung; zero means no deadline.
struct Bounds {
  rlim_t address_space = RLIM_INFINITY;
  std::chrono::milliseconds deadline{0};
};

using plenrow::testing::slurp;

// Runs plenrow with `args` in `workdir` with exactly the environment `env`;
// standard output and error are captured through files in `workdir`. A
// non-empty `stdout_path` takes standard output instead, and `out` stays empty;
// with `append_stdout` it is opened for appending after what it holds.
inline Outcome run_plenrow(const fs::path& workdir, std::vector<std::string> args,
                           std::vector<std::string> env = {"NO_COLOR=1"}, const fs::path& stdout_path = {},
                           bool append_stdout = false, const Bounds& bounds = {}) {
  const fs::path out_file = stdout_path.empty() ? workdir / ".stdout" : stdout_path;
  const fs::path err_file = workdir / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | (append_stdout ? O_APPEND : O_TRUNC), 0600);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(workdir.c_str()) != 0) ::_exit(127);
    const rlimit limit{bounds.address_space, bounds.address_space};
    if (bounds.address_space != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(PLENROW_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(PLENROW_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  Outcome r;
  int wstatus = 0;
  if (bounds.deadline.count() == 0) {
    ::waitpid(pid, &wstatus, 0);
  } else {
    const auto end = std::chrono::steady_clock::now() + bounds.deadline;
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        r.hung = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (stdout_path.empty()) {
    r.out = slurp(out_file);
    fs::remove(out_file);
  }
  r.err = slurp(err_file);
  fs::remove(err_file);
  return r;
}

// A Parquet file with these columns, folders created as needed.
inline void write_columns(const fs::path& path, std::vector<std::pair<std::string, columnar::ArrayPtr>> columns) {
  plenrow::testing::write_parquet(path, plenrow::testing::batch(std::move(columns)));
}

// A Parquet file of Utf8 columns; a nullopt cell is null.
inline void write_table(const fs::path& path, std::vector<std::pair<std::string, Cells<std::string>>> columns) {
  std::vector<std::pair<std::string, columnar::ArrayPtr>> arrays;
  for (auto& [name, cells] : columns) arrays.emplace_back(name, plenrow::testing::utf8(cells));
  write_columns(path, std::move(arrays));
}

inline std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

}  // namespace plenrow::acceptance
