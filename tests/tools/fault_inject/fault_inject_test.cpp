// The fault-injection library (tools/fault_inject) preloaded into a probe
// program: which allocations fail, how they fail, and what it counts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

#if defined(FAULT_INJECT_LIB) && defined(FAULT_INJECT_PROBE)

// Sizes below 1 MiB are not counted, so the probe's own start-up
// allocations (libstdc++'s exception pool, stdio buffers) never shift N.
const std::string kMiB = "1048576";

// Runs the probe with the library preloaded and `env` besides; its standard
// output, or "status N" when it does not end with 0.
std::string probe(std::vector<std::string> env, std::vector<std::string> args) {
  // Made before the fork: the child of a parent with threads must not allocate.
  env.insert(env.begin(), "LD_PRELOAD=" FAULT_INJECT_LIB);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), FAULT_INJECT_PROBE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execve(FAULT_INJECT_PROBE, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "status " + std::to_string(status);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The count file's line after one run of the probe: its pid, the
// allocations counted and failed, the thread starts counted and failed.
struct Counts {
  long pid = 0, allocations = -1, allocations_failed = -1, threads = -1, threads_failed = -1;
};

// Runs the probe with `env` and a count file in `dir`; its output goes to `out`.
Counts probe_counting(const fs::path& dir, std::vector<std::string> env, const std::vector<std::string>& args,
                      std::string& out) {
  const fs::path file = dir / "count";
  fs::remove(file);
  env.push_back("PLENROW_FAIL_ALLOC_COUNT_FILE=" + file.string());
  out = probe(env, args);
  std::istringstream line(plenrow::testing::slurp(file));
  Counts c;
  line >> c.pid >> c.allocations >> c.allocations_failed >> c.threads >> c.threads_failed;
  return c;
}

TEST(FaultInject, FailsTheChosenAllocations) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string marks;
  };
  const std::string min = "PLENROW_FAIL_ALLOC_MIN=" + kMiB;
  const Case cases[] = {
      {"counting only", {min}, {"malloc", kMiB, "4"}, "++++"},
      {"the third", {min, "PLENROW_FAIL_ALLOC_AT=3"}, {"malloc", kMiB, "5"}, "++-++"},
      {"from the third on", {min, "PLENROW_FAIL_ALLOC_AT=3", "PLENROW_FAIL_ALLOC_REPEAT=1"}, {"malloc", kMiB, "5"},
       "++---"},
      {"beyond the last", {min, "PLENROW_FAIL_ALLOC_AT=9"}, {"malloc", kMiB, "3"}, "+++"},
      {"below the minimum", {min, "PLENROW_FAIL_ALLOC_AT=1", "PLENROW_FAIL_ALLOC_REPEAT=1"}, {"malloc", "1048575", "3"},
       "+++"},
      {"below the default minimum of 4 KiB", {"PLENROW_FAIL_ALLOC_AT=1", "PLENROW_FAIL_ALLOC_REPEAT=1"},
       {"malloc", "4095", "3"}, "+++"},
      {"calloc", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"calloc", kMiB, "3"}, "+-+"},
      {"realloc keeps the old block", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"realloc", kMiB, "3"}, "+-+"},
      {"reallocarray", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"reallocarray", kMiB, "3"}, "+-+"},
      {"posix_memalign", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"posix_memalign", kMiB, "3"}, "+-+"},
      {"aligned_alloc", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"aligned_alloc", kMiB, "3"}, "+-+"},
      {"memalign", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"memalign", kMiB, "3"}, "+-+"},
      {"valloc", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"valloc", kMiB, "3"}, "+-+"},
      {"operator new throws", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"new", kMiB, "3"}, "+-+"},
      {"inside a named function",
       {"PLENROW_FAIL_ALLOC_MIN=1", "PLENROW_FAIL_ALLOC_CALLER=strdup", "PLENROW_FAIL_ALLOC_AT=2"},
       {"strdup", "64", "3"}, "+-+"},
      {"none outside the named function",
       {"PLENROW_FAIL_ALLOC_MIN=1", "PLENROW_FAIL_ALLOC_CALLER=strdup", "PLENROW_FAIL_ALLOC_AT=1",
        "PLENROW_FAIL_ALLOC_REPEAT=1"},
       {"malloc", "64", "3"}, "+++"},
      {"a function not found counts nothing",
       {"PLENROW_FAIL_ALLOC_MIN=1", "PLENROW_FAIL_ALLOC_CALLER=no_such_function", "PLENROW_FAIL_ALLOC_AT=1",
        "PLENROW_FAIL_ALLOC_REPEAT=1"},
       {"strdup", "64", "3"}, "+++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(probe(c.env, c.args), c.marks);
  }
}

