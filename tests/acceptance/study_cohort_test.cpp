// The built plenrow binary running `study-cohort` on small register
// directories written by the test.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "acceptance/support.h"
#include "base/text.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Outcome;
using plenrow::acceptance::occurrences;
using plenrow::acceptance::slurp;
using plenrow::acceptance::write_table;
using plenrow::testing::Cells;

// The binary counts follow-up up to today, so expected texts have to be built from the clock.
// tm_year counts from 1900, hence the addition, and localtime_r fills the caller's own struct
// instead of a shared static one.
int current_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// BEF rows: PNR, MOR_ID, FAR_ID, FOED_DAG, FM_MARK, FAMILIE_ID; the other
// columns BEF requires are empty.
using BefRows = std::vector<std::vector<std::optional<std::string>>>;

// Turns the rows into the columns that write_table takes, so a test can state one person per line.
// The six names must stay in the order of the cells in BefRows, since a cell finds its column by
// position alone.
void write_bef(const fs::path& path, const BefRows& rows) {
  const char* names[] = {"PNR", "MOR_ID", "FAR_ID", "FOED_DAG", "FM_MARK", "FAMILIE_ID"};
  std::vector<std::pair<std::string, Cells<std::string>>> columns;
  for (std::size_t c = 0; c < 6; ++c) {
    Cells<std::string> cells;
    // The index is unchecked, so a row needs at least six cells, with std::nullopt standing for an
    // empty one.
    for (const auto& row : rows) cells.push_back(row[c]);
    columns.emplace_back(names[c], cells);
  }
  // Sized by the row count so that these columns are as long as the six filled ones.
  for (const char* required : {"ANTBOERNF", "ANTBOERNH", "ANTPERSF", "ANTPERSH", "FAMILIE_TYPE", "KOM"})
    columns.emplace_back(required, Cells<std::string>(rows.size()));
  write_table(path, columns);
}

// Runs study-cohort in a scratch folder against registers below its data folder. GoogleTest builds
// a new fixture object for each test, so a test that needs registers has to write them itself. The
// expected texts further down are worked out from the rows of write_registers; changing a birth
// date, a parent or an admission there changes counts, ages and balance figures in several tests.
class StudyCohortAcceptance : public ::testing::Test {
 protected:
  // Three families with children born 2008-2010; CA and CD have an early-SCD
  // admission and exactly one eligible control each (CB and CE); CC has
  // another family arrangement; CN is exactly at the age threshold.
  void write_registers() {
    // Short names keep the table below readable: n is an empty cell, and S makes a literal the
    // optional string that a row holds.
    const auto n = std::nullopt;
    using S = std::optional<std::string>;
    // Birth dates set the matches. CB is born 10 days after CA and CE 14 days after CD, both
    // inside the default 30 days. CC is 22 days from CA but has arrangement 2 against 1, so it
    // stays unmatched. The parents of each matched pair lie 51 to 119 days apart, well inside 365.
    // CC has no father here, and the parents have no arrangement, which leaves something for the
    // birth register and the enrichment to fill.
    write_bef(data_ / "bef" / "2015.parquet",
              {
                  {S("CA"), S("MA"), S("FA"), S("2008-03-10"), S("1"), S("FAM_A")},
                  {S("CB"), S("MB"), S("FB"), S("2008-03-20"), S("1"), S("FAM_B")},
                  {S("CN"), S("MB"), S("FB"), S("2010-05-05"), S("1"), S("FAM_B")},
                  {S("CC"), S("MC"), n, S("2008-04-01"), S("2"), S("FAM_C")},
                  {S("CD"), S("MD"), S("FD"), S("2009-11-01"), S("1"), S("FAM_D")},
                  {S("CE"), S("ME"), S("FE"), S("2009-11-15"), S("1"), S("FAM_E")},
                  {S("MA"), n, n, S("1980-01-10"), n, n},
                  {S("FA"), n, n, S("1978-05-05"), n, n},
                  {S("MB"), n, n, S("1980-03-01"), n, n},
                  {S("FB"), n, n, S("1978-09-01"), n, n},
                  {S("MC"), n, n, S("1981-06-01"), n, n},
                  {S("MD"), n, n, S("1985-02-02"), n, n},
                  {S("FD"), n, n, S("1983-07-07"), n, n},
                  {S("ME"), n, n, S("1985-04-04"), n, n},
                  {S("FE"), n, n, S("1983-10-10"), n, n},
              });
    // A later record of MB with a family arrangement: enrichment fills it.
    write_bef(data_ / "bef" / "2016.parquet", {{S("MB"), n, n, S("1980-03-01"), S("3"), n}});
    // Supplies the father missing from CC's BEF row, which is why CC's family appears as
    // family_MC_FC. FC has no BEF row of its own and so is not among the 15 cohort individuals.
    write_table(data_ / "mfr" / "2008.parquet",
                {{"CPR_BARN", {"CC"}}, {"CPR_MODER", {"MC"}}, {"CPR_FADER", {"FC"}}, {"FOEDSELSAAR", {"2008"}},
                 {"FOEDSELSDATO", {"2008-04-01"}}});
    // CA is admitted in 2010, CD in 2009 and CB in 2012. CB's admission is there to show that an
    // admission alone does not make a case: its one diagnosis, DZ001, leaves CB a control.
    write_table(data_ / "lpr_adm" / "2010.parquet",
                {{"RECNUM", {"R1", "R2", "R3"}},
                 {"PNR", {"CA", "CD", "CB"}},
                 {"D_INDDTO", {"2010-06-01", "2009-12-01", "2012-01-01"}},
                 {"D_HENDTO", {n, n, n}},
                 {"D_UDDTO", {n, n, n}}});
    // RECNUM ties a diagnosis to its admission and through that to a person. R1 has two rows, so
    // CA has a diagnosis that does not count, DZ001, beside one that does, DE109; CD becomes a
    // case through DC910 on R2.
    write_table(data_ / "lpr_diag" / "2010.parquet",
                {{"RECNUM", {"R1", "R1", "R2", "R3"}}, {"C_DIAG", {"DZ001", "DE109", "DC910", "DZ001"}}});
  }

