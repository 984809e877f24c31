// The built plenrow binary with standard streams that are not plain files:
// a standard error that cannot be written costs no output file, line of
// results or status; a non-blocking standard output or error, full while
// its reader is not reading yet, loses no line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "acceptance/small_registers.h"
#include "acceptance/support.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Outcome;
using plenrow::acceptance::SmallRegisters;
using plenrow::acceptance::run_plenrow_with;
using plenrow::acceptance::slurp;
using plenrow::acceptance::Stream;

const SmallRegisters& registers() {
  static const SmallRegisters r("plenrow-streams", false);
  return r;
}

// The text with the times it reports masked ("in 57.83ms"), and log lines
// with their time stamps dropped, so that two runs compare.
std::string comparable(const std::string& err) {
  std::string out;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string_view line(err.data() + at, end - at);
    if (line.starts_with("[")) {
      if (const auto z = line.find("Z "); z != std::string_view::npos) line.remove_prefix(z + 2);
    }
    out += line;
    at = end;
  }
  static const std::regex kTime("[0-9]+(\\.[0-9]+)?(ns|µs|us|ms|s)\\b");
  return std::regex_replace(out, kTime, "<time>");
}

class StandardStreamsAcceptance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(registers().problem, ""); }

  // The command with "-d DATA" in front, run in a folder of its own named
  // `name` with the streams as given.
  Outcome run(const std::string& name, std::vector<std::string> command, Stream out, Stream err) {
    std::vector<std::string> args = {"-d", registers().data.string()};
    args.insert(args.end(), command.begin(), command.end());
    fs::create_directories(dir(name));
    return run_plenrow_with(dir(name), std::move(args), out, err);
  }
  fs::path dir(const std::string& name) const { return scratch_.path() / name; }

  plenrow::testing::ScratchDir scratch_{"plenrow-streams-run"};
};

// Section headers and status lines are diagnostics, like log lines: a
// standard error that is full, or closed (its number free for a file the run
// opens), ends the run as a written one would, outputs and results whole.
TEST_F(StandardStreamsAcceptance, UnwritableStandardErrorCostsNothingButItsLines) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"study-cohort",
       {"study-cohort"},
       {"study_cohort.parquet", "scd_analysis_results.txt", "case_control_summary.txt"}},
      {"register-bef", {"register", "bef"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reference_name = std::string(c.name) + "-written";
    const Outcome reference = run(reference_name, c.command, Stream::Captured, Stream::Captured);
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_NE(reference.err.find("----------------------------------------\n"), std::string::npos)
        << "no section header to lose";
    for (const auto& [stream, label] : {std::pair{Stream::Full, "full"}, std::pair{Stream::Closed, "closed"}}) {
      SCOPED_TRACE(std::string("standard error ") + label);
      const std::string name = std::string(c.name) + "-" + label;
      const Outcome r = run(name, c.command, Stream::Captured, stream);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, reference.out);
      for (const std::string& output : c.outputs) {
        if (!fs::exists(dir(name) / output)) {
          ADD_FAILURE() << output << " missing";
          continue;
        }
        EXPECT_TRUE(slurp(dir(name) / output) == slurp(dir(reference_name) / output)) << output << " differs";
      }
    }
  }
}

// A parent's non-blocking pipe of 4 KiB, read only from 0.5 s on: the run
// waits for room and every line arrives, as it does in a file.
TEST_F(StandardStreamsAcceptance, NonBlockingStreamsGetEveryLine) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    bool standard_error;  // the pipe takes standard error, else standard output
  };
  const Case cases[] = {
      {"direct-scd-analysis", {"analyze", "direct-scd-analysis"}, false},
      {"birth-cohort",
       {"-l", "debug", "birth-cohort", "--start-year", "2004", "--end-year", "2023", "--output", "cohort.parquet"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome reference = run(std::string(c.name) + "-file", c.command, Stream::Captured, Stream::Captured);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string& expected = c.standard_error ? reference.err : reference.out;
    ASSERT_GT(expected.size(), 4096u) << "too little text to fill the pipe";
    const Outcome r = run(std::string(c.name) + "-pipe", c.command, c.standard_error ? Stream::Captured : Stream::SlowPipe,
                          c.standard_error ? Stream::SlowPipe : Stream::Captured);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(comparable(r.out), comparable(reference.out));
    if (c.standard_error) {
      EXPECT_EQ(comparable(r.err), comparable(reference.err));
    }
  }
}

}  // namespace