// The count file gets one line per process: its pid, the allocations
// counted and those failed. 8 threads allocating 10,000 times each at once
// make one count of 80,000: one that loses or repeats numbers shows it.
// Counting starts at main: the probe's own allocations of 64 bytes and more
// are its mallocs alone (its vector of blocks stays below 64 bytes, it
// writes without stdio), while libstdc++ allocates its exception pool before.
TEST(FaultInject, CountFileHasEachProcessCountOverAllThreads) {
  plenrow::testing::ScratchDir dir{"plenrow-fault-inject"};
  const std::string min = "PLENROW_FAIL_ALLOC_MIN=" + kMiB;
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string out;
    long counted, failed;
    bool at_least = false;  // `counted` is a lower bound
  };
  const Case cases[] = {
      {"counting only", {min}, {"malloc", kMiB, "7"}, "+++++++", 7, 0},
      {"one failure", {min, "PLENROW_FAIL_ALLOC_AT=2"}, {"new", kMiB, "3"}, "+-+", 3, 1},
      {"threads, one failure", {min, "PLENROW_FAIL_ALLOC_AT=5000"}, {"malloc", kMiB, "10000", "8"}, "1", 80000, 1},
      {"threads, failures from the 5000th on", {min, "PLENROW_FAIL_ALLOC_AT=5000", "PLENROW_FAIL_ALLOC_REPEAT=1"},
       {"malloc", kMiB, "10000", "8"}, "75001", 80000, 75001},
      {"from main on", {"PLENROW_FAIL_ALLOC_MIN=64", "PLENROW_FAIL_ALLOC_AT=1"}, {"malloc", "64", "3"}, "-++", 3, 1},
      {"before main too", {"PLENROW_FAIL_ALLOC_MIN=64", "PLENROW_FAIL_ALLOC_BEFORE_MAIN=1"}, {"malloc", "64", "3"},
       "+++", 4, 0, true},
      {"inside a named function only", {"PLENROW_FAIL_ALLOC_MIN=1", "PLENROW_FAIL_ALLOC_CALLER=strdup"},
       {"strdup", "64", "4"}, "++++", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    const Counts counts = probe_counting(dir.path(), c.env, c.args, out);
    EXPECT_EQ(out, c.out);
    EXPECT_GT(counts.pid, 0);
    if (c.at_least) {
      EXPECT_GE(counts.allocations, c.counted);
    } else {
      EXPECT_EQ(counts.allocations, c.counted);
    }
    EXPECT_EQ(counts.allocations_failed, c.failed);
  }
}

// A failed thread start returns EAGAIN and starts nothing, the way a system
// out of threads fails; std::thread turns that into std::system_error.
TEST(FaultInject, FailsTheChosenThreadStarts) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string marks;
  };
  const Case cases[] = {
      {"counting only", {}, {"pthread_create", "0", "4"}, "++++"},
      {"the third", {"PLENROW_FAIL_THREAD_AT=3"}, {"pthread_create", "0", "5"}, "++-++"},
      {"from the second on", {"PLENROW_FAIL_THREAD_AT=2", "PLENROW_FAIL_THREAD_REPEAT=1"},
       {"pthread_create", "0", "5"}, "+----"},
      {"beyond the last", {"PLENROW_FAIL_THREAD_AT=4"}, {"pthread_create", "0", "3"}, "+++"},
      {"std::thread throws", {"PLENROW_FAIL_THREAD_AT=2"}, {"thread", "0", "3"}, "+-+"},
      {"std::thread, from the first on", {"PLENROW_FAIL_THREAD_AT=1", "PLENROW_FAIL_THREAD_REPEAT=1"},
       {"thread", "0", "3"}, "---"},
      {"allocations fail on their own count", {"PLENROW_FAIL_ALLOC_MIN=" + kMiB, "PLENROW_FAIL_ALLOC_AT=2"},
       {"thread", "0", "3"}, "+++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(probe(c.env, c.args), c.marks);
  }
}

// The count file's line goes on with the thread starts counted and failed,
// counted over all threads: 8 threads that start 250 each at once, after
// the 8 are all running, make 2,008.
TEST(FaultInject, CountFileHasEachProcessThreadStarts) {
  plenrow::testing::ScratchDir dir{"plenrow-fault-inject"};
  const std::string min = "PLENROW_FAIL_ALLOC_MIN=" + kMiB;
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string out;
    long counted, failed;
  };
  const Case cases[] = {
      {"counting only", {min}, {"thread", "0", "6"}, "++++++", 6, 0},
      {"one failure", {min, "PLENROW_FAIL_THREAD_AT=2"}, {"pthread_create", "0", "3"}, "+-+", 3, 1},
      {"threads, one failure", {min, "PLENROW_FAIL_THREAD_AT=1000"}, {"pthread_create", "0", "250", "8"}, "1", 2008,
       1},
      {"threads, failures from the 1000th on", {min, "PLENROW_FAIL_THREAD_AT=1000", "PLENROW_FAIL_THREAD_REPEAT=1"},
       {"pthread_create", "0", "250", "8"}, "1009", 2008, 1009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    const Counts counts = probe_counting(dir.path(), c.env, c.args, out);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.allocations_failed, 0);
    EXPECT_EQ(counts.threads, c.counted);
    EXPECT_EQ(counts.threads_failed, c.failed);
  }
}

#else

TEST(FaultInject, FailsTheChosenAllocations) {
  GTEST_SKIP() << "the fault-injection library is not built in a sanitizer build";
}

#endif

}  // namespace
