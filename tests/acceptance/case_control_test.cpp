// The built plenrow binary running `case-control` on cohort files written by
// the test: its log, its error report and exit status, and that it writes
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "acceptance/support.h"
#include "base/text.h"
#include "io/serializer.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Outcome;
using plenrow::acceptance::occurrences;
using plenrow::domain::Individual;
namespace t = plenrow::testing;

// Files the tests write and the binary's working directory are the same scratch folder, so the
// relative names passed to the binary can be checked through dir_ afterwards.
class CaseControlAcceptance : public ::testing::Test {
 protected:
  // Four persons: two with year-month-day birth dates, one written
  // day/month/year and one without.
  void write_cohort() {
    plenrow::domain::IndividualMap people;
    auto add = [&](std::string pnr, std::optional<std::string> birth) {
      Individual p;
      // The number is copied here because the next use moves it into the map key; p.pnr must be
      // set before that.
      p.pnr = pnr;
      p.birth_date = std::move(birth);
      people.emplace(std::move(pnr), std::move(p));
    };
    add("A", "2003-07-15");
    add("B", "2004-01-02");
    add("C", "15/07/2003");
    add("D", std::nullopt);
    auto saved = plenrow::io::save_individuals_parquet(people, (dir_ / "cohort.parquet").string());
    // ASSERT macros leave the enclosing function with a plain return, so this helper has to return
    // void.
    ASSERT_TRUE(saved) << saved.error().chain_text();
  }

  Outcome run(std::vector<std::string> extra) {
    // All three output options are given, so a run that did write something would leave it under a
    // name that expect_no_output_files() looks for.
    std::vector<std::string> args = {"case-control", "--cohort-file", "cohort.parquet", "--output", "matched.parquet",
                                     "--quality-report", "quality.txt", "--baseline-output", "baseline.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    return plenrow::acceptance::run_plenrow(dir_, std::move(args));
  }

  void expect_no_output_files() {
    for (const char* f : {"matched.parquet", "quality.txt", "baseline.txt"}) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  }

  plenrow::testing::ScratchDir scratch_{"plenrow-case-control"};
  // Members are initialised in declaration order, so dir_ has to stay below scratch_.
  const fs::path dir_ = scratch_.path();
};

// Splits standard error into lines and drops the timestamp from log lines, keeping level and
// module: "[<time>Z INFO  m] text" becomes "INFO  m] text". Lines not starting with "[", such as
// the error report, stay whole.
std::vector<std::string> messages(const std::string& err) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t end = err.find('\n', pos);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(pos, end - pos);
    if (line.starts_with("[")) {
      auto z = line.find("Z ");
      out.push_back(line.substr(z + 2));
    } else {
      out.push_back(line);
    }
    // Steps past the newline. For a last line without one, end is err.size(), so pos lands beyond
    // it and the loop stops.
    pos = end + 1;
  }
  return out;
}

TEST_F(CaseControlAcceptance, ReportsCriteriaAndCandidatesThenFailsForWantOfCases) {
  write_cohort();
  // The negative tolerance is accepted and logged as given, "±-5 days". The 365 days and the
  // family arrangement line in the expected log come from defaults, as no option here sets them.
  Outcome r = run({"--child-birth-tolerance-days=-5", "--target-control-ratio", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string I = "INFO  plenrow::cli::handlers::case_control] ";
  const std::string W = "WARN  plenrow::cli::handlers::case_control] ";
  // The whole log is compared, in order. Of the four persons, A and B become the 2 potential
  // controls; C (day/month/year) and D (no date) are the 2 left out.
  const std::vector<std::string> expected = {
      I + "Starting case-control matching analysis",
      I + "Cohort file: cohort.parquet",
      I + "Loaded 4 individuals from cohort",
      I + "Matching criteria:",
      I + "  Child birth tolerance: ±-5 days",
      I + "  Parent birth tolerance: ±365 days",
      I + "  Require family arrangement match: true",
      I + "  Target controls per case: 3",
      W + "Left out of matching: 2 individuals whose birth date cannot be read",
      I + "Found 0 cases and 2 potential controls",
      W + "No cases found in the cohort. Cannot perform matching.",
      "Error: Case-control matching was not performed: no cases found in the cohort",
  };
  EXPECT_EQ(messages(r.err), expected) << r.err;
  expect_no_output_files();
}

// The log and the error show bytes of the path that are not UTF-8 as U+FFFD.
TEST_F(CaseControlAcceptance, CohortPathThatIsNotUtf8IsShownAsReplacementCharacters) {
  // No cohort file is written, so the load fails after the path has been logged. The \xff escape
  // ends at "h", which is not a hex digit.
  Outcome r = plenrow::acceptance::run_plenrow(dir_, {"case-control", "--cohort-file", "co\xffhort.parquet"});
  EXPECT_EQ(r.status, 1);
  // One invalid byte becomes one U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(occurrences(r.err, "] Cohort file: co\xef\xbf\xbdhort.parquet\n"), 1u) << r.err;
  EXPECT_TRUE(plenrow::is_valid_utf8(r.err)) << r.err;
}

TEST_F(CaseControlAcceptance, UnreadableCohortKeepsTheReadersError) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string cause;
  };
  // In the last row birth_date is present but null, which satisfies the required column, so the
  // run gets as far as rejecting the gender "M".
  const Case cases[] = {
      {"missing file", [] {}, "cohort.parquet"},
      {"no birth_date column",
       [this] {
         plenrow::acceptance::write_columns(
             dir_ / "cohort.parquet",
             {{"pnr", t::utf8({std::string("A")})}, {"gender", t::utf8({std::string("Male")})}});
       },
       "    Missing required field 'birth_date' in population file\n"},
      {"gender code", [this] {
         plenrow::acceptance::write_columns(dir_ / "cohort.parquet", {{"pnr", t::utf8({std::string("A")})},
                                                                      {"birth_date", t::utf8({std::nullopt})},
                                                                      {"gender", t::utf8({std::string("M")})}});
       },
       "Failed to deserialize record batch to Individual structs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's file; the "missing file" row depends on it. Removing a file that
    // is not there is no error.
    fs::remove(dir_ / "cohort.parquet");
    c.prepare();
    Outcome r = run({});
    EXPECT_EQ(r.status, 1);
    const auto at = r.err.find("Error: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string report = r.err.substr(at);
    EXPECT_TRUE(report.starts_with("Error: Failed to load cohort data\n\nCaused by:\n")) << report;
    EXPECT_NE(report.find(c.cause), std::string::npos) << report;
    // Only the two starting lines come before it.
    EXPECT_EQ(occurrences(r.err, "] "), 2u) << r.err;
    expect_no_output_files();
  }
}

}  // namespace
