// What the acceptance tests share: the built plenrow binary run in a test's
// scratch folder with a fixed environment, and small Parquet files written
// with the project's own writer. The including target defines PLENROW_BINARY
// (plenrow_acceptance_test in CMakeLists.txt).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

// The argument and environment vectors of plenrow's execve, pointing into
// `args` and `env`; made before a fork, since the child of a parent with
// threads must not allocate.
struct ExecVectors {
  std::vector<char*> argv{const_cast<char*>(PLENROW_BINARY)};
  std::vector<char*> envp;

  ExecVectors(std::vector<std::string>& args, std::vector<std::string>& env) {
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// Runs plenrow with `args` in `workdir` with exactly the environment `env`;
// standard output and error are captured through files in `workdir`. A
// non-empty `stdout_path` takes standard output instead, and `out` stays empty;
// with `append_stdout` it is opened for appending after what it holds.
inline Outcome run_plenrow(const fs::path& workdir, std::vector<std::string> args,
                           std::vector<std::string> env = {"NO_COLOR=1"}, const fs::path& stdout_path = {},
                           bool append_stdout = false, const Bounds& bounds = {}) {
  const fs::path out_file = stdout_path.empty() ? workdir / ".stdout" : stdout_path;
  const fs::path err_file = workdir / ".stderr";
  ExecVectors exec(args, env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | (append_stdout ? O_APPEND : O_TRUNC), 0600);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(workdir.c_str()) != 0) ::_exit(127);
    const rlimit limit{bounds.address_space, bounds.address_space};
    if (bounds.address_space != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(PLENROW_BINARY, exec.argv.data(), exec.envp.data());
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

// What a run's standard output or error is connected to.
enum class Stream {
  Captured,  // a file in the working folder, read back into the Outcome
  Full,      // /dev/full: every write fails with ENOSPC
  Closed,    // no descriptor at all
  SlowPipe,  // a non-blocking pipe of 4 KiB, read into the Outcome from 0.5 s after the start on
};

// run_plenrow with standard output and error connected as asked.
inline Outcome run_plenrow_with(const fs::path& workdir, std::vector<std::string> args, Stream out_stream,
                                Stream err_stream, std::vector<std::string> env = {"NO_COLOR=1"}) {
  struct Target {
    int fd;
    Stream stream;
    fs::path file;
    int pipe[2] = {-1, -1};
    std::string* text = nullptr;
  };
  Outcome r;
  Target targets[] = {{STDOUT_FILENO, out_stream, workdir / ".stdout"}, {STDERR_FILENO, err_stream, workdir / ".stderr"}};
  targets[0].text = &r.out;
  targets[1].text = &r.err;
  for (Target& t : targets) {
    if (t.stream != Stream::SlowPipe) continue;
    if (::pipe2(t.pipe, O_CLOEXEC) != 0 || ::fcntl(t.pipe[1], F_SETPIPE_SZ, 4096) < 0 ||
        ::fcntl(t.pipe[1], F_SETFL, O_NONBLOCK) != 0) {
      ADD_FAILURE() << "cannot make a non-blocking pipe of 4 KiB: " << std::strerror(errno);
      return r;
    }
  }
  // The child only opens, moves descriptors and execs.
  ExecVectors exec(args, env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Every descriptor is opened before any is closed, so none of them takes
    // the number of one that is to stay closed.
    for (Target& t : targets) {
      int fd = -1;
      if (t.stream == Stream::Captured) fd = ::open(t.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (t.stream == Stream::Full) fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (t.stream == Stream::SlowPipe) fd = t.pipe[1];
      if (t.stream != Stream::Closed && (fd < 0 || ::dup2(fd, t.fd) < 0)) ::_exit(127);
    }
    for (Target& t : targets)
      if (t.stream == Stream::Closed) ::close(t.fd);
    if (::chdir(workdir.c_str()) != 0) ::_exit(127);
    ::execve(PLENROW_BINARY, exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  std::vector<pollfd> pipes;
  for (Target& t : targets) {
    if (t.stream != Stream::SlowPipe) continue;
    ::close(t.pipe[1]);
    pipes.push_back({t.pipe[0], POLLIN, 0});
  }
  if (!pipes.empty()) {
    // Long enough for the pipe to fill; the run's own pace decides the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (std::size_t open = pipes.size(); open > 0;) {
      if (::poll(pipes.data(), pipes.size(), -1) < 0) {
        if (errno == EINTR) continue;
        ADD_FAILURE() << "poll: " << std::strerror(errno);
        break;
      }
      for (pollfd& p : pipes) {
        if (p.fd < 0 || p.revents == 0) continue;
        std::string* text = targets[0].pipe[0] == p.fd ? targets[0].text : targets[1].text;
        char buffer[4096];
        const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        if (n > 0) {
          text->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(p.fd);
          p.fd = -1;
          --open;
        }
      }
    }
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  for (Target& t : targets) {
    if (t.stream != Stream::Captured) continue;
    *t.text = slurp(t.file);
    fs::remove(t.file);
  }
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