  // The run takes place in dir_, so default and relative output names end up there, which is where
  // the tests look for them.
  Outcome run(std::vector<std::string> args) { return plenrow::acceptance::run_plenrow(dir_, std::move(args)); }

  // The age threshold moves with the clock so that the outcome stays the same from year to year.
  // In 2030 it would be 20: children born in 2008 and 2009 have 22 and 21 years of follow-up and
  // can be controls, while CN, born in 2010, has exactly 20 and is neither case nor control.
  std::vector<std::string> args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"-d",           data_.string(), "study-cohort",  "--start-year",
                                  "2005",         "--end-year",   "2010",          "--max-scd-age",
                                  std::to_string(current_year() - 2010)};
    // Extras go to the end, after the subcommand, so they must be options of study-cohort; an
    // option of the program itself, such as -l, has to be put in front by the caller.
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Has to stay the first member: dir_ is initialised from it and data_ from dir_, and members are
  // initialised in the order of their declaration.
  plenrow::testing::ScratchDir scratch_{"plenrow-study"};
  const fs::path dir_ = scratch_.path();
  // Just a path at this point. A test that writes no registers has to create the folder itself.
  const fs::path data_ = dir_ / "data";
};

// The summary that the registers of write_registers give, whatever matching options are used. CN
// is eligible but not analysed, so the rates are 2 of 5 (40.00%) for cases and 5 of 6 (83.33%) for
// inclusion, and 15 individuals in 5 families average 3.00. CB and CN share parents and count as
// one family. There is no newline at the end: the file has none, and callers add the one that
// standard output gets.
std::string summary_text(int max_age) {
  return "=== STUDY COHORT ANALYSIS SUMMARY ===\n\n"
         "Study Period: 2005-2010\n"
         "SCD Age Threshold: 0-" + std::to_string(max_age) + " years\n\n"
         "ELIGIBLE CHILDREN:\n"
         "Total eligible: 6\n"
         "Cases (early SCD): 2\n"
         "Controls (no early SCD): 3\n"
         "Case rate: 40.00%\n\n"
         "FAMILIES:\n"
         "Case families: 2\n"
         "Control families: 3\n"
         "Total families: 5\n\n"
         "TOTAL COHORT:\n"
         "Total individuals: 15\n"
         "Average family size: 3.00\n\n"
         "DATA QUALITY:\n"
         "Total analyzed: 5\n"
         "Inclusion rate: 83.33%";
}

