/*
 * Runs the SCD analysis end to end over small Parquet registers and checks its per-child results,
 * its log text and its error chains. The fixture writes each register as a directory of files in a
 * scratch folder, builds a population of children, and calls run_scd_analysis inside captured_log,
 * so that one run yields both a result map and a log. The helpers then split that log into lines
 * without time stamps for exact comparison. The tables must be on disk before the call, and tests
 * that loop over cases rewrite or clear them between runs.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/processors/scd_analysis.h"
#include "domain/population.h"
#include "log/log.h"
#include "parquet/writer.h"
#include "support/columns.h"
#include "support/scratch.h"

namespace plenrow::cli::processors {
namespace {

namespace fs = std::filesystem;
using testing::batch;
using testing::captured_log;
using testing::Cells;
using testing::utf8;

// Columns of the four registers, in pairs read row by row: adm_recnum[i] belongs to adm_pnr[i],
// and likewise for the other three pairs. Both members of a pair need the same length, since they
// become columns of one table. A default-constructed value gives tables with no rows, not absent
// files.
struct Registers {
  Cells<std::string> adm_recnum, adm_pnr;
  Cells<std::string> diag_recnum, diag_code;
  Cells<std::string> contact_id, contact_cpr;
  Cells<std::string> lpr3_contact, lpr3_code;
};

// Shared set-up for the analysis tests. The helpers return directories, because the analysis takes
// a directory per register and reads the Parquet files in it.
class ScdAnalysisTest : public ::testing::Test {
 protected:
  // Writes one table as root_/name/file and returns the directory, not the file. A second call
  // with another file name adds a part to the same register, while a call with the same name is
  // how the looping tests replace a table. A failed write is recorded as a test failure but does
  // not stop the test, so the directory comes back in either case.
  fs::path write(const std::string& name, std::vector<std::pair<std::string, columnar::ArrayPtr>> columns,
                 const std::string& file = "part1.parquet") {
    const fs::path dir = root_ / name;
    fs::create_directories(dir);
    const Status s = parquet::write_parquet_file((dir / file).string(), batch(std::move(columns)));
    // The error is looked up only on failure, as a successful Status holds none.
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().chain_text());
    return dir;
  }

  // An admission file with the date columns that LPR_ADM requires.
  fs::path write_admissions(const Cells<std::string>& recnum, const Cells<std::string>& pnr,
                            const std::string& file = "part1.parquet") {
    // The three date columns are all null but must have as many rows as the record numbers, so
    // their length is taken from recnum.
    const auto rows = static_cast<int64_t>(recnum.size());
    return write("lpr_adm", {{"RECNUM", utf8(recnum)},
                             {"PNR", utf8(pnr)},
                             {"D_HENDTO", testing::nulls(columnar::utf8(), rows)},
                             {"D_INDDTO", testing::nulls(columnar::utf8(), rows)},
                             {"D_UDDTO", testing::nulls(columnar::utf8(), rows)}},
                 file);
  }

  // Builds a population keyed by the PNR exactly as given, hyphens and blanks included, because
  // the result map is expected to use the same spelling. A PNR given twice leaves one individual.
  // Each is marked as a primary subject, the group that the analysis reports on.
  static domain::Population children_population(const std::vector<std::string>& children) {
    domain::Population population("test");
    for (const auto& pnr : children) {
      domain::Individual ind;
      ind.pnr = pnr;
      ind.is_primary_subject = true;
      population.individuals.insert_or_assign(pnr, std::move(ind));
    }
    return population;
  }

  // Writes the registers, runs the analysis and returns its result; the captured text goes to log
  // when that pointer is given. With with_lpr3 false, both LPR3 paths stay empty and the LPR3
  // columns of r are not written at all, which tests an absent register, as opposed to one without
  // rows.
  Result<ScdResultMap> run(const Registers& r, const std::vector<std::string>& children, bool with_lpr3,
                           std::string* log = nullptr) {
    const fs::path adm = write_admissions(r.adm_recnum, r.adm_pnr);
    const fs::path diag = write("lpr_diag", {{"RECNUM", utf8(r.diag_recnum)}, {"C_DIAG", utf8(r.diag_code)}});
    std::optional<fs::path> kontakter, diagnoser;
    if (with_lpr3) {
      kontakter = write("lpr3_kontakter", {{"DW_EK_KONTAKT", utf8(r.contact_id)}, {"CPR", utf8(r.contact_cpr)}});
      diagnoser = write("lpr3_diagnoser", {{"DW_EK_KONTAKT", utf8(r.lpr3_contact)}, {"kode", utf8(r.lpr3_code)}});
    }
    const domain::Population population = children_population(children);
    // The call happens inside the lambda, so the result needs a variable outside it. The empty map
    // is only a starting value that the lambda overwrites.
    Result<ScdResultMap> out = ScdResultMap{};
    const std::string text = captured_log([&] { out = run_scd_analysis(population, diag, diagnoser, adm, kontakter); });
    if (log != nullptr) *log = text;
    return out;
  }

  // A folder of its own: the same test run at once by another build or
  // checkout keeps to its own.
  testing::ScratchDir scratch_{"scd_analysis"};
  // Must stay declared after scratch_: members are initialised in declaration order, and this one
  // reads its path from scratch_.
  const fs::path root_ = scratch_.path();
};

TEST_F(ScdAnalysisTest, LinksChildrenThroughRecordNumbersAndContacts) {
  // Each row tests one way of linking. The fourth admission belongs to 0404041234, who is not
  // among the children and so must not appear in the result. Contact K3 has a blank CPR and a
  // matching code, DC001: it would give the child " - " a false hit if two PNRs that are empty
  // after normalising were treated as equal.
  const Registers r{
      .adm_recnum = {"LPR12345", "99", " 777 ", "555"},
      .adm_pnr = {"0101011234", "0202021234", "0303031234", "0404041234"},
      .diag_recnum = {"12345", "A-99", "777", "555"},
      .diag_code = {"DE101", "DG801", "DZ000", "DJ069"},
      .contact_id = {"K1", " K2 ", "K3"},
      .contact_cpr = {"0505051234", "050505-1234", " "},
      .lpr3_contact = {"K1", "K2", "K3"},
      .lpr3_code = {"DK500", "DZ999", "DC001"},
  };
  // Children as the population writes them: hyphens and blanks stay in the result.
  const std::vector<std::string> children = {"010101-1234", "0202021234", "0303031234",
                                             "050505-1234", "0606061234", " - "};
  std::string log;
  auto result = run(r, children, true, &log);
  ASSERT_TRUE(result.has_value()) << result.error().chain_text();
  // Every child gets an entry, with or without SCD, and nobody else does.
  ASSERT_EQ(result->size(), children.size());

  struct Expect {
    std::string pnr;
    bool has_scd;
    std::vector<std::string> codes;
  };
  const std::vector<Expect> table = {
      {"010101-1234", true, {"DE101"}},  // "LPR12345" in LPR_ADM, "12345" in LPR_DIAG
      {"0202021234", true, {"DG801"}},   // "99" in LPR_ADM, "A-99" in LPR_DIAG
      {"0303031234", false, {}},         // blanks around the admission's number
      {"050505-1234", true, {"DK500"}},  // LPR3 only, two contacts
      {"0606061234", false, {}},         // in no register
      {" - ", false, {}},                // empty after normalising: never linked
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.pnr);
    // The lookup uses the child's original spelling, so a map keyed by normalised PNRs would fail
    // here for "010101-1234".
    auto it = result->find(e.pnr);
    ASSERT_NE(it, result->end());
    EXPECT_EQ(it->second.pnr, e.pnr);
    EXPECT_EQ(it->second.has_scd, e.has_scd);
    EXPECT_EQ(it->second.codes, e.codes);
    EXPECT_EQ(it->second.scd_result.has_scd, e.has_scd);
    EXPECT_EQ(it->second.categories.empty(), !e.has_scd);
  }
  // The overlap counts trimmed numbers as written, before any variant forms: 777 and 555 are
  // shared, while LPR12345 against 12345 and 99 against A-99 are not, although those two pairs
  // still link.
  EXPECT_NE(log.find("RECNUM matching: 4 admission RECNUMs, 4 diagnosis RECNUMs, 2 in common"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Format difference detected: Admission RECNUMs start with 'LPR', diagnosis RECNUMs don't"),
            std::string::npos);
  EXPECT_NE(log.find("Grouped 3 LPR3 diagnoses across 3 unique contacts"), std::string::npos);
  EXPECT_NE(log.find("✅ MATCH: Child 050505-1234 has SCD matches in LPR3"), std::string::npos);
  // The colon after LPR matters: without it the text would also be found in the LPR3 line that is
  // expected just above.
  EXPECT_EQ(log.find("MATCH: Child 050505-1234 has SCD matches in LPR:"), std::string::npos);
  EXPECT_NE(log.find("SCD Analysis complete: 3 of 6 children have SCD (50.0%)"), std::string::npos);
  // The three are 050505-1234, 0606061234 and " - ". A child found through LPR3 only still counts
  // as unmapped here. 0303031234 does not, which shows that " 777 " was linked even though its
  // code DZ000 is no SCD code.
  EXPECT_NE(log.find("3 of 6 children (50.0%) had no mapped diagnoses"), std::string::npos);
}

TEST_F(ScdAnalysisTest, SelfTestPassesWithTheClassifier) {
  // The self-test returns nothing to inspect, so its outcome is read from the log: no cross mark
  // anywhere, and the expected ticks present.
  const std::string log = captured_log([] { verify_scd_algorithm(); });
  EXPECT_EQ(log.find("❌"), std::string::npos) << log;
  EXPECT_NE(log.find("✅ Test SCD code 'DC00' identified as Some(\""), std::string::npos) << log;
  EXPECT_NE(log.find("Test diagnosis list contains 2 SCD codes: [\"DC001\", \"DE101\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("✅ SCD algorithm correctly identified diagnoses in test list"), std::string::npos);
}

TEST_F(ScdAnalysisTest, NoChildrenGivesEmptyMapAndZeroShares) {
  std::string log;
  // The register files exist but have no rows. With no children the share is 0 of 0, which must
  // print as 0.0% and not as the result of a division by zero.
  auto result = run(Registers{}, {}, false, &log);
  ASSERT_TRUE(result.has_value()) << result.error().chain_text();
  EXPECT_TRUE(result->empty());
  EXPECT_NE(log.find("Analyzing 0 primary children for SCD"), std::string::npos);
  EXPECT_NE(log.find("SCD Analysis complete: 0 of 0 children have SCD (0.0%)"), std::string::npos);
  EXPECT_NE(log.find("LPR3 contacts not available, skipping LPR3 kontakter to PNR mapping"), std::string::npos);
}

TEST_F(ScdAnalysisTest, MissingAdmissionDirectoryFailsWithItsPath) {
  domain::Population population("test");
  // This test writes neither directory, yet the error must speak of the admissions: they are
  // loaded before the diagnoses.
  auto result = run_scd_analysis(population, root_ / "lpr_diag", std::nullopt, root_ / "nope", std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().chain_text().find("Failed to load LPR admission records from"), std::string::npos);
}


// The log as "LEVEL target] message" lines, without time stamps.
std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find('\n', pos);
    // The last line may lack a line break; it then runs to the end of the text.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    // Steps over the line break. After a final one, pos equals the size and the loop ends without
    // adding an empty line.
    pos = end + 1;
    if (line.starts_with("[")) {
      const std::size_t space = line.find(' ');
      line = space == std::string::npos ? line : line.substr(space + 1);
    }
    out.push_back(std::move(line));
  }
  return out;
}

const std::string kScd = "plenrow::cli::processors::scd_analysis] ";
const std::string kUtils = "plenrow::model::health::utils] ";
// The two spaces after INFO and WARN are part of the log's format: the level fills five
// characters, as DEBUG does with one space behind it.
std::string info(const std::string& m) { return "INFO  " + kScd + m; }
std::string warn(const std::string& m) { return "WARN  " + kScd + m; }

// Returns the stripped lines that contain text, in log order. A line counts once however often the
// text occurs in it. The search is by plain substring, so callers include delimiters, such as the
// colon in "in LPR:", to keep similar lines apart.
std::vector<std::string> lines_containing(const std::string& log, const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : log_lines(log))
    if (line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

// The whole log of one small analysis, line by line: record numbers linked in
// both directions between their forms, hyphenated PNRs on either side, a child
// found through LPR3 only, a child with an admission but no diagnosis, and a
// code without its leading character.
TEST_F(ScdAnalysisTest, LogsEveryLineInOrder) {
  // The sixth admission has a PNR but no record number. It is counted among the 6 loaded records
  // and then drops out, leaving 5 admission numbers and 5 PNRs. The 11 relations logged exceed
  // those 5 numbers because their variant forms are counted too.
  const fs::path adm = write_admissions({"LPR100", "200", "A-300", "400", "500", std::nullopt},
                                        {"0101011111", "020202-2222", "0303033333", "0404044444", "0505055555",
                                         "0606066666"});
  // Of the seven rows, five link: 100, LPR200 twice, 300 and B-400. Row 999 is the one reported as
  // unmatched, and the row without a number is in neither count. The repeated LPR200 also makes 5
  // distinct diagnosis numbers out of six that are present.
  const fs::path diag = write("lpr_diag", {{"RECNUM", utf8({"100", "LPR200", "LPR200", " 300 ", "B-400", "999",
                                                            std::nullopt})},
                                           {"C_DIAG", utf8({"DG409", "DZ001", "C509", "DC509", "DE109", "DE100",
                                                            "DX"})}});
  // K2 belongs to the child who already has DG409 from LPR, so the same code arrives from both
  // registers and must be reported once in that child's result.
  const fs::path kontakter = write("lpr3_kontakter", {{"DW_EK_KONTAKT", utf8({"K1", "K2"})},
                                                      {"CPR", utf8({"070707-7777", "0101011111"})}});
  // K9 has no contact row and the last diagnosis has no contact at all. The log counts 4 diagnoses
  // but 3 contacts, so the row without a contact adds to the first number only.
  const fs::path diagnoser = write("lpr3_diagnoser", {{"DW_EK_KONTAKT", utf8({"K1", "K2", "K9", std::nullopt})},
                                                      {"kode", utf8({"DQ900", "DG409", "DZ1", "DZ2"})}});
  const auto population = children_population(
      {"010101-1111", "0202022222", "0303033333", "0404044444", "0505055555", "0707077777", "0808088888"});
  // Both ways of reading the admissions are held against the same expected lines, so a difference
  // in either wording or order shows up.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "admissions read ahead" : "admissions read in turn");
    Result<ScdResultMap> result = ScdResultMap{};
    const std::string log = captured_log([&] {
      // Admissions read ahead, on a thread of their own, log as if read in turn.
      std::optional<AdmissionsAhead> admissions;
      // Constructed inside the captured lambda, so that what the reading logs falls into the
      // captured text. It is also destroyed there, before the capture ends.
      if (ahead) admissions.emplace(adm);
      // A null pointer tells the analysis to read the admissions itself. The test on the optional
      // comes first because an empty one must not be dereferenced.
      result = run_scd_analysis(population, diag, diagnoser, adm, kontakter, admissions ? &*admissions : nullptr);
    });
    ASSERT_TRUE(result.has_value()) << result.error().chain_text();

    // The children come in ascending PNR order. C509 shows what a missing first character does:
    // the classifier drops one character from each code, so DC509 is read as C50 and matches,
    // while C509 leaves only 509 for both the three- and the four-character form. That gives no
    // match, plus a warning. DZ001 also fails to match but gets no warning.
    const std::vector<std::string> expected = {
        info("Verifying SCD algorithm functionality..."),
        info("Testing SCD algorithm with known SCD codes"),
        info("✅ Test SCD code 'DC00' identified as Some(\"Malignant neoplasms\")"),
        info("✅ Test SCD code 'DD610' identified as Some(\"Aplastic anaemias\")"),
        info("✅ Test SCD code 'DD80' identified as Some(\"Immunodeficiencies\")"),
        info("✅ Test SCD code 'DE10' identified as Some(\"Insulin-dependent diabetes mellitus\")"),
        info("✅ Test SCD code 'DG80' identified as Some(\"Cerebral palsy\")"),
        info("✅ Test SCD code 'DK50' identified as Some(\"Crohn disease and ulcerative colitis\")"),
        info("Test diagnosis list contains 2 SCD codes: [\"DC001\", \"DE101\"]"),
        info("✅ SCD algorithm correctly identified diagnoses in test list"),
        info("Loading LPR admission records from " + adm.string()),
        info("Loaded 6 LPR admission records"),
        info("RECNUM format analysis:"),
        info("Admission RECNUM samples: {\"LPR100\", \"200\", \"A-300\", \"400\", \"500\"}"),
        info("Created mapping for 11 RECNUM to PNR relations"),
        info("Loading LPR3 contact records from " + kontakter.string()),
        info("Loaded 2 LPR3 contact records"),
        info("Loading LPR diagnosis records from " + diag.string()),
        info("Loaded 7 LPR diagnosis records"),
        info("Normalizing RECNUM values in diagnosis records..."),
        info("Diagnosis RECNUM samples: {\"100\", \"LPR200\", \"300\", \"B-400\", \"999\"}"),
        info("RECNUM matching: 5 admission RECNUMs, 5 diagnosis RECNUMs, 0 in common"),
        warn("Format difference detected: Admission RECNUMs start with 'LPR', diagnosis RECNUMs don't"),
        info("Creating direct mapping from diagnoses to PNRs..."),
        "INFO  " + kUtils + "Mapped 5 diagnosis codes to PNRs (couldn't match 1 diagnosis records)",
        info("Mapped diagnoses to 4 unique PNRs"),
        info("Created PNR to RECNUM mapping with 5 unique PNRs"),
        info("Loading LPR3 diagnosis records from " + diagnoser.string()),
        info("Loaded 4 LPR3 diagnosis records"),
        info("Finding primary children for SCD analysis"),
        info("Analyzing 7 primary children for SCD"),
        "INFO  " + kUtils + "Grouped 4 LPR3 diagnoses across 3 unique contacts",
        info("Building normalized PNR lookup map for better matching..."),
        info("Created normalized PNR map with 5 entries"),
        info("Child 010101-1111 has 1 diagnoses. Testing 5 samples with ScdAlgorithm::flag_code():"),
        info("  1: DG409 = ✅ SCD Some(\"Epilepsy\")"),
        info("✅ MATCH: Child 010101-1111 has SCD matches in LPR: categories=[\"Epilepsy\"], codes=[\"DG409\"]"),
        info("✅ MATCH: Child 010101-1111 has SCD matches in LPR3: categories=[\"Epilepsy\"], codes=[\"DG409\"]"),
        info("SCD FOUND: Child 010101-1111 has severe chronic disease - categories: [\"Epilepsy\"], codes: [\"DG409\"]"),
        info("Child 0202022222 has 2 diagnoses. Testing 5 samples with ScdAlgorithm::flag_code():"),
        info("  1: DZ001 = ❌ Not SCD None"),
        info("  2: C509 = ❌ Not SCD None"),
        warn("  ⚠️  Potential match issue: Code C509 extracted as diag3='509', diag4='509'"),
        info("❌ NO MATCH: Child 0202022222 has 2 diagnoses but none match SCD criteria"),
        info("Child 0303033333 has 1 diagnoses. Testing 5 samples with ScdAlgorithm::flag_code():"),
        info("  1: DC509 = ✅ SCD Some(\"Malignant neoplasms\")"),
        info("✅ MATCH: Child 0303033333 has SCD matches in LPR: categories=[\"Malignant neoplasms\"], codes=[\"DC509\"]"),
        info("SCD FOUND: Child 0303033333 has severe chronic disease - categories: [\"Malignant neoplasms\"], codes: "
             "[\"DC509\"]"),
        info("Child 0404044444 has 1 diagnoses. Testing 5 samples with ScdAlgorithm::flag_code():"),
        info("  1: DE109 = ✅ SCD Some(\"Insulin-dependent diabetes mellitus\")"),
        info("✅ MATCH: Child 0404044444 has SCD matches in LPR: categories=[\"Insulin-dependent diabetes mellitus\"], "
             "codes=[\"DE109\"]"),
        info("SCD FOUND: Child 0404044444 has severe chronic disease - categories: [\"Insulin-dependent diabetes "
             "mellitus\"], codes: [\"DE109\"]"),
        info("✅ MATCH: Child 0707077777 has SCD matches in LPR3: categories=[\"Chromosomal abnormalities\"], "
             "codes=[\"DQ900\"]"),
        info("SCD FOUND: Child 0707077777 has severe chronic disease - categories: [\"Chromosomal abnormalities\"], "
             "codes: [\"DQ900\"]"),
        info("SCD Analysis complete: 4 of 7 children have SCD (57.1%)"),
        info("PNR format differences detected and corrected: 1 of 7 children (14.3%)"),
        info("3 of 7 children (42.9%) had no mapped diagnoses - they may be healthy or have no hospital visits"),
    };
    std::vector<std::string> lines = log_lines(log);
    // Compares the whole sequence, so an extra, missing or moved line fails as surely as a changed
    // one.
    EXPECT_EQ(lines, expected) << log;

    struct Expect {
      std::string pnr;
      std::vector<std::string> categories;
      std::vector<std::string> codes;
    };
    const Expect table[] = {
        {"010101-1111", {"Epilepsy"}, {"DG409"}},  // one member though found in LPR and LPR3
        {"0202022222", {}, {}},
        {"0303033333", {"Malignant neoplasms"}, {"DC509"}},
        {"0404044444", {"Insulin-dependent diabetes mellitus"}, {"DE109"}},
        {"0505055555", {}, {}},
        {"0707077777", {"Chromosomal abnormalities"}, {"DQ900"}},
        {"0808088888", {}, {}},
    };
    // The loop looks up expected children only; the size check is what catches an unexpected one.
    ASSERT_EQ(result->size(), std::size(table));
    for (const auto& e : table) {
      SCOPED_TRACE(e.pnr);
      // at() throws for an absent child, which fails the test rather than reading a missing entry.
      const ScdChildResult& r = result->at(e.pnr);
      EXPECT_EQ(r.pnr, e.pnr);
      EXPECT_EQ(r.categories, e.categories);
      EXPECT_EQ(r.codes, e.codes);
      // A child has SCD exactly when at least one matching code is listed, so the flag is derived
      // from the codes and not repeated in the table.
      EXPECT_EQ(r.has_scd, !e.codes.empty());
      EXPECT_EQ(r.scd_result.codes.size(), e.codes.size());
    }
  }
}

TEST_F(ScdAnalysisTest, RecordNumbersLinkWhicheverFormEachRegisterUses) {
  struct Case {
    const char* admission;
    const char* diagnosis;
    bool linked;
  };
  // Variants are tried in both directions, but only whole numbers link: 12 does not match 123. A
  // bare "LPR" still matches itself, although nothing follows the prefix. Two empty numbers are
  // equal as text and must not link, or every record without a number would point to the same
  // person.
  const Case cases[] = {
      {"LPR12345", "12345", true}, {"12345", "LPR12345", true}, {"A-99", "99", true},  {"99", "A-99", true},
      {" 777 ", "777", true},      {"777", " 777 ", true},      {"LPR", "LPR", true},   {"12", "123", false},
      {"LPR7", "LPR8", false},     {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.admission) + " / " + c.diagnosis);
    // Each case writes under the same file names, so its one row takes the place of the previous
    // case's row. A leftover row could link the child when the case expects no link.
    const fs::path adm = write_admissions({c.admission}, {"0101011234"});
    // DG409 is an SCD code, so has_scd is true exactly when the record numbers were linked.
    const fs::path diag = write("lpr_diag", {{"RECNUM", utf8({c.diagnosis})}, {"C_DIAG", utf8({"DG409"})}});
    const auto population = children_population({"010101-1234"});
    Result<ScdResultMap> result = ScdResultMap{};
    captured_log([&] { result = run_scd_analysis(population, diag, std::nullopt, adm, std::nullopt); });
    ASSERT_TRUE(result.has_value()) << result.error().chain_text();
    EXPECT_EQ(result->at("010101-1234").has_scd, c.linked);
  }
}

TEST_F(ScdAnalysisTest, LogsProgressAtIntervalsThatGrowWithTheChildren) {
  struct Case {
    int children;
    std::vector<int> at;
  };
  // Lines appear at multiples of a step that depends on the total: 1000 for 10000 children, 5000
  // for 10001 and 20000 for 100001. The last child gets a line only if it falls on a multiple, so
  // 10001 children end with the line for 10000. With 999 children no step is reached.
  const Case cases[] = {
      {999, {}},
      {10000, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}},
      {10001, {5000, 10000}},
      {100001, {20000, 40000, 60000, 80000, 100000}},
  };
  // The registers have no rows and serve all cases, since only the population varies. Children
  // without diagnoses also keep the large logs short.
  const fs::path adm = write_admissions({}, {});
  const fs::path diag = write("lpr_diag", {{"RECNUM", utf8({})}, {"C_DIAG", utf8({})}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.children);
    std::vector<std::string> pnrs;
    // Padding to ten digits gives distinct, hyphenless PNRs whose text order is also their numeric
    // order.
    for (int i = 0; i < c.children; ++i) pnrs.push_back(fmt::format("{:010}", i));
    const auto population = children_population(pnrs);
    Result<ScdResultMap> result = ScdResultMap{};
    const std::string log =
        captured_log([&] { result = run_scd_analysis(population, diag, std::nullopt, adm, std::nullopt); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), static_cast<std::size_t>(c.children));
    std::vector<std::string> expected;
    for (int k : c.at) {
      // Multiplying by 100.0 makes the division a floating-point one. The rounding hides the odd
      // child: 5000 of 10001 is 49.995 and prints as 50.0%.
      expected.push_back(info(fmt::format("Checked {} of {} children for SCD ({:.1f}%)...", k, c.children,
                                          k * 100.0 / c.children)));
    }
    EXPECT_EQ(lines_containing(log, "Checked "), expected);
  }
}

// Which children get the detailed lines: the two code dumps for the first nine
// children only (the first dump only above ten codes), the NO MATCH line for
// the first nineteen, the MATCH line for everyone; and the dump of at most
// three people with more than ten codes.
TEST_F(ScdAnalysisTest, BoundsTheDetailedLines) {
  // Child i (numbered from 1 in PNR order) has codes[i - 1] codes, all "DZ00"
  // except child 21's, which match.
  const std::vector<int> codes = {11, 10, 1, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2};
  // The counts sit on the limits. Child 1 has eleven codes and child 2 ten, either side of the
  // "more than ten" rule. Child 10 has eleven codes but comes after the ninth child. Children 19
  // and 20 have one code each, either side of the last NO MATCH line. Child 21 must still get its
  // MATCH line.
  Cells<std::string> adm_recnum, adm_pnr, diag_recnum, diag_code;
  std::vector<std::string> children;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The padded number keeps text order equal to the numbering, on which the "first nine" and
    // "first nineteen" depend.
    const std::string pnr = fmt::format("{:010}", i + 1);
    children.push_back(pnr);
    adm_recnum.push_back(std::to_string(i + 1));
    adm_pnr.push_back(pnr);
    for (int k = 0; k < codes[i]; ++k) {
      diag_recnum.push_back(std::to_string(i + 1));
      // Codes are numbered from 0, so the fifth one ends in 4: DZ004 in the checks below. Child 21
      // gets DG400 and DG401.
      diag_code.push_back(i + 1 == 21 ? "DG40" + std::to_string(k) : "DZ00" + std::to_string(k));
    }
  }
  // Two people who are no children, with more than ten codes each: with
  // children 1 and 10 that makes four, of whom three are dumped.
  for (const char* other : {"9000000001", "9000000002"}) {
    // The number doubles as record number and PNR. It cannot clash with the children's record
    // numbers 1 to 21, and it sorts after all their PNRs, so these two come last in the people
    // dump.
    adm_recnum.push_back(other);
    adm_pnr.push_back(other);
    for (int k = 0; k < 12; ++k) {
      diag_recnum.push_back(other);
      // A prefix of their own lets the checks tell these people's dumped codes from the
      // children's.
      diag_code.push_back("DX" + std::to_string(k));
    }
  }
  const fs::path adm = write_admissions(adm_recnum, adm_pnr);
  const fs::path diag = write("lpr_diag", {{"RECNUM", utf8(diag_recnum)}, {"C_DIAG", utf8(diag_code)}});
  const auto population = children_population(children);
  Result<ScdResultMap> result = ScdResultMap{};
  const std::string log = captured_log([&] { result = run_scd_analysis(population, diag, std::nullopt, adm, std::nullopt); });
  ASSERT_TRUE(result.has_value());

  struct Expect {
    int child;
    bool checking;  // "Checking for SCD..." with five codes
    bool testing;   // "Testing 5 samples" with min(5, codes) codes
    bool no_match;
    bool match;
  };
  // The rows are the children at or next to a limit. Child 4 has no codes and so gets none of
  // these lines, not even NO MATCH. Child 3 has a single code, but its line still says "Testing 5
  // samples", as the wording is fixed.
  const Expect table[] = {
      {1, true, true, true, false},    {2, false, true, true, false},  {3, false, true, true, false},
      {4, false, false, false, false}, {10, false, false, true, false}, {19, false, false, true, false},
      {20, false, false, false, false}, {21, false, false, false, true},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.child);
    const std::string pnr = fmt::format("{:010}", e.child);
    // Children are numbered from 1 and the vector from 0, hence child - 1.
    EXPECT_EQ(lines_containing(log, "Child " + pnr + " has " + std::to_string(codes[e.child - 1]) +
                                        " diagnoses. Checking for SCD...").size(),
              e.checking ? 1u : 0u);
    EXPECT_EQ(lines_containing(log, "Child " + pnr + " has " + std::to_string(codes[e.child - 1]) +
                                        " diagnoses. Testing 5 samples").size(),
              e.testing ? 1u : 0u);
    EXPECT_EQ(lines_containing(log, "NO MATCH: Child " + pnr + " ").size(), e.no_match ? 1u : 0u);
    EXPECT_EQ(lines_containing(log, "MATCH: Child " + pnr + " has SCD matches in LPR:").size(), e.match ? 1u : 0u);
  }
  // Child 1: five codes in each dump; child 2: five in the second. The people
  // dump below shows the fifth code of children 1 and 10 too.
  EXPECT_EQ(lines_containing(log, "  Diagnosis 5: DZ004").size(), 3u);
  // The two are children 1 and 2. Child 10 has a fifth code as well, but lies beyond the ninth
  // child.
  EXPECT_EQ(lines_containing(log, "  5: DZ004 = ❌ Not SCD None").size(), 2u);
  // Both spaces are needed: "  Diagnosis 6: " has just one before the digit, so this looks at the
  // second dump alone.
  EXPECT_TRUE(lines_containing(log, "  6: ").empty());

  // The people dump: three of the four with more than ten codes, five codes each.
  const auto dumped = lines_containing(log, " diagnoses");
  // " diagnoses" also occurs in the lines about single children; the "] PNR " just after the log
  // target picks out the people dump.
  std::vector<std::string> people;
  for (const auto& line : dumped)
    if (line.find("] PNR ") != std::string::npos) people.push_back(line);
  // Stops the test on a wrong count, because the next lines index the first three entries.
  ASSERT_EQ(people.size(), 3u) << log;
  EXPECT_EQ(people[0], info("PNR 0000000001 has 11 diagnoses"));
  EXPECT_EQ(people[1], info("PNR 0000000010 has 11 diagnoses"));
  EXPECT_EQ(people[2], info("PNR 9000000001 has 12 diagnoses"));
  EXPECT_EQ(lines_containing(log, "  Diagnosis 5: DX4").size(), 1u);
  EXPECT_TRUE(lines_containing(log, "  Diagnosis 6: ").empty());
  // The fourth person must appear nowhere in the log. The same digits are also a record number in
  // both registers, so this covers the record number samples too.
  EXPECT_TRUE(lines_containing(log, "9000000002").empty());
  // The two other people do not enter the total: 1 of 21 is 4.76, printed as 4.8%.
  EXPECT_NE(log.find("SCD Analysis complete: 1 of 21 children have SCD (4.8%)"), std::string::npos);
}

TEST_F(ScdAnalysisTest, DebugLinesNameTheFilesAndTheChildrenWithoutCodes) {
  const fs::path adm = write_admissions({"1"}, {"0101011234"});
  // Adds a second file to the same directory, so the returned path equals adm and is not needed.
  write_admissions({"2"}, {"0202021234"}, "part2.parquet");
  const fs::path diag = write("lpr_diag", {{"RECNUM", utf8({"1"})}, {"C_DIAG", utf8({"DZ00"})}});
  const auto population = children_population({"010101-1234", "0202021234", "0303031234"});
  // The level has to be raised before the run, or the debug lines would not be logged. It is set
  // back to Info straight afterwards, because other tests compare logs that contain no debug
  // lines.
  log::install(log::Level::Debug);
  const std::string log = captured_log([&] { (void)run_scd_analysis(population, diag, std::nullopt, adm, std::nullopt); });
  log::install(log::Level::Info);
  // One line for each directory read, admissions and diagnoses, and not one for each file.
  EXPECT_EQ(lines_containing(log, "Found ").size(), 2u) << log;
  EXPECT_EQ(lines_containing(log, "DEBUG plenrow::io::reader] Found 2 parquet files in " + adm.string()).size(), 1u);
  // 0202021234 has an admission but no diagnosis, and 0303031234 is in no register. The first
  // child's DZ00 is no SCD code but still counts as a diagnosis, so that child gets no such line.
  EXPECT_EQ(lines_containing(log, "No diagnoses found for child with PNR: ").size(), 2u);
  EXPECT_EQ(lines_containing(log, "DEBUG " + kScd + "No diagnoses found for child with PNR: 0202021234").size(), 1u);
  EXPECT_NE(log.find("PNR format differences detected and corrected: 1 of 3 children (33.3%)"), std::string::npos);
}

TEST_F(ScdAnalysisTest, EmptyAndSparseLpr3Registers) {
  // LPR has no rows at all, so SCD found in these cases can come from LPR3 alone.
  const fs::path adm = write_admissions({}, {});
  const fs::path diag = write("lpr_diag", {{"RECNUM", utf8({})}, {"C_DIAG", utf8({})}});
  // The first two contacts are both K1 once trimmed but name different people. The third has no
  // contact number, and K3 has no CPR, so neither of those can link a diagnosis to a child.
  const fs::path kontakter = write("lpr3_kontakter", {{"DW_EK_KONTAKT", utf8({"K1", " K1 ", std::nullopt, "K3"})},
                                                      {"CPR", utf8({"0101011234", "0202021234", "0303031234",
                                                                    std::nullopt})}});
  const auto population = children_population({"0101011234", "0202021234"});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, columnar::ArrayPtr>> columns;
    std::vector<std::string> lines;    // expected among the log lines
    std::vector<std::string> absent;   // not expected anywhere
    bool second_child_has_scd;
  };
  // A missing kode column is not an error: the row is loaded and grouped but yields no code, so
  // even a NO MATCH line is absent. In the last case both rows count as diagnoses but only K1 as a
  // contact. Its code goes to 0202021234, from the second K1 row, and the DG409 without a contact
  // reaches nobody.
  const Case cases[] = {
      {"no rows",
       {{"DW_EK_KONTAKT", utf8({})}, {"kode", utf8({})}},
       {info("Loaded 0 LPR3 diagnosis records")},
       {"Grouped "},
       false},
      {"no kode column: nothing to classify",
       {{"DW_EK_KONTAKT", utf8({"K1"})}, {"other", utf8({"DG409"})}},
       {info("Loaded 1 LPR3 diagnosis records"), "INFO  " + kUtils + "Grouped 1 LPR3 diagnoses across 1 unique contacts"},
       {"MATCH"},
       false},
      {"the later of two equal trimmed contacts wins",
       {{"DW_EK_KONTAKT", utf8({"K1", std::nullopt})}, {"kode", utf8({"DG409", "DG409"})}},
       {"INFO  " + kUtils + "Grouped 2 LPR3 diagnoses across 1 unique contacts",
        info("✅ MATCH: Child 0202021234 has SCD matches in LPR3: categories=[\"Epilepsy\"], codes=[\"DG409\"]")},
       {"Child 0101011234 has SCD"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's table, so that each case reads only its own.
    fs::remove_all(root_ / "lpr3_diagnoser");
    const fs::path diagnoser = write("lpr3_diagnoser", c.columns);
    Result<ScdResultMap> result = ScdResultMap{};
    const std::string log =
        captured_log([&] { result = run_scd_analysis(population, diag, diagnoser, adm, kontakter); });
    ASSERT_TRUE(result.has_value()) << result.error().chain_text();
    const auto lines = log_lines(log);
    // Expected lines must equal a whole log line, while the absent texts are searched for anywhere
    // in the raw log.
    for (const auto& l : c.lines) EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << log;
    for (const auto& a : c.absent) EXPECT_EQ(log.find(a), std::string::npos) << a;
    EXPECT_EQ(result->at("0202021234").has_scd, c.second_child_has_scd);
    EXPECT_FALSE(result->at("0101011234").has_scd);
  }
}

TEST_F(ScdAnalysisTest, RecordNumberMatchingLineAndFormatWarnings) {
  // One admission table and one diagnosis table, with the counts that the matching line must show
  // for them.
  struct Case {
    Cells<std::string> admissions;
    Cells<std::string> diagnoses;
    std::string matching;
    std::string warning;  // empty: no format warning
    Cells<std::string> pnrs = {};  // none given: every admission has one
  };
  // The counts are of distinct trimmed values, without nulls. In the third case " 2", "2 " and "3"
  // make 2 diagnosis numbers, of which 2 is shared with the admissions. In the last case a blank
  // number is trimmed to an empty one and still counts, on both sides. No warning is expected when
  // both sides use the prefix or when one side has no numbers.
  const Case cases[] = {
      {{"LPR1", "LPR2"}, {"1", "2"}, "2 admission RECNUMs, 2 diagnosis RECNUMs, 0 in common",
       "Admission RECNUMs start with 'LPR', diagnosis RECNUMs don't"},
      {{"1", "2"}, {"LPR1", "LPR1"}, "2 admission RECNUMs, 1 diagnosis RECNUMs, 0 in common",
       "Diagnosis RECNUMs start with 'LPR', admission RECNUMs don't"},
      {{"1", " 2 ", std::nullopt}, {" 2", "2 ", "3", std::nullopt}, "2 admission RECNUMs, 2 diagnosis RECNUMs, 1 in common",
       ""},
      {{"LPR1"}, {"LPR1", "LPR1"}, "1 admission RECNUMs, 1 diagnosis RECNUMs, 1 in common", ""},
      {{}, {"LPR1"}, "0 admission RECNUMs, 1 diagnosis RECNUMs, 0 in common", ""},
      // An admission's own number counts without a PNR to link, blank or
      // not; a variant made from one ("LPR3") is no admission's number.
      {{"1", "2", "  ", "3"}, {"1", "2", " ", "LPR3", "3"}, "4 admission RECNUMs, 5 diagnosis RECNUMs, 4 in common",
       "", {std::nullopt, "-", "0101011234", "0101011234"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.matching);
    Cells<std::string> pnrs = c.pnrs;
    // Fills in one PNR per admission, as the two columns need the same length. With no admissions
    // this leaves the list empty, which is then right as well.
    if (pnrs.empty()) pnrs.assign(c.admissions.size(), std::string("0101011234"));
    const fs::path adm = write_admissions(c.admissions, pnrs);
    Cells<std::string> codes(c.diagnoses.size(), std::string("DZ00"));
    const fs::path diag = write("lpr_diag", {{"RECNUM", utf8(c.diagnoses)}, {"C_DIAG", utf8(codes)}});
    // No children are needed: the matching line is logged from the registers alone.
    const auto population = children_population({});
    const std::string log =
        captured_log([&] { (void)run_scd_analysis(population, diag, std::nullopt, adm, std::nullopt); });
    EXPECT_EQ(lines_containing(log, "RECNUM matching: ").front(), info("RECNUM matching: " + c.matching));
    const auto warnings = lines_containing(log, "Format difference detected");
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << log;
    } else {
      // Comparing the whole list also proves that the warning is given once and not in both
      // directions.
      EXPECT_EQ(warnings, std::vector<std::string>{warn("Format difference detected: " + c.warning)});
    }
  }
}

// A register that cannot be read or converted ends the analysis with the
// phase's message over the reader's or the converter's chain. A file that
// cannot be read wins over a batch before it that cannot be converted, as
// when the whole directory is read first.
TEST_F(ScdAnalysisTest, FailuresNameThePhaseAndTheCause) {
  // Sound admissions for the cases that should fail later; they are read first, so an error there
  // would hide the one under test.
  auto good_adm = [&] { return write_admissions({"1"}, {"0101011234"}); };
  // Puts plain text under a Parquet file name. The stream is a temporary, closed at the end of the
  // statement, so the text is on disk before the analysis opens the file.
  auto corrupt = [&](const std::string& name, const std::string& file) {
    fs::create_directories(root_ / name);
    std::ofstream(root_ / name / file) << "not a parquet file";
  };
  // setup runs against four existing but empty directories and adds what makes the case fail. lpr3
  // decides whether the LPR3 paths are handed to the analysis.
  struct Case {
    const char* name;
    std::function<void()> setup;
    bool lpr3;
    std::vector<std::string> chain;  // the messages, outermost first, as far as given
  };
  // Conversion is made to fail by an integer column where text is needed, or by leaving out a
  // required admission column; reading is made to fail by a file that is not Parquet.
  const Case cases[] = {
      {"admissions without a required column",
       [&] { write("lpr_adm", {{"RECNUM", utf8({"1"})}, {"PNR", utf8({"1"})}}); }, false,
       {"Failed to deserialize LPR admission records",
        "Failed to deserialize records from " + (root_ / "lpr_adm" / "part1.parquet").string(),
        "Failed to deserialize record batch 0"}},
      {"unreadable admission file",
       [&] {
         // part1 is readable, so the chain has to name part2 to be right.
         good_adm();
         corrupt("lpr_adm", "part2.parquet");
       },
       false,
       {"Failed to load LPR admission records from " + (root_ / "lpr_adm").string(),
        "Error processing file " + (root_ / "lpr_adm" / "part2.parquet").string(),
        "Failed to read parquet file: " + (root_ / "lpr_adm" / "part2.parquet").string()}},
      {"unreadable diagnosis file after one that cannot be converted",
       [&] {
         good_adm();
         // This part alone would give a conversion error. The corrupt part2 must win, so the
         // expected message is the loading one.
         write("lpr_diag", {{"RECNUM", testing::i32({1})}}, "part1.parquet");
         corrupt("lpr_diag", "part2.parquet");
       },
       false, {"Failed to load LPR diagnosis records from " + (root_ / "lpr_diag").string()}},
      {"records that cannot be made name their file",
       [&] {
         good_adm();
         write("lpr_diag", {{"RECNUM", utf8({"1"})}}, "part1.parquet");
         // The integer column is in the second file, and the chain must say so. The batch is still
         // number 0, since batches are counted within each file.
         write("lpr_diag", {{"C_DIAG", testing::i32({1})}}, "part2.parquet");
       },
       false,
       {"Failed to deserialize LPR diagnosis records",
        "Failed to deserialize records from " + (root_ / "lpr_diag" / "part2.parquet").string(),
        "Failed to deserialize record batch 0"}},
      {"numeric LPR3 code",
       [&] {
         good_adm();
         write("lpr3_diagnoser", {{"kode", testing::i32({1})}});
       },
       true, {"Failed to deserialize LPR3 diagnosis records", "Failed to deserialize record batch 0"}},
      {"unreadable LPR3 contact file",
       [&] {
         good_adm();
         corrupt("lpr3_kontakter", "2020.parquet");
       },
       true, {"Failed to load LPR3 contact records from " + (root_ / "lpr3_kontakter").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All four directories must exist, because a missing one is an error in itself. Left empty
    // they pass, which lets the case with the numeric LPR3 code get as far as its diagnoses.
    for (const char* d : {"lpr_adm", "lpr_diag", "lpr3_kontakter", "lpr3_diagnoser"}) {
      fs::remove_all(root_ / d);
      fs::create_directories(root_ / d);
    }
    c.setup();
    const auto population = children_population({"0101011234"});
    std::optional<fs::path> kontakter, diagnoser;
    if (c.lpr3) {
      kontakter = root_ / "lpr3_kontakter";
      diagnoser = root_ / "lpr3_diagnoser";
    }
    // An error met while reading ahead must come out with the same chain as one met in turn.
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(ahead ? "admissions read ahead" : "admissions read in turn");
      Result<ScdResultMap> result = ScdResultMap{};
      const std::string log = captured_log([&] {
        std::optional<AdmissionsAhead> admissions;
        if (ahead) admissions.emplace(root_ / "lpr_adm");
        result = run_scd_analysis(population, root_ / "lpr_diag", diagnoser, root_ / "lpr_adm", kontakter,
                                  admissions ? &*admissions : nullptr);
      });
      ASSERT_FALSE(result.has_value());
      const std::string chain = result.error().chain_text();
      // Each message is searched for after the end of the previous one. This checks the order,
      // outermost first, while allowing other text in between.
      std::size_t pos = 0;
      for (const auto& m : c.chain) {
        const std::size_t at = chain.find(m, pos);
        ASSERT_NE(at, std::string::npos) << m << "\n" << chain;
        pos = at + m.size();
      }
      // Nothing is logged after the failing phase.
      EXPECT_EQ(log.find("Finding primary children"), std::string::npos);
    }
  }
}


// The report made from analyses of small registers: its whole text, with the
// shares of children with SCD and of each category over all children.
TEST_F(ScdAnalysisTest, ReportOfAnalysedChildren) {
  const std::string heading = "=== Severe Chronic Disease (SCD) Analysis Results ===\n\n";
  struct Case {
    const char* name;
    int children;                                      // PNRs 0000000001 ...
    std::vector<std::pair<int, std::string>> diagnoses;  // child number, code
    std::string expected;
  };
  // Shares are of all children, not of those with SCD. One of sixteen is exactly 6.25, which
  // prints as 6.2 because the tie goes to the even digit. In the third case child 1 counts in two
  // categories but once among the children with SCD, so the category shares add up to more than
  // the 66.7% above them. Categories without a child are not listed.
  const Case cases[] = {
      {"no children", 0, {},
       heading + "Total children analyzed: 0\nChildren with SCD: 0 (0.0%)\n\nSCD Categories by Frequency:\n"},
      {"one of sixteen", 16, {{3, "DG409"}, {4, "DZ001"}},
       heading + "Total children analyzed: 16\nChildren with SCD: 1 (6.2%)\n\nSCD Categories by Frequency:\n"
                 "  - Epilepsy: 1 children (6.2% of cohort)\n"},
      {"two of three, one with two categories", 3, {{1, "DG409"}, {1, "DC509"}, {2, "DG401"}},
       heading + "Total children analyzed: 3\nChildren with SCD: 2 (66.7%)\n\nSCD Categories by Frequency:\n"
                 "  - Epilepsy: 2 children (66.7% of cohort)\n"
                 "  - Malignant neoplasms: 1 children (33.3% of cohort)\n"},
      {"none of three", 3, {{1, "DZ001"}},
       heading + "Total children analyzed: 3\nChildren with SCD: 0 (0.0%)\n\nSCD Categories by Frequency:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cells<std::string> adm_recnum, adm_pnr, diag_recnum, diag_code;
    std::vector<std::string> children;
    for (int i = 1; i <= c.children; ++i) {
      children.push_back(fmt::format("{:010}", i));
      // The admission carries the prefix while the diagnosis below uses the bare number, so each
      // report also depends on the two forms being linked.
      adm_recnum.push_back(fmt::format("LPR{}", i));
      // Child 3 becomes "000000-0003", which equals the child's "0000000003" once the hyphen is
      // removed.
      adm_pnr.push_back(fmt::format("{:06}-{:04}", 0, i));  // hyphenated in LPR_ADM
    }
    for (const auto& [child, code] : c.diagnoses) {
      diag_recnum.push_back(std::to_string(child));
      diag_code.push_back(code);
    }
    const fs::path adm = write_admissions(adm_recnum, adm_pnr);
    const fs::path diag = write("lpr_diag", {{"RECNUM", utf8(diag_recnum)}, {"C_DIAG", utf8(diag_code)}});
    const auto population = children_population(children);
    Result<ScdResultMap> result = ScdResultMap{};
    captured_log([&] { result = run_scd_analysis(population, diag, std::nullopt, adm, std::nullopt); });
    ASSERT_TRUE(result.has_value()) << result.error().chain_text();
    // Compares the whole text, line breaks included, so a change in layout fails too.
    EXPECT_EQ(format_scd_report(*result), c.expected);
  }
}

}  // namespace
}  // namespace plenrow::cli::processors
