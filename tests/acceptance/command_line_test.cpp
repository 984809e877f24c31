/*
 * Runs the built binary in a scratch directory and checks its exit status, standard output and
 * standard error for help, version, rejected arguments, failing handlers and a standard output
 * that cannot be written. Most tests walk a table of argument lists and pass each through run(),
 * which gives the binary exactly the environment named. Setting DATA_DIR=/nonexistent there makes
 * the directory errors the same on any machine. In these tables a rejected command line ends with
 * status 2, a failing handler with 1, and help or version with 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "acceptance/support.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Outcome;

// A scratch working directory per test, removed afterwards.
class AcceptanceTest : public ::testing::Test {
 protected:
  // Runs plenrow with `args` in the scratch directory, with exactly the
  // environment `env`. `stdout_path` replaces the captured standard output.
  Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const fs::path& stdout_path = {}) {
    return plenrow::acceptance::run_plenrow(dir_, args, env, stdout_path);
  }

  plenrow::testing::ScratchDir scratch_{"plenrow-acceptance"};
  // Must stay below scratch_, which it is initialised from.
  const fs::path dir_ = scratch_.path();
};

// Builds the trace label of a table row; the row without arguments gets an empty label.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

TEST_F(AcceptanceTest, ExitStatusesAndStreams) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // standard output starts with this (empty: is empty)
    std::string err_start;  // standard error starts with this (empty: is empty)
  };
  // -V works at the top level but not after a subcommand, and "analyze" without a subcommand
  // prints its help to standard error with status 2. 4294967296 is 2^32, one more than an unsigned
  // 32-bit number can hold.
  const Case cases[] = {
      {{}, 2, "", "Danish Register Data Analysis Tool\n"},
      {{"--help"}, 0, "Danish Register Data Analysis Tool\n", ""},
      {{"-h"}, 0, "Danish Register Data Analysis Tool\n", ""},
      {{"register", "--help"}, 0, "Work with individual registers\n", ""},
      {{"-V"}, 0, "plenrow 0.1.1\n", ""},
      {{"--version"}, 0, "plenrow 0.1.1\n", ""},
      {{"register", "bef", "-V"}, 2, "", "error: The following argument was not expected: -V\n"},
      {{"bogus"}, 2, "", "error: unrecognized subcommand 'bogus'\n"},
      {{"analyze"}, 2, "", "Run predefined or custom analyses\n"},
      {{"-l", "INFO", "register", "bef"}, 2, "", "error: --log-level: invalid value 'INFO'"},
      {{"--verbose=true", "register", "bef"}, 2, "", "error: the flag '--verbose' takes no value\n"},
      {{"birth-cohort", "--start-year", "4294967296"}, 2, "", "error: --start-year: invalid value '4294967296'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    // Any string starts with the empty string, so an empty expectation needs its own check that
    // nothing was printed.
    if (c.out_start.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
    }
    if (c.err_start.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    }
  }
}

TEST_F(AcceptanceTest, FailingHandlersPrintOneReportAndExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // Both streams are compared whole, so a stray log line would fail a row too.
  const Case cases[] = {
      {{"join", "bef", "--output", "csv"}, "", "Error: CSV output is not yet implemented\n"},
      {{"analyze", "custom", "-s", "script"}, "", "Error: Custom analysis scripts are not yet implemented\n"},
      {{"domain-models"},
       "Running domain models example...\n=== Domain Models Example ===\n"
       "Loading MFR birth records from /nonexistent/mfr\n",
       "Error: Failed to load MFR records from /nonexistent/mfr\n\nCaused by:\n"
       "    Directory not found (path: /nonexistent/mfr, purpose: reading parquet directory)\n"},
      // The level and --verbose change nothing here.
      {{"-l", "trace", "--verbose", "join", "--output", "json"}, "", "Error: JSON output is not yet implemented\n"},
      {{"join", "--output", "json", "-l", "error"}, "", "Error: JSON output is not yet implemented\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Outcome r = run(c.args, {"DATA_DIR=/nonexistent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Handlers that log their progress before failing: the error report is the
// last thing on standard error.
TEST_F(AcceptanceTest, FailingHandlersEndTheirLogWithTheReport) {
  struct Case {
    std::vector<std::string> args;
    std::string err_end;
  };
  const Case cases[] = {
      {{"birth-cohort"},
       "] Loading and processing register data...\n"
       "Error: Directory not found (path: /nonexistent/mfr, purpose: filtering parquet files in parallel)\n"},
      {{"case-control", "-c", "cohort.parquet"}, "] Cohort file: cohort.parquet\nError: Failed to load cohort data\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Outcome r = run(c.args, {"DATA_DIR=/nonexistent", "NO_COLOR=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Log lines open with text that varies, so the search starts at "] ". The first line of
    // err_end, newline included, locates the place, and the rest must follow directly. A plain
    // ends_with would not do: the case-control row stops before the causes that follow its
    // headline.
    const auto tail = r.err.find(c.err_end.substr(0, c.err_end.find('\n') + 1));
    ASSERT_NE(tail, std::string::npos) << r.err;
    EXPECT_TRUE(r.err.substr(tail).starts_with(c.err_end)) << r.err;
  }
}

TEST_F(AcceptanceTest, DomainModelsWritesNothingToItsOutputWhenTheExampleFails) {
  const Outcome r = run({"domain-models", "--output", "results.txt"}, {"DATA_DIR=/nonexistent"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("Running domain models example...\n")) << r.out;
  EXPECT_TRUE(r.err.starts_with("Error: Failed to load MFR records from /nonexistent/mfr\n")) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "results.txt"));
}

TEST_F(AcceptanceTest, FailedWriteToStandardOutputIsReported) {
  // Writes to /dev/full fail with "no space left on device", which gives a failing standard output
  // without filling a disk.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const Outcome r = run({"domain-models"}, {}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: Failed to write to stdout: ")) << r.err;
  // Help text is printed without any handler running, so its write failure is checked separately,
  // and any nonzero status will do.
  const Outcome help = run({"--help"}, {}, "/dev/full");
  EXPECT_NE(help.status, 0);
  EXPECT_TRUE(help.err.starts_with("Error: Failed to write to stdout: ")) << help.err;
}

}  // namespace