// The report for the default tolerances, with CA matched to CB and CD to CE. The birth date
// difference is (10 + 14) / 2 = 12.0 days. Spreads divide by n - 1: birth years 2008 and 2009 give
// the square root of 0.5, shown as 0.71. The mothers in the cases were about 28.16 and 24.74 years
// old, mean 26.45. The fathers' means of 28.08 and 27.82 differ by 0.105 of a spread, just over
// 0.1, so that one variable gets the imbalance warning.
const char* kMatchingReport =
    "=== CASE-CONTROL MATCHING ANALYSIS REPORT ===\n"
    "\n"
    "MATCHING SUMMARY:\n"
    "Total cases: 2\n"
    "Total potential controls: 3\n"
    "Successfully matched cases: 2\n"
    "Total matched controls: 2\n"
    "Average controls per matched case: 1.00\n"
    "Matching success rate: 100.0%\n"
    "\n"
    "MATCHING CRITERIA USED:\n"
    "Child birth tolerance: ±30 days\n"
    "Parent birth tolerance: ±365 days\n"
    "Require family arrangement match: true\n"
    "Target controls per case: 4\n"
    "Maximum controls per case: 8\n"
    "\n"
    "MATCH QUALITY METRICS:\n"
    "Average controls matched per case: 1.00\n"
    "Average child birth date difference: 12.0 days\n"
    "\n"
    "Controls per case distribution:\n"
    "  1 controls: 2 cases (100.0%)\n"
    "\n"
    "BASELINE CHARACTERISTICS:\n"
    "BASELINE CHARACTERISTICS COMPARISON\n"
    "===================================\n"
    "\n"
    "Variable                       Cases           Controls        SMD       \n"
    "----------------------------------------------------------------------\n"
    "Child Birth Year               2008.5 (±0.7)   2008.5 (±0.7)   0.000     \n"
    "Mother Age at Child Birth      26.5 (±2.4)     26.3 (±2.4)     0.050     \n"
    "Father Age at Child Birth      28.1 (±2.5)     27.8 (±2.4)     0.105     \n"
    "Family Arrangement             1:100.0%        1:100.0%        0.000     \n"
    "\n"
    "SMD = Standardized Mean Difference\n"
    "SMD > 0.1 indicates potential imbalance\n"
    "SMD > 0.2 indicates substantial imbalance\n"
    "\n"
    "\n"
    "Child Birth Year\n"
    "================\n"
    "Cases:\n"
    "  Count: 2\n"
    "  Mean: 2008.50\n"
    "  Std Dev: 0.71\n"
    "  Median: 2008.50\n"
    "Controls:\n"
    "  Count: 2\n"
    "  Mean: 2008.50\n"
    "  Std Dev: 0.71\n"
    "  Median: 2008.50\n"
    "✅ Good balance (SMD ≤ 0.1)\n"
    "\n"
    "\n"
    "Mother Age at Child Birth\n"
    "=========================\n"
    "Cases:\n"
    "  Count: 2\n"
    "  Mean: 26.45\n"
    "  Std Dev: 2.42\n"
    "  Median: 26.45\n"
    "Controls:\n"
    "  Count: 2\n"
    "  Mean: 26.33\n"
    "  Std Dev: 2.43\n"
    "  Median: 26.33\n"
    "✅ Good balance (SMD ≤ 0.1)\n"
    "\n"
    "\n"
    "Father Age at Child Birth\n"
    "=========================\n"
    "Cases:\n"
    "  Count: 2\n"
    "  Mean: 28.08\n"
    "  Std Dev: 2.49\n"
    "  Median: 28.08\n"
    "Controls:\n"
    "  Count: 2\n"
    "  Mean: 27.82\n"
    "  Std Dev: 2.44\n"
    "  Median: 27.82\n"
    "⚠️  Potential imbalance detected (SMD > 0.1)\n"
    "\n"
    "\n"
    "Family Arrangement\n"
    "==================\n"
    "Cases:\n"
    "  Count: 2\n"
    "  Distribution:\n"
    "    1: 2 (100.0%)\n"
    "Controls:\n"
    "  Count: 2\n"
    "  Distribution:\n"
    "    1: 2 (100.0%)\n"
    "✅ Good balance (SMD ≤ 0.1)\n"
    "\n";

// Printed after the study summary. The newline at the start makes the blank line between the two,
// as the summary itself ends with a single newline.
const char* kMatchingSummary =
    "\n=== CASE-CONTROL MATCHING SUMMARY ===\n"
    "Successfully matched cases: 2\n"
    "Failed to match cases: 0\n"
    "Total matched controls: 2\n"
    "Average controls per matched case: 1.00\n"
    "Case-control matching success rate: 100.0%\n";

