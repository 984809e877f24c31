// Every command that reads registers, run with its address space limited
// (RLIMIT_AS) below what it needs: it may finish, or end with status 1 and an
// error that says memory or a thread could not be had. Never a hang, an
// abort, a crash or a temporary file left behind. Each command runs under a
// ladder of limits, from one just above what loading the binary takes to one
// near what the command needs, so the allocation that fails falls in
// different steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "acceptance/small_registers.h"
#include "acceptance/support.h"
#include "parquet/file_reader.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Bounds;
using plenrow::acceptance::Outcome;
using plenrow::acceptance::SmallRegisters;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

// Below about 12 MiB the loader cannot map plenrow's libraries; at 80 MiB
// most commands finish on the data below.
constexpr int kLimitsMiB[] = {10, 12, 14, 16, 20, 24, 32, 40, 48, 56, 64, 80};
constexpr auto kDeadline = std::chrono::seconds(30);

struct Row {
  const char* name;
  std::vector<std::string> args;     // after "-d DATA"; "{cohort}" is a birth cohort file
  std::vector<std::string> outputs;  // files a finished run leaves in its folder
};

// Failures name the row, not its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"BirthCohort", {"birth-cohort", "--start-year", "2004", "--end-year", "2023", "--output", "cohort.parquet"},
     {"cohort.parquet"}},
    {"BirthCohortScd",
     {"birth-cohort", "--start-year", "2004", "--end-year", "2023", "--output", "cohort.parquet", "--analyze-scd",
      "--scd-output", "scd_report.txt"},
     {"cohort.parquet", "scd_report.txt"}},
    {"StudyCohort", {"study-cohort"}, {"study_cohort.parquet", "scd_analysis_results.txt", "case_control_summary.txt"}},
    {"StudyCohortMatching",
     {"study-cohort", "--perform-case-control-matching"},
     {"study_cohort.parquet", "scd_analysis_results.txt", "case_control_summary.txt",
      "case_control_matching_results.txt"}},
    {"SevereChronicDisease",
     {"analyze", "severe-chronic-disease", "--cohort-file", "{cohort}", "--output", "scd.txt"},
     {"scd.txt"}},
    {"DirectScdAnalysis", {"analyze", "direct-scd-analysis", "--output", "direct_scd.txt"}, {"direct_scd.txt"}},
    {"RegisterBef", {"register", "bef"}, {}},
    {"RegisterBefDetailed", {"register", "bef", "--output", "detailed"}, {}},
    {"Join", {"join", "bef", "uddf", "ind"}, {}},
    {"FamilyChanges", {"analyze", "family-changes"}, {}},
    {"EducationIncome", {"analyze", "education-income"}, {}},
    {"DomainModels", {"domain-models", "--output", "domain_models.txt"}, {"domain_models.txt"}},
};

// Made without any limit.
const SmallRegisters& registers() {
  static const SmallRegisters r("plenrow-memory-limit", true);
  return r;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Whether `word` stands in `text` as a word of its own ("thread", not the
// "pthread_create" of a library's message).
bool has_word(const std::string& text, const std::string& word) {
  const auto part_of_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !part_of_word(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !part_of_word(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The error report on standard error: from its "Error: " line to the end.
std::string error_report(const std::string& err) {
  if (err.starts_with("Error: ")) return err;
  const auto at = err.find("\nError: ");
  return at == std::string::npos ? std::string() : err.substr(at + 1);
}

std::string tail(const std::string& text, std::size_t n = 1500) {
  return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

bool parquet_readable(const fs::path& path, std::string& why) {
  auto reader = plenrow::parquet::FileReader::open(path.string());
  if (!reader) {
    why = reader.error().report();
    return false;
  }
  for (;;) {
    auto batch = (*reader)->next_batch();
    if (!batch) {
      why = batch.error().report();
      return false;
    }
    if (!*batch) return true;
  }
}

class MemoryLimitAcceptance : public ::testing::TestWithParam<Row> {};

TEST_P(MemoryLimitAcceptance, FinishesOrReportsMemoryUnderEveryLimit) {
  if (kSanitizerBuild) {
    GTEST_SKIP() << "a sanitizer build reserves terabytes of address space, so RLIMIT_AS cannot bound it; "
                    "the release build runs these rows";
  }
  const SmallRegisters& regs = registers();
  ASSERT_EQ(regs.problem, "");
  const Row& row = GetParam();
  std::vector<std::string> args = {"-d", regs.data.string()};
  for (const std::string& a : row.args) args.push_back(a == "{cohort}" ? regs.cohort.string() : a);

  plenrow::testing::ScratchDir scratch{"plenrow-memory-limit-run"};
  bool first_started = true;
  for (int mib : kLimitsMiB) {
    SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
    const fs::path dir = scratch.path() / std::to_string(mib);
    fs::create_directories(dir);
    const Bounds bounds{static_cast<rlim_t>(mib) << 20, kDeadline};
    Outcome r = plenrow::acceptance::run_plenrow(dir, args, {}, {}, false, bounds);

    // Not the command's doing: the loader could not map the binary.
    if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) continue;
    if (r.hung) {
      ADD_FAILURE() << "hung: killed after " << kDeadline.count() << " s\n" << tail(r.err);
      break;
    }
    if (r.status == 0) {
      for (const std::string& name : row.outputs) {
        std::string why;
        EXPECT_TRUE(fs::exists(dir / name) && fs::file_size(dir / name) > 0) << name << " missing or empty";
        if (name.ends_with(".parquet") && name != "study_cohort.parquet" && fs::exists(dir / name)) {
          EXPECT_TRUE(parquet_readable(dir / name, why)) << name << ": " << why;
        }
      }
    } else if (r.status != 1) {
      ADD_FAILURE() << "status " << r.status << "\n" << tail(r.err);
    } else {
      const std::string report = lower(error_report(r.err));
      EXPECT_TRUE(has_word(report, "memory") || has_word(report, "thread"))
          << "status 1 without an error that names memory or a thread:\n"
          << tail(r.err);
    }
    // The lowest limit the binary starts under is far below what the
    // command needs: it must fail there, or the ladder tests nothing.
    if (first_started) {
      EXPECT_NE(r.status, 0) << "finished within " << mib << " MiB";
    }
    first_started = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".plenrow-"))
          << "temporary file left behind: " << entry.path().filename();
    }
  }
  EXPECT_FALSE(first_started) << "the binary did not start under any limit";
}

INSTANTIATE_TEST_SUITE_P(Commands, MemoryLimitAcceptance, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
