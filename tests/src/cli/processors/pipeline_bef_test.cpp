// Steps 1 and 3 of the pipeline on small BEF directories.
#include <gtest/gtest.h>

#include "cli/processors/pipeline.h"
#include "support/plain_status.h"
#include "support/register_fixture.h"
#include "support/capture.h"

namespace plenrow::cli::processors {
namespace {

using plenrow::testing::bef_table;
using plenrow::testing::BefRow;
using plenrow::testing::has_line_containing;
using plenrow::testing::kPlain;
using plenrow::testing::ScratchDir;
using plenrow::testing::StderrCapture;
using plenrow::testing::write_parquet;

// Messages are appended straight to this prefix, so a match also fixes their indentation: for "
// PNR:" the text after "] " must begin with two more spaces.
const std::string kTarget = "INFO  plenrow::cli::processors::pipeline] ";

// What load() hands back: the status of the last step that ran, and the stderr lines copied out
// before the capture ends.
struct Loaded {
  Status status;
  std::vector<std::string> log;
};

// Writes each list of rows as one period file, then runs step 1 (and step 3).
Loaded load(DataProcessingPipeline& pipeline, const ScratchDir& data, const std::vector<std::vector<BefRow>>& files,
            bool enrich = false) {
  // File i is named 2000 + i, so the order of the lists is the order of the periods, and a record
  // meant to be later goes in a later list. With no lists nothing is written here, and the caller
  // has to create the bef directory if it should exist.
  for (std::size_t i = 0; i < files.size(); ++i)
    write_parquet(data.path() / "bef" / (std::to_string(2000 + i) + ".parquet"), bef_table(files[i]));
  Loaded out;
  // Started after the fixture is written, so that the log holds what the steps print.
  StderrCapture capture;
  out.status = pipeline.load_core_register_data(data.str());
  // Step 3 reads the same data directory again. It is skipped when step 1 failed, which leaves the
  // error of step 1 in the status.
  if (out.status && enrich) out.status = pipeline.enrich_parent_data(data.str());
  out.log = capture.lines();
  return out;
}

// An omitted field stays null, which is not the same as an empty string: row("") has a PNR that is
// empty, row(std::nullopt) has none, and QualityRules expects the two in different counters.
BefRow row(std::optional<std::string> pnr, std::optional<std::string> birth = std::nullopt,
           std::optional<std::string> mother = std::nullopt, std::optional<std::string> father = std::nullopt) {
  BefRow r;
  r.PNR = std::move(pnr);
  r.FOED_DAG = std::move(birth);
  r.MOR_ID = std::move(mother);
  r.FAR_ID = std::move(father);
  return r;
}

// Neither a missing directory nor one without files is an error. The first gives a warning and
// zero individuals; the second gives the full set of statistics over zero records, where shares of
// 0 out of 0 are expected as NaN%, unlike the 0.0% of step 3.
TEST(CoreRegisterDataTest, MissingOrEmptyBef) {
  // The tests compare output as plain text, so there is no point in going on unless kPlain holds.
  ASSERT_TRUE(kPlain);
  ScratchDir data;
  DataProcessingPipeline missing(PipelineConfig{}, 2026);
  StderrCapture capture;
  ASSERT_TRUE(missing.load_core_register_data(data.str()));
  auto log = capture.lines();
  EXPECT_TRUE(has_line_containing(log, "WARN  plenrow::cli::processors::pipeline] BEF directory not found at " +
                                           (data.path() / "bef").string()));
  EXPECT_TRUE(has_line_containing(log, kTarget + "Processed 0 individuals from BEF data"));

  // Made by hand because load() gets no lists below and therefore writes no file; the directory
  // now exists but is empty.
  std::filesystem::create_directories(data.path() / "bef");
  DataProcessingPipeline empty(PipelineConfig{}, 2026);
  Loaded r = load(empty, data, {});
  ASSERT_TRUE(r.status);
  for (const std::string& line : {kTarget + "Loaded 0 BEF records", kTarget + "  PNR: 0/0 have PNR (0 missing)",
                                  kTarget + "  MOR_ID: 0/0 have mother ID (NaN%)",
                                  kTarget + "  Any parent: 0/0 have parent info (NaN%)",
                                  kTarget + "Sample BEF records with parent info:",
                                  kTarget + "BEF processing: 0 total records processed, 0 duplicates found",
                                  kTarget + "BEF results: 0 unique individuals, 0 from_bef_failed, 0 quality_failed"})
    EXPECT_TRUE(has_line_containing(r.log, line)) << line;
  // The heading for the sample is expected even with no records, but no numbered record may follow
  // it.
  EXPECT_FALSE(has_line_containing(r.log, "Record 1:"));
}

// A later record with the same PNR wins if it brings a birth date or a parent where the stored one
// has none. The winner replaces the stored record as a whole: in the third case the birth date
// becomes 2011-01-01 along with the mother. In the last case the stored father is enough to keep
// the first record, so the later mother is dropped, not merged in.
TEST(CoreRegisterDataTest, DuplicatePnrsKeepTheBetterRecord) {
  struct Case {
    const char* name;
    std::vector<BefRow> rows;
    std::optional<std::string> kept_birth;
    std::optional<std::string> kept_mother;
  };
  const Case cases[] = {
      {"later record brings the birth date", {row("P"), row("P", "2010-01-01")}, "2010-01-01", std::nullopt},
      {"earlier record has it already", {row("P", "2010-01-01"), row("P")}, "2010-01-01", std::nullopt},
      {"later record brings a parent", {row("P", "2010-01-01"), row("P", "2011-01-01", "M")}, "2011-01-01", "M"},
      {"earlier record has a parent already",
       {row("P", "2010-01-01", std::nullopt, "F"), row("P", "2011-01-01", "M")}, "2010-01-01", std::nullopt},
  };
  for (const auto& t : cases) {
    ScratchDir data;
    DataProcessingPipeline pipeline(PipelineConfig{}, 2026);
    // Both rows go into one file, so these are duplicates within a single period.
    Loaded r = load(pipeline, data, {t.rows});
    ASSERT_TRUE(r.status) << t.name;
    ASSERT_EQ(pipeline.individuals().size(), 1u) << t.name;
    const auto& kept = pipeline.individuals().at("P");
    EXPECT_EQ(kept.birth_date, t.kept_birth) << t.name;
    EXPECT_EQ(kept.mother_pnr, t.kept_mother) << t.name;
    // The counters do not depend on which record wins: two rows with one PNR are two records and
    // one duplicate.
    EXPECT_TRUE(has_line_containing(r.log, "BEF processing: 2 total records processed, 1 duplicates found")) << t.name;
  }
}

// Birth years from 1850 to 2050 pass, both ends included, and a date that cannot be read does not
// reject the record. An empty PNR is refused even with validation off. With validation on, a PNR
// needs ten digits; "010110-123" has ten characters, but one is a hyphen.
TEST(CoreRegisterDataTest, QualityRules) {
  struct Case {
    const char* name;
    BefRow record;
    bool validate;
    bool kept;
  };
  const Case cases[] = {
      {"born 1849", row("P", "1849-12-31"), false, false},
      {"born 2051", row("P", "2051-01-01"), false, false},
      {"born 1850", row("P", "1850-01-01"), false, true},
      {"born 2050", row("P", "2050-12-31"), false, true},
      {"unreadable birth date", row("P", "2010-13-45"), false, true},
      {"empty PNR", row(""), false, false},
      {"ten digits", row("0101101234"), true, true},
      {"nine digits", row("010110123"), true, false},
      {"hyphen inside", row("010110-123"), true, false},
  };
  for (const auto& t : cases) {
    ScratchDir data;
    PipelineConfig config;
    // Off for the cases with PNR "P", which could not pass the ten-digit check and would hide the
    // rule under test.
    config.validate_pnr_format = t.validate;
    DataProcessingPipeline pipeline(config, 2026);
    Loaded r = load(pipeline, data, {{t.record}});
    ASSERT_TRUE(r.status) << t.name;
    EXPECT_EQ(pipeline.individuals().size(), t.kept ? 1u : 0u) << t.name;
    // A refused record must show up as quality_failed, not as from_bef_failed: it was converted to
    // a person first and rejected afterwards.
    EXPECT_TRUE(has_line_containing(r.log, std::string("0 from_bef_failed, ") + (t.kept ? "0" : "1") + " quality_failed"))
        << t.name;
  }
  ScratchDir data;
  DataProcessingPipeline pipeline(PipelineConfig{}, 2026);
  // Without a PNR no person can be made at all, so this record counts as from_bef_failed although
  // its birth date is fine.
  Loaded r = load(pipeline, data, {{row(std::nullopt, "2010-01-01")}});
  EXPECT_TRUE(has_line_containing(r.log, "BEF results: 0 unique individuals, 1 from_bef_failed, 0 quality_failed"));
  EXPECT_TRUE(has_line_containing(r.log, "  PNR: 0/1 have PNR (1 missing)"));
}

TEST(CoreRegisterDataTest, AvailabilityAndSample) {
  ScratchDir data;
  DataProcessingPipeline pipeline(PipelineConfig{}, 2026);
  std::vector<BefRow> rows = {row("0101101234", "2010-01-01", "M1234567890"), row("X"), row("Y", std::nullopt, std::nullopt, "F")};
  // Nine more rows with a mother make 12 records: 10 with a mother (83.3%), 1 with a father
  // (8.3%), and 11 with at least one parent (91.7%). X is the one without.
  for (int i = 0; i < 9; ++i) rows.push_back(row("Z" + std::to_string(i), std::nullopt, "M"));
  Loaded r = load(pipeline, data, {rows});
  ASSERT_TRUE(r.status);
  // Status lines with an icon and log lines with the target prefix both go to stderr, so one
  // capture sees both kinds.
  EXPECT_TRUE(has_line_containing(r.log, "ℹ Loading BEF (population) data from " + (data.path() / "bef").string()));
  EXPECT_TRUE(has_line_containing(r.log, "ℹ Deserializing BEF records..."));
  EXPECT_TRUE(has_line_containing(r.log, "ℹ Loaded 12 BEF records"));
  EXPECT_TRUE(has_line_containing(r.log, kTarget + "  MOR_ID: 10/12 have mother ID (83.3%)"));
  EXPECT_TRUE(has_line_containing(r.log, kTarget + "  FAR_ID: 1/12 have father ID (8.3%)"));
  EXPECT_TRUE(has_line_containing(r.log, kTarget + "  Any parent: 11/12 have parent info (91.7%)"));
  EXPECT_TRUE(has_line_containing(
      r.log, kTarget + "  Record 1: PNR=Some(\"010110...\"), MOR_ID=Some(\"M12345...\"), FAR_ID=None"));
  // Sample numbers count the records with a parent, not the rows: X is skipped, so Y is number 2
  // and Z2 is number 5, the last one shown. IDs are cut to six characters, and shorter ones get
  // the dots as well.
  EXPECT_TRUE(has_line_containing(r.log, kTarget + "  Record 2: PNR=Some(\"Y...\"), MOR_ID=None, FAR_ID=Some(\"F...\")"));
  EXPECT_TRUE(has_line_containing(r.log, kTarget + "  Record 5: PNR=Some(\"Z2...\")"));
  EXPECT_FALSE(has_line_containing(r.log, "Record 6:"));
  EXPECT_TRUE(has_line_containing(r.log, kTarget + "BEF results: 12 unique individuals, 0 from_bef_failed, 0 quality_failed"));
}

TEST(ParentEnrichmentTest, CreatesMissingParentsAndFillsEmptyFields) {
  ScratchDir data;
  DataProcessingPipeline pipeline(PipelineConfig{}, 2026);
  // Brings no birth date or parent that the first record of F lacks, so step 1 keeps the earlier
  // record and the two extra fields are left for step 3 to fill in.
  BefRow father_later = row("F", "1970-01-01");
  father_later.FM_MARK = "3";
  father_later.KOM = 101;
  // Has no FM_MARK, to show that a municipality code alone makes a parent count as enriched.
  BefRow kom_only = row("G", "1971-01-01");
  kom_only.KOM = 202;
  Loaded r = load(pipeline, data,
                  {{row("C1", "2010-01-01", "M", "F"), row("C2", "2011-01-01", "X", "G"), row("F", "1970-01-01"),
                    row("G", "1971-01-01"), row("M", "1849-01-01")},
                   // Later period: the mother's last record, and fields for the fathers.
                   {row("M", "1849-02-02"), father_later, kom_only}},
                  true);
  ASSERT_TRUE(r.status) << r.status.error().report();
  // The lookup has C1, C2, F, G and M. The parents named are M, F, X and G; X is not in BEF, hence
  // 3/4. M was refused in step 1 for her birth year 1849, so F and G are the 2/4 already present.
  // Both have birth dates, so none is added, and F alone gains an FM_MARK.
  for (const std::string& line : {
           std::string("ℹ Loading BEF data for parent enrichment..."),
           std::string("ℹ Deserializing parent BEF records..."),
           kTarget + "Created BEF lookup table with 5 entries",
           kTarget + "Found 4 unique parent PNRs that may need enrichment",
           kTarget + "Parent PNRs found in BEF lookup: 3/4 (75.0%)",
           kTarget + "Parent PNRs already in individuals collection: 2/4 (50.0%)",
           kTarget + "  Parents with birth dates: 2/2 (100.0%)",
           kTarget + "  Parents with FM_MARK: 0/2 (0.0%)",
           kTarget + "  New parents created from BEF: 1",
           kTarget + "  Parents enriched: 2",
           kTarget + "  Birth dates added: 0",
           kTarget + "  FM_MARK (family arrangement) added: 1",
       })
    EXPECT_TRUE(has_line_containing(r.log, line)) << line;
  const auto& people = pipeline.individuals();
  // Step 3 creates M although her birth year failed the quality rule of step 1.
  ASSERT_TRUE(people.contains("M"));
  EXPECT_EQ(people.at("M").birth_date, "1849-02-02") << "made from the last record of her PNR";
  // A parent without a BEF record is not invented.
  EXPECT_FALSE(people.contains("X"));
  EXPECT_EQ(people.at("F").family_arrangement, "3");
  EXPECT_EQ(people.at("F").municipality_code, 101);
  EXPECT_EQ(people.at("G").municipality_code, 202);
  EXPECT_FALSE(people.at("G").family_arrangement);
}

TEST(ParentEnrichmentTest, NothingToEnrichOrNoBef) {
  ScratchDir data;
  DataProcessingPipeline pipeline(PipelineConfig{}, 2026);
  // A names no parents, so each share is 0 out of 0, printed as 0.0%.
  Loaded r = load(pipeline, data, {{row("A", "2010-01-01")}}, true);
  ASSERT_TRUE(r.status);
  for (const std::string& line : {kTarget + "Parent PNRs found in BEF lookup: 0/0 (0.0%)",
                                  kTarget + "  Parents with FM_MARK: 0/0 (0.0%)",
                                  kTarget + "  New parents created from BEF: 0", kTarget + "  Parents enriched: 0"})
    EXPECT_TRUE(has_line_containing(r.log, line)) << line;

  ScratchDir empty;
  DataProcessingPipeline without(PipelineConfig{}, 2026);
  StderrCapture capture;
  // Step 3 is called without step 1 here; with no directory to read it warns and still succeeds.
  ASSERT_TRUE(without.enrich_parent_data(empty.str()));
  EXPECT_TRUE(has_line_containing(capture.lines(), "WARN  plenrow::cli::processors::pipeline] BEF directory not found at " +
                                                       (empty.path() / "bef").string() + ", skipping parent enrichment"));
}

// Also when the parent is a young mother who is herself an eligible child,
// whose person then lives in her eligible record; a member named by two
// families is taken once.
TEST(ParentEnrichmentTest, FamilyMembersAreThePersonsBeforeEnrichment) {
  // Born in 1980 the mother is outside the study years and stays among the pipeline's individuals.
  // Born in 2001 she is eligible herself and is moved out of them.
  for (const char* mother_born : {"1980-01-01", "2001-01-01"}) {
    SCOPED_TRACE(mother_born);
    ScratchDir data;
    PipelineConfig config;
    config.start_year = 2000;
    config.end_year = 2015;
    DataProcessingPipeline pipeline(config, 2026);
    BefRow mother_later = row("M", mother_born);
    mother_later.FM_MARK = "3";
    load(pipeline, data, {{row("C", "2010-01-01", "M"), row("M", mother_born)}, {mother_later}});
    {
      StderrCapture quiet;
      ASSERT_TRUE(pipeline.build_family_linkages(data.str()));
      ASSERT_TRUE(pipeline.enrich_parent_data(data.str()));
    }
    // Shows that step 3 did change the stored person; otherwise the missing mark in the cohort
    // below would prove nothing.
    EXPECT_EQ(pipeline.individuals().at("M").family_arrangement, "3");
    // Copied now, because identify_eligible_children moves her out of the individuals in the 2001
    // round.
    const domain::Individual before = pipeline.individuals().at("M");
    domain::study::StudyCohortResult result;
    {
      StderrCapture quiet;
      result.eligible_children = pipeline.identify_eligible_children();
    }
    domain::study::EligibleChild child;
    child.pnr = "C";
    child.family_id = "family_M_single";
    domain::study::EligibleChild other;
    other.pnr = "X";
    other.family_id = "again";
    result.controls = {child, other};
    // A second family with M as its one member, reached through the control X, so that M is met
    // twice.
    pipeline.family_data()->families.emplace("again", domain::family::LinkedFamily{"again", {"M"}});
    StderrCapture quiet;
    pipeline.create_final_cohort(result);
    ASSERT_TRUE(result.individuals.contains("M"));
    EXPECT_FALSE(result.individuals.at("M").family_arrangement);
    EXPECT_EQ(result.individuals.at("M").birth_date, mother_born);
    // The enriched mother with the mark taken away must equal the cohort's copy, so no other field
    // may differ.
    domain::Individual undone = before;
    undone.family_arrangement.reset();
    EXPECT_EQ(result.individuals.at("M"), undone);
    // C and M. X is a control but a member of neither family, so it adds no individual.
    EXPECT_EQ(result.individuals.size(), 2u);
  }
}

}  // namespace
}  // namespace plenrow::cli::processors