// Follows one complete run through its four output files, standard output and standard error.
// Whole texts are compared, so a change in wording, order or spacing shows up here.
TEST_F(StudyCohortAcceptance, CohortFilesSummaryAndMatchingReport) {
  write_registers();
  const int now = current_year();
  Outcome r = run(args({"--perform-case-control-matching"}));
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string summary = summary_text(now - 2010);
  EXPECT_EQ(slurp(dir_ / "case_control_summary.txt"), summary);
  // Follow-up is the difference of calendar years, without regard to month and day, so CA and CB
  // get the same number.
  auto followup = [&](int year) { return std::to_string(now - year); };
  // Details are listed for cases alone; the controls appear just as a count.
  EXPECT_EQ(slurp(dir_ / "scd_analysis_results.txt"),
            "=== DETAILED SCD ANALYSIS ===\n\n"
            "Total Analyzed: 5\nCases: 2\nControls: 3\nCase Rate: 40.00%\n\n"
            "CASE DETAILS:\n"
            "  PNR: CA, Birth Year: 2008, Follow-up: " + followup(2008) + " years\n"
            "  PNR: CD, Birth Year: 2009, Follow-up: " + followup(2009) + " years");
  // Plain text in spite of the .parquet name, so it can be compared as a string. Children come in
  // the order of their PNR, not of the register, where CN stands before CC. Families and
  // individuals are joined by a newline and two spaces, which is why the first of each list has no
  // indent.
  EXPECT_EQ(slurp(dir_ / "study_cohort.parquet"),
            "=== STUDY COHORT DATA ===\n\n"
            "Study Period: 2005-2010\n"
            "SCD Age Threshold: 0-" + std::to_string(now - 2010) + " years\n\n"
            "ELIGIBLE CHILDREN:\n"
            "  PNR: CA, Birth Year: 2008, Follow-up: " + followup(2008) + " years\n"
            "  PNR: CB, Birth Year: 2008, Follow-up: " + followup(2008) + " years\n"
            "  PNR: CC, Birth Year: 2008, Follow-up: " + followup(2008) + " years\n"
            "  PNR: CD, Birth Year: 2009, Follow-up: " + followup(2009) + " years\n"
            "  PNR: CE, Birth Year: 2009, Follow-up: " + followup(2009) + " years\n"
            "  PNR: CN, Birth Year: 2010, Follow-up: " + followup(2010) + " years\n\n"
            "CASE FAMILIES:\nfamily_MA_FA\n  family_MD_FD\n\n"
            "CONTROL FAMILIES:\nfamily_MB_FB\n  family_MC_FC\n  family_ME_FE\n\n"
            "ALL COHORT INDIVIDUALS:\n"
            "CA\n  CB\n  CC\n  CD\n  CE\n  CN\n  FA\n  FB\n  FD\n  FE\n  MA\n  MB\n  MC\n  MD\n  ME");
  EXPECT_EQ(slurp(dir_ / "case_control_matching_results.txt"), kMatchingReport);
  // Standard output carries the two summaries and nothing else; progress and log lines go to
  // standard error.
  EXPECT_EQ(r.out, summary + "\n" + kMatchingSummary);

  // Status lines, each once.
  for (const char* line :
       {"⏳ Step 1/6: Loading core register data...\n", "✓ Core register data loaded\n",
        "⏳ Step 2/6: Building family linkages...\n", "✓ Family linkages built\n",
        "⏳ Step 3/6: Enriching parent data...\n", "✓ Parent data enriched\n",
        "⏳ Step 4/6: Creating longitudinal timelines...\n", "✓ Longitudinal timelines created\n",
        "⏳ Step 5/6: Identifying eligible children...\n", "✓ Eligible children identified\n",
        "⏳ Step 6/6: Performing SCD analysis...\n", "✓ Study cohort created\n",
        "ℹ Starting multi-register data processing pipeline\n", "🎉 Pipeline completed successfully!\n",
        "ℹ Loaded 16 BEF records\n", "ℹ Loaded 1 MFR records\n"})
    EXPECT_EQ(occurrences(r.err, line), 1u) << line;
  // The newline in front of the rule makes sure it starts a line of its own.
  EXPECT_EQ(occurrences(r.err, "\n----------------------------------------\nData Processing Pipeline\n"), 1u);
  // MB is in both BEF files, which makes 16 records with 1 duplicate. CC was already known from
  // BEF, so its birth record updates a link instead of adding one. The bracket at the start of a
  // pattern is the end of the log prefix, so the text must begin the message, indent included.
  for (const char* log : {"] BEF processing: 16 total records processed, 1 duplicates found",
                          "] MFR relationships: 0 new, 1 updated existing BEF links",
                          "]   Parents enriched: 1", "] SCD Analysis: 2 cases, 3 controls",
                          "] Neither case nor control: 1 eligible children",
                          // The family members as linkage saw them: MB without the filled arrangement.
                          "]   Total individuals with FM_MARK: 6/15 (40.0%)",
                          "] Converted to 2 cases and 3 potential controls",
                          "]   Successfully matched cases: 2"})
    EXPECT_EQ(occurrences(r.err, log), 1u) << log;
}

