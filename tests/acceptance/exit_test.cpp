// A run ends with no thread of the program left: when exit() runs the
// destructors of the program and its libraries, every worker has been
// stopped, so none of them can meet an object being destroyed, start a thread
// or report a failure after the command has ended. A probe preloaded into
// plenrow counts the process's threads from within one of the last of those
// destructors; a run that never starts the pool (--version) gives the count
// of threads that are not the program's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "acceptance/small_registers.h"
#include "acceptance/support.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Outcome;
using plenrow::acceptance::SmallRegisters;

struct Row {
  const char* name;
  std::vector<std::string> args;  // after "-d DATA"; "{cohort}" is a birth cohort file
  int status;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"BirthCohortScd",
     {"birth-cohort", "--start-year", "2004", "--end-year", "2023", "--output", "cohort.parquet", "--analyze-scd",
      "--scd-output", "scd_report.txt"},
     0},
    {"StudyCohort", {"study-cohort", "--perform-case-control-matching"}, 0},
    {"SevereChronicDisease", {"analyze", "severe-chronic-disease", "--cohort-file", "{cohort}", "--output", "s.txt"}, 0},
    {"DirectScdAnalysis", {"analyze", "direct-scd-analysis", "--output", "direct_scd.txt"}, 0},
    {"RegisterBef", {"register", "bef", "--output", "detailed"}, 0},
    {"Join", {"join", "bef", "uddf", "ind"}, 0},
    {"FamilyChanges", {"analyze", "family-changes"}, 0},
    {"EducationIncome", {"analyze", "education-income"}, 0},
    {"DomainModels", {"domain-models"}, 0},
    // A command that fails ends the same way.
    {"FailingRegister", {"register", "vnds"}, 1},
};

// Without vnds, so that "register vnds" fails.
const SmallRegisters& registers() {
  static const SmallRegisters r("plenrow-exit", true, {"vnds"});
  return r;
}

// Threads left when the probe's destructor ran, or -1 when it did not run.
int threads_at_exit(const fs::path& dir, const std::vector<std::string>& args, Outcome& outcome) {
  const fs::path count = dir / ".threads-at-exit";
  outcome = plenrow::acceptance::run_plenrow(
      dir, args,
      {"NO_COLOR=1", std::string("LD_PRELOAD=") + THREADS_AT_EXIT_LIB, "PLENROW_THREADS_AT_EXIT_FILE=" + count.string(),
       // A sanitizer's runtime wants to be the first library; the probe
       // needs nothing of it.
       "ASAN_OPTIONS=verify_asan_link_order=0"});
  const std::string text = plenrow::testing::slurp(count);
  return text.empty() ? -1 : std::stoi(text);
}

class ExitAcceptance : public ::testing::TestWithParam<Row> {};

TEST_P(ExitAcceptance, NoThreadOfTheProgramIsLeftWhenTheProcessEnds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's runtime starts a thread of its own with the first thread the program "
                  "starts; the other builds run these rows";
#endif
  const SmallRegisters& regs = registers();
  ASSERT_EQ(regs.problem, "");
  plenrow::testing::ScratchDir scratch{"plenrow-exit-run"};
  Outcome version;
  const int baseline = threads_at_exit(scratch.path(), {"--version"}, version);
  ASSERT_EQ(version.status, 0) << version.err;
  ASSERT_GE(baseline, 1) << "the probe did not run";

  const Row& row = GetParam();
  std::vector<std::string> args = {"-d", regs.data.string()};
  for (const std::string& a : row.args) args.push_back(a == "{cohort}" ? regs.cohort.string() : a);
  Outcome run;
  const int left = threads_at_exit(scratch.path(), args, run);
  EXPECT_EQ(run.status, row.status) << run.err;
  EXPECT_EQ(left, baseline) << "threads still running while the process ended";
}

INSTANTIATE_TEST_SUITE_P(Commands, ExitAcceptance, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