// A child tolerance of 12 days leaves CD (14 days from CE) without a control:
// one kept match with a single control, whose spreads are not numbers.
TEST_F(StudyCohortAcceptance, CaseWithoutAControlIsCountedAndWarned) {
  // The tolerance limits pairs, not the pool: CD is still counted as a case and CE as a potential
  // control, and the 10 days between CA and CB still fit.
  write_registers();
  Outcome r = run(args({"--perform-case-control-matching", "--case-control-child-tolerance", "12"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // With one pair left, the means and medians are the values of CA and CB themselves, such as
  // 28.16 and 28.05 for the mothers. A spread over one value divides by n - 1 = 0 and gives NaN,
  // which carries over into the SMD. The family arrangement is compared by shares, not spreads,
  // and so keeps its 0.000.
  EXPECT_EQ(slurp(dir_ / "case_control_matching_results.txt"),
            "=== CASE-CONTROL MATCHING ANALYSIS REPORT ===\n"
            "\n"
            "MATCHING SUMMARY:\n"
            "Total cases: 2\n"
            "Total potential controls: 3\n"
            "Successfully matched cases: 1\n"
            "Total matched controls: 1\n"
            "Average controls per matched case: 1.00\n"
            "Matching success rate: 50.0%\n"
            "\n"
            "MATCHING CRITERIA USED:\n"
            "Child birth tolerance: ±12 days\n"
            "Parent birth tolerance: ±365 days\n"
            "Require family arrangement match: true\n"
            "Target controls per case: 4\n"
            "Maximum controls per case: 8\n"
            "\n"
            "MATCH QUALITY METRICS:\n"
            "Average controls matched per case: 1.00\n"
            "Average child birth date difference: 10.0 days\n"
            "\n"
            "Controls per case distribution:\n"
            "  1 controls: 1 cases (100.0%)\n"
            "\n"
            "BASELINE CHARACTERISTICS:\n"
            "BASELINE CHARACTERISTICS COMPARISON\n"
            "===================================\n"
            "\n"
            "Variable                       Cases           Controls        SMD       \n"
            "----------------------------------------------------------------------\n"
            "Child Birth Year               2008.0 (±NaN)   2008.0 (±NaN)   NaN       \n"
            "Mother Age at Child Birth      28.2 (±NaN)     28.1 (±NaN)     NaN       \n"
            "Father Age at Child Birth      29.8 (±NaN)     29.5 (±NaN)     NaN       \n"
            "Family Arrangement             1:100.0%        1:100.0%        0.000     \n"
            "\n"
            "SMD = Standardized Mean Difference\n"
            "SMD > 0.1 indicates potential imbalance\n"
            "SMD > 0.2 indicates substantial imbalance\n"
            "\n"
            "\n"
            "Child Birth Year\n"
            "================\n"
            "Cases:\n"
            "  Count: 1\n"
            "  Mean: 2008.00\n"
            "  Std Dev: NaN\n"
            "  Median: 2008.00\n"
            "Controls:\n"
            "  Count: 1\n"
            "  Mean: 2008.00\n"
            "  Std Dev: NaN\n"
            "  Median: 2008.00\n"
            "⚠️  Balance cannot be assessed (SMD is not a number)\n"
            "\n"
            "\n"
            "Mother Age at Child Birth\n"
            "=========================\n"
            "Cases:\n"
            "  Count: 1\n"
            "  Mean: 28.16\n"
            "  Std Dev: NaN\n"
            "  Median: 28.16\n"
            "Controls:\n"
            "  Count: 1\n"
            "  Mean: 28.05\n"
            "  Std Dev: NaN\n"
            "  Median: 28.05\n"
            "⚠️  Balance cannot be assessed (SMD is not a number)\n"
            "\n"
            "\n"
            "Father Age at Child Birth\n"
            "=========================\n"
            "Cases:\n"
            "  Count: 1\n"
            "  Mean: 29.85\n"
            "  Std Dev: NaN\n"
            "  Median: 29.85\n"
            "Controls:\n"
            "  Count: 1\n"
            "  Mean: 29.55\n"
            "  Std Dev: NaN\n"
            "  Median: 29.55\n"
            "⚠️  Balance cannot be assessed (SMD is not a number)\n"
            "\n"
            "\n"
            "Family Arrangement\n"
            "==================\n"
            "Cases:\n"
            "  Count: 1\n"
            "  Distribution:\n"
            "    1: 1 (100.0%)\n"
            "Controls:\n"
            "  Count: 1\n"
            "  Distribution:\n"
            "    1: 1 (100.0%)\n"
            "✅ Good balance (SMD ≤ 0.1)\n"
            "\n");
  // One of two cases matched gives 50.0%, while the average stays 1.00 because it is taken over
  // matched cases.
  EXPECT_EQ(r.out, summary_text(current_year() - 2010) +
                       "\n"
                       "\n=== CASE-CONTROL MATCHING SUMMARY ===\n"
                       "Successfully matched cases: 1\n"
                       "Failed to match cases: 1\n"
                       "Total matched controls: 1\n"
                       "Average controls per matched case: 1.00\n"
                       "Case-control matching success rate: 50.0%\n");
  // The unmatched case is named in a warning, and the run still ends with status 0.
  EXPECT_EQ(occurrences(r.err, "WARN  plenrow::cli::handlers::study_cohort] Failed to find matches for case CD: No "
                               "candidate controls found for case\n"),
            1u);
  EXPECT_EQ(occurrences(r.err, "]   Child birth tolerance: ±12 days\n"), 1u);
  EXPECT_EQ(occurrences(r.err, "]   Failed to match cases: 1\n"), 1u);
}

// Without the matching option, standard output ends after the study summary and no report is
// written, though the cohort files are.
TEST_F(StudyCohortAcceptance, WithoutMatchingOnlyTheCohortFiles) {
  write_registers();
  Outcome r = run(args());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary_text(current_year() - 2010) + "\n");
  EXPECT_TRUE(fs::exists(dir_ / "study_cohort.parquet"));
  EXPECT_FALSE(fs::exists(dir_ / "case_control_matching_results.txt"));
}

// Files are written at the names exactly as given; the log shows bytes that
// are not UTF-8 as U+FFFD.
TEST_F(StudyCohortAcceptance, OutputPathsThatAreNotUtf8AreShownAsReplacementCharacters) {
  // The byte 0xff cannot occur in UTF-8. The hex escapes below end at the dot, which is not a hex
  // digit.
  write_registers();
  Outcome r = run(args({"--summary-output", "sum\xff.txt", "--scd-output", "scd\xff.txt", "--output", "co\xff.txt",
                        "--perform-case-control-matching", "--case-control-output", "re\xff.txt"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // Looked up by the raw bytes, so a file written under the replaced name would not be found.
  for (const char* name : {"sum\xff.txt", "scd\xff.txt", "co\xff.txt", "re\xff.txt"})
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  // U+FFFD written out as its three UTF-8 bytes.
  const std::string bad = "\xef\xbf\xbd";
  for (const std::string& line :
       {"Case/control summary saved to sum" + bad + ".txt", "SCD analysis results saved to scd" + bad + ".txt",
        "Study cohort saved to co" + bad + ".txt", "Case-control matching results saved to re" + bad + ".txt"})
    EXPECT_EQ(occurrences(r.err, "] " + line + "\n"), 1u) << line << "\n" << r.err;
  // Covers the whole of standard error, so a raw byte outside the four lines above would be
  // noticed too.
  EXPECT_TRUE(plenrow::is_valid_utf8(r.err));
}

// Shows how far a run gets before a failed write stops it. The order is summary file, SCD results,
// cohort data, summary on standard output, then the matching report, so what was written before
// the failure remains.
TEST_F(StudyCohortAcceptance, FailuresEndWithStatusOne) {
  write_registers();
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* error;
    std::vector<const char*> written;
    bool summary_on_stdout;
  };
  // The folder "missing" is not created, so opening a file in it fails. In the last case the study
  // summary has already been printed, but the matching summary has not, as it comes after the
  // report.
  const Case cases[] = {
      {"summary not writable", {"--summary-output", "missing/summary.txt"}, "Error: Failed to write missing/summary.txt\n",
       {}, false},
      {"cohort data not writable", {"--output", "missing/cohort.txt"}, "Error: Failed to write missing/cohort.txt\n",
       {"case_control_summary.txt", "scd_analysis_results.txt"}, false},
      {"report not writable",
       {"--perform-case-control-matching", "--case-control-output", "missing/report.txt"},
       "Error: Failed to write missing/report.txt\n",
       {"case_control_summary.txt", "scd_analysis_results.txt", "study_cohort.parquet"}, true},
  };
  for (const auto& t : cases) {
    // The cases share one folder, so files left by an earlier case would look like output of this
    // one. Removing a file that does not exist is not an error for fs::remove.
    for (const char* f : {"case_control_summary.txt", "scd_analysis_results.txt", "study_cohort.parquet"})
      fs::remove(dir_ / f);
    Outcome r = run(args(t.extra));
    EXPECT_EQ(r.status, 1) << t.name;
    EXPECT_NE(r.err.find(t.error), std::string::npos) << t.name << "\n" << r.err;
    EXPECT_NE(r.err.find("Caused by:"), std::string::npos) << t.name;
    for (const char* f : {"case_control_summary.txt", "scd_analysis_results.txt", "study_cohort.parquet"}) {
      // Compared through string_view because == on two char pointers would compare addresses, not
      // text.
      const bool expected = std::find_if(t.written.begin(), t.written.end(),
                                         [&](const char* w) { return std::string_view(w) == f; }) != t.written.end();
      EXPECT_EQ(fs::exists(dir_ / f), expected) << t.name << ": " << f;
    }
    EXPECT_EQ(r.out, t.summary_on_stdout ? summary_text(current_year() - 2010) + "\n" : "") << t.name;
  }
}

// A register that is there but cannot be read is an error, unlike a missing one, which is a
// warning. The run stops while loading, before the summary is printed or saved.
TEST_F(StudyCohortAcceptance, UnreadableRegisterEndsTheRunBeforeAnyFile) {
  write_registers();
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // run starts.
  std::ofstream(data_ / "bef" / "2017.parquet") << "not parquet";
  Outcome r = run(args());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: Error processing file " + (data_ / "bef" / "2017.parquet").string()), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("✓ Core register data loaded"), std::string::npos);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "case_control_summary.txt"));
}

// A folder without registers gives a cohort of nobody, with status 0. Rates and averages that
// would divide by zero are expected as 0.00, not NaN.
TEST_F(StudyCohortAcceptance, EmptyDataDirectoryGivesAnEmptyCohort) {
  fs::create_directories(data_);
  Outcome r = run(args({"--perform-case-control-matching"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string threshold = "SCD Age Threshold: 0-" + std::to_string(current_year() - 2010) + " years\n\n";
  const std::string summary = "=== STUDY COHORT ANALYSIS SUMMARY ===\n\n"
                              "Study Period: 2005-2010\n" +
                              threshold +
                              "ELIGIBLE CHILDREN:\n"
                              "Total eligible: 0\n"
                              "Cases (early SCD): 0\n"
                              "Controls (no early SCD): 0\n"
                              "Case rate: 0.00%\n\n"
                              "FAMILIES:\n"
                              "Case families: 0\n"
                              "Control families: 0\n"
                              "Total families: 0\n\n"
                              "TOTAL COHORT:\n"
                              "Total individuals: 0\n"
                              "Average family size: 0.00\n\n"
                              "DATA QUALITY:\n"
                              "Total analyzed: 0\n"
                              "Inclusion rate: 0.00%";
  EXPECT_EQ(slurp(dir_ / "case_control_summary.txt"), summary);
  EXPECT_EQ(slurp(dir_ / "scd_analysis_results.txt"),
            "=== DETAILED SCD ANALYSIS ===\n\n"
            "Total Analyzed: 0\nCases: 0\nControls: 0\nCase Rate: 0.00%\n\n"
            "CASE DETAILS:\n");
  // Three newlines follow a heading with an empty list: one ends the heading and two normally
  // separate the list from the next section.
  EXPECT_EQ(slurp(dir_ / "study_cohort.parquet"),
            "=== STUDY COHORT DATA ===\n\n"
            "Study Period: 2005-2010\n" +
                threshold +
                "ELIGIBLE CHILDREN:\n\n\n"
                "CASE FAMILIES:\n\n\n"
                "CONTROL FAMILIES:\n\n\n"
                "ALL COHORT INDIVIDUALS:\n");
  EXPECT_EQ(r.out, summary + "\n");

  // The missing registers are warnings; every step still finishes.
  const std::string warn = "WARN  plenrow::cli::processors::pipeline] ";
  // The missing BEF folder is reported twice, when loading and when enriching parents. The newline
  // at the end of the first pattern keeps it from matching the longer message, so both can be
  // expected exactly once.
  for (const std::string& line :
       {warn + "BEF directory not found at " + (data_ / "bef").string() + "\n",
        warn + "MFR directory not found at " + (data_ / "mfr").string() + "\n",
        warn + "BEF directory not found at " + (data_ / "bef").string() + ", skipping parent enrichment\n",
        std::string("✓ Core register data loaded\n"), std::string("✓ Family linkages built\n"),
        std::string("✓ Parent data enriched\n"), std::string("✓ Longitudinal timelines created\n"),
        std::string("✓ Study cohort created\n"), std::string("🎉 Pipeline completed successfully!\n"),
        std::string("] Converted to 0 cases and 0 potential controls\n"),
        std::string("] Found 0 cases and 0 potential controls\n"),
        std::string("WARN  plenrow::cli::handlers::study_cohort] No cases found in the cohort. Cannot perform "
                    "matching.\n")})
    EXPECT_EQ(occurrences(r.err, line), 1u) << line;
  EXPECT_FALSE(fs::exists(dir_ / "case_control_matching_results.txt"));
}

// Every eligible child a case: nothing to match against, and success.
TEST_F(StudyCohortAcceptance, OnlyCasesCannotBeMatched) {
  // CA is the only child and has no father or family number. The folders needed are made by
  // write_table, and the birth register is left out, which is no error.
  write_bef(data_ / "bef" / "2015.parquet", {{"CA", "MA", std::nullopt, "2008-03-10", "1", std::nullopt}});
  write_table(data_ / "lpr_adm" / "2010.parquet",
              {{"RECNUM", {"R1"}}, {"PNR", {"CA"}}, {"D_INDDTO", {"2010-06-01"}}, {"D_HENDTO", {std::nullopt}},
               {"D_UDDTO", {std::nullopt}}});
  write_table(data_ / "lpr_diag" / "2010.parquet", {{"RECNUM", {"R1"}}, {"C_DIAG", {"DE109"}}});
  Outcome r = run(args({"--perform-case-control-matching"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // With a case but no controls the check for controls decides, so the warning differs from the
  // one for an empty cohort.
  EXPECT_EQ(occurrences(r.err, "] Found 1 cases and 0 potential controls\n"), 1u) << r.err;
  EXPECT_EQ(occurrences(r.err, "WARN  plenrow::cli::handlers::study_cohort] No potential controls found in the "
                               "cohort. Cannot perform matching.\n"),
            1u);
  EXPECT_EQ(r.out.find("CASE-CONTROL MATCHING SUMMARY"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "case_control_matching_results.txt"));
}

}  // namespace

// Patient-register files whose rows cannot be placed are named, not passed
// over in silence; the cohort is the one the other files give.
TEST_F(StudyCohortAcceptance, PatientFilesWithoutAKeyAreNamed) {
  using S = std::optional<std::string>;
  // prepare adds one faulty file to the usual registers, and warning is the message expected for
  // it, without the log prefix.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string warning;
  };
  const Case cases[] = {
      {"LPR_ADM without RECNUM",
       [this] {
         write_table(data_ / "lpr_adm" / "2011.parquet", {{"PNR", {"CB", "CE"}},
                                                          {"D_INDDTO", {"2011-01-01", "2011-01-02"}},
                                                          {"D_HENDTO", {S(), S()}},
                                                          {"D_UDDTO", {S(), S()}}});
       },
       "Left out 2 rows of " + (data_ / "lpr_adm" / "2011.parquet").string() + ": column RECNUM not found"},
      {"LPR_ADM with only null PNRs",
       [this] {
         write_table(data_ / "lpr_adm" / "2011.parquet",
                     {{"RECNUM", {"R8"}}, {"PNR", {S()}}, {"D_INDDTO", {"2011-01-01"}}, {"D_HENDTO", {S()}},
                      {"D_UDDTO", {S()}}});
       },
       "Left out 1 rows of " + (data_ / "lpr_adm" / "2011.parquet").string() + ": column PNR holds only nulls"},
      {"LPR_DIAG without C_DIAG",
       [this] { write_table(data_ / "lpr_diag" / "2011.parquet", {{"RECNUM", {"R2", "R3", "R9"}}}); },
       "Left out 3 rows of " + (data_ / "lpr_diag" / "2011.parquet").string() + ": column C_DIAG not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts again from nothing: the third case writes to lpr_diag, so the faulty lpr_adm file of
    // the second would otherwise remain and give a second "Left out" line.
    fs::remove_all(data_);
    write_registers();
    c.prepare();
    Outcome r = run(args());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "WARN  plenrow::io::reader] " + c.warning + "\n"), 1u) << r.err;
    // Together with the check above this shows that no other file is reported.
    EXPECT_EQ(occurrences(r.err, "Left out"), 1u) << r.err;
    // The faulty file takes nothing from the cohort: the summary is the same as without it.
    EXPECT_EQ(r.out, summary_text(current_year() - 2010) + "\n");
  }
}

// LPR_DIAG is read twice while the timelines are made, but listed once: its
// warnings and its count of files appear once.
TEST_F(StudyCohortAcceptance, TimelinesListTheDiagnosesOnce) {
  write_registers();
  // A folder with the name of a register file, to be skipped with a message. create_directory does
  // not make parents, so the registers have to be written first.
  fs::create_directory(data_ / "lpr_diag" / "2012.parquet");
  std::vector<std::string> a = args();
  // The log level is an option of the program, so it goes in front of the subcommand and cannot be
  // passed through args.
  a.insert(a.begin(), {"-l", "debug"});
  Outcome r = run(a);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path diag = data_ / "lpr_diag";
  EXPECT_EQ(occurrences(r.err, "Skipping " + (diag / "2012.parquet").string() + ": not a regular file\n"), 1u)
      << r.err;
  // The count is 1 because the skipped folder is not among the files found.
  EXPECT_EQ(occurrences(r.err, "Found 1 parquet files in " + diag.string() + "\n"), 1u) << r.err;
}
