// The register and join commands run as a user runs them: the built binary on
// small register directories written by the tests, with exact standard
// output, standard error and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "acceptance/support.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Outcome;
using plenrow::acceptance::write_columns;
using plenrow::testing::Cells;
using Column = std::pair<std::string, plenrow::columnar::ArrayPtr>;

// Test file columns: text, 32-bit integer or 64-bit float values, none
// standing for a null cell.
Column text(std::string name, const Cells<std::string>& v) { return {std::move(name), plenrow::testing::utf8(v)}; }
Column i32(std::string name, const Cells<int32_t>& v) { return {std::move(name), plenrow::testing::i32(v)}; }
Column f64(std::string name, const Cells<double>& v) { return {std::move(name), plenrow::testing::f64(v)}; }

// These stand in for columns a test does not care about. A column must have as many cells as the
// file has rows, so the helpers below pass the row count, and zero rows give an empty column.
Cells<int32_t> nulls_i32(std::size_t n) { return Cells<int32_t>(n); }
Cells<double> nulls_f64(std::size_t n) { return Cells<double>(n); }

// One row of a BEF period file. Tests fill it by position, as in {"A", 101, "U"}, so the field
// order is part of every call. A nullopt pnr makes a record without a person.
struct BefRow {
  std::optional<std::string> pnr;
  std::optional<int32_t> kom;
  std::optional<std::string> civst;
};
// A BEF period file with its required columns, the ones not under test null.
void bef_file(const fs::path& dir, const std::string& period, const std::vector<BefRow>& rows) {
  // The rows are turned into one vector per column. Each pass of the loop pushes exactly one cell
  // onto each vector, null or not, which keeps the columns at equal length and the cells of a row
  // at one index.
  std::vector<std::optional<std::string>> pnr, civst, foed;
  std::vector<std::optional<int32_t>> kom;
  for (const auto& r : rows) {
    pnr.push_back(r.pnr);
    kom.push_back(r.kom);
    civst.push_back(r.civst);
    foed.push_back(std::nullopt);
  }
  const std::size_t n = rows.size();
  // The file name carries the period: "2019" gives bef/2019.parquet, and the tests expect that
  // text back as the period. The null columns are written out because a file lacking them fails to
  // load, as RegisterLoadFailures shows.
  write_columns(dir / "bef" / (period + ".parquet"),
                {text("PNR", pnr), i32("KOM", kom), text("CIVST", civst), i32("ANTBOERNF", nulls_i32(n)),
                 i32("ANTBOERNH", nulls_i32(n)), i32("ANTPERSF", nulls_i32(n)), i32("ANTPERSH", nulls_i32(n)),
                 i32("FAMILIE_TYPE", nulls_i32(n)), text("FOED_DAG", foed)});
}

// The income field ends up in PERINDKIALT_13, the column the income lines and the join's income
// count are expected to show. LOENMV_13 stays null in these files.
struct IndRow {
  std::optional<std::string> pnr;
  std::optional<int32_t> beskst13;
  std::optional<double> income;
};
// An empty `rows` is valid and writes a file with all columns and no records. The summary test
// uses that for a period that is listed with 0 persons.
void ind_file(const fs::path& dir, const std::string& period, const std::vector<IndRow>& rows) {
  std::vector<std::optional<std::string>> pnr;
  std::vector<std::optional<int32_t>> beskst;
  std::vector<std::optional<double>> income;
  for (const auto& r : rows) {
    pnr.push_back(r.pnr);
    beskst.push_back(r.beskst13);
    income.push_back(r.income);
  }
  const std::size_t n = rows.size();
  write_columns(dir / "ind" / (period + ".parquet"),
                {text("PNR", pnr), i32("BESKST13", beskst), f64("LOENMV_13", nulls_f64(n)), f64("PERINDKIALT_13", income),
                 i32("PRE_SOCIO", nulls_i32(n))});
}

// A nullopt instnr leaves the institution unknown for that period, which the timeline test uses to
// see that an absent value prints no line.
struct UddfRow {
  std::optional<std::string> pnr;
  std::optional<std::string> hfaudd;
  std::optional<int32_t> instnr;
};
void uddf_file(const fs::path& dir, const std::string& period, const std::vector<UddfRow>& rows) {
  std::vector<std::optional<std::string>> pnr, hfaudd;
  std::vector<std::optional<int32_t>> instnr;
  for (const auto& r : rows) {
    pnr.push_back(r.pnr);
    hfaudd.push_back(r.hfaudd);
    instnr.push_back(r.instnr);
  }
  write_columns(dir / "uddf" / (period + ".parquet"), {text("PNR", pnr), text("HFAUDD", hfaudd), i32("INSTNR", instnr)});
}

// The date is kept as text, so HAEND_DATO is expected in the output in the same form as the test
// wrote it.
struct VndsRow {
  std::optional<std::string> pnr;
  std::optional<std::string> indud_kode;
  std::optional<std::string> haend_dato;
};
void vnds_file(const fs::path& dir, const std::string& period, const std::vector<VndsRow>& rows) {
  std::vector<std::optional<std::string>> pnr, kode, dato;
  for (const auto& r : rows) {
    pnr.push_back(r.pnr);
    kode.push_back(r.indud_kode);
    dato.push_back(r.haend_dato);
  }
  write_columns(dir / "vnds" / (period + ".parquet"),
                {text("PNR", pnr), text("INDUD_KODE", kode), text("HAEND_DATO", dato)});
}

// The parentheses matter: std::string{40, '-'} would be a string of two characters, the one with
// code 40 and a dash, instead of 40 dashes.
const std::string kRule(40, '-');
// The banner the register command prints to standard error before its work, so it also precedes
// the error text of a failed run. It appears at log level "error" too. The join command prints
// none, and its tests expect empty standard error on success.
std::string header(const std::string& title) { return "\n" + kRule + "\n" + title + "\n" + kRule + "\n"; }

// GoogleTest builds a new fixture object for each TEST_F, so each test starts with its own scratch
// folder and an empty data directory. Runs within one test share that directory and see the files
// written before them.
class TemporalCommandsTest : public ::testing::Test {
 protected:
  // Just the data directory is made here, not the folders of the registers. A register folder
  // appears when a helper writes a file into it or a test creates it; without one, loading that
  // register fails.
  void SetUp() override { fs::create_directories(data_); }

  // Runs plenrow on the test's data directory, logging errors only, with an
  // empty environment (so no styling).
  Outcome run(std::vector<std::string> args, const std::string& level = "error", std::string data_dir = "") {
    // The data directory is passed as text and not as a path, so a caller can test the exact
    // spelling, such as a trailing separator. An empty `data_dir` selects the test's own
    // directory.
    std::vector<std::string> full = {"-d", data_dir.empty() ? data_.string() : data_dir, "-l", level};
    full.insert(full.end(), args.begin(), args.end());
    // The explicit {} replaces the default environment of run_plenrow, which would set NO_COLOR=1.
    // The run works in dir_, the parent of data_, so the files that capture its output never lie
    // among the register files.
    return plenrow::acceptance::run_plenrow(dir_, std::move(full), {});
  }

  // The order of these members is needed: dir_ is initialised from scratch_ and data_ from dir_,
  // and members are initialised in the order of their declaration.
  plenrow::testing::ScratchDir scratch_{"plenrow-temporal"};
  const fs::path dir_ = scratch_.path();
  const fs::path data_ = dir_ / "data";
};

// Log lines without their time stamps: "[LEVEL target] message".
std::vector<std::string> log_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    // A stamp of 20 characters, such as 2020-01-01T00:00:00Z, fills positions 1 to 20, the space
    // is at 21 and the level starts at 22. The size check keeps line[21] in range. append(line,
    // 22) copies from position 22 to the end, since `line` is a std::string; with a char pointer
    // it would take the first 22 characters. Lines of another shape, such as the banner and error
    // text, are dropped.
    if (line.size() > 22 && line[0] == '[' && line[21] == ' ') lines.push_back(std::string("[").append(line, 22));
  }
  return lines;
}

TEST_F(TemporalCommandsTest, RegisterSummaryForEachProcessedRegister) {
  bef_file(data_, "2019", {{"A", 101, "U"}});
  // The 2020 file has three rows but two persons, because the row without a PNR is not counted.
  // Over both periods A counts once, which gives 2 unique persons.
  bef_file(data_, "2020", {{"A", 101, "G"}, {"B", 147, "U"}, {std::nullopt, 1, "U"}});
  vnds_file(data_, "2020", {{"A", "I", "2020-01-01"}});
  uddf_file(data_, "2020", {{"A", "10", 1}, {"B", "20", 2}});
  // B is in both UDDF periods, so the periods list 2 and 1 persons while the unique count stays at
  // 2.
  uddf_file(data_, "2021", {{"B", "30", 2}});
  ind_file(data_, "2018", {});  // no rows: listed with no persons
  ind_file(data_, "2019", {{"A", 1, 100.0}});

  struct Case {
    std::string type;
    std::string title;
    std::string out;
  };
  const Case cases[] = {
      {"bef", "Processing BEF Register",
       "Dataset contains 2 time periods with 2 unique persons\n\nTime periods in dataset:\n"
       "  2019 - 1 persons\n  2020 - 2 persons\n"},
      {"vnds", "Processing VNDS Register",
       "Dataset contains 1 time periods with 1 unique persons\n\nTime periods in dataset:\n  2020 - 1 persons\n"},
      {"uddf", "Processing UDDF Register",
       "Dataset contains 2 time periods with 2 unique persons\n\nTime periods in dataset:\n"
       "  2020 - 2 persons\n  2021 - 1 persons\n"},
      {"ind", "Processing IND Register",
       "Dataset contains 2 time periods with 1 unique persons\n\nTime periods in dataset:\n"
       "  2018 - 0 persons\n  2019 - 1 persons\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Outcome r = run({"register", c.type});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    // The skipped BEF row without a PNR is logged as a warning, which level "error" hides. That is
    // why standard error can be compared with the banner alone.
    EXPECT_EQ(r.err, header(c.title));
  }
}

TEST_F(TemporalCommandsTest, RegisterChangeStatisticsAndSampleTimeline) {
  // One person per register, so the sample person is known.
  bef_file(data_, "2019", {{"A", 101, "U"}});
  // The counts compare the first period with the last, while the timeline follows each step. KOM
  // goes 101, 147, 101: no one counts as changed between 2019 and 2021, yet the timeline has three
  // lines. CIVST goes U, U, G: one person changed, and 2020 gets no line because the value stayed
  // the same.
  bef_file(data_, "2020", {{"A", 147, "U"}});
  bef_file(data_, "2021", {{"A", 101, "G"}});
  vnds_file(data_, "2019", {{"A", "I", "2019-05-01"}});
  vnds_file(data_, "2020", {{"A", "U", "2020-02-01"}});
  uddf_file(data_, "2019", {{"A", "10", 5}});
  // INSTNR goes from 5 to null. The timeline is expected to show the 2019 value and nothing for
  // 2020, so losing a value is not printed as a change.
  uddf_file(data_, "2020", {{"A", "20", std::nullopt}});
  ind_file(data_, "2019", {{"A", 1, 100.0}});
  // 250000.125 is exact in binary floating point, so printing two decimals is a true tie. The
  // expected 250000.12 pins rounding to even; rounding half up would give 250000.13. BESKST13
  // stays 1, so the employment count is 0 and its timeline has a single line.
  ind_file(data_, "2020", {{"A", 1, 250000.125}});

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string bef_summary =
      "Dataset contains 3 time periods with 1 unique persons\n\nTime periods in dataset:\n"
      "  2019 - 1 persons\n  2020 - 1 persons\n  2021 - 1 persons\n";
  // Shared by the "sample" and "detailed" cases: "sample" stops after these counts, and "detailed"
  // adds the timeline of one person.
  const std::string bef_counts =
      "\nPeople who changed municipality between 2019 and 2021: 0\n"
      "People who changed civil status between 2019 and 2021: 1\n"
      "\nPeople present in all 3 time periods: 1\n";
  const Case cases[] = {
      {{"register", "bef", "--output", "sample"}, bef_summary + bef_counts},
      {{"register", "bef", "--output", "detailed"},
       bef_summary + bef_counts +
           "\nSample person timeline for PNR A\nTime periods: [\"2019\", \"2020\", \"2021\"]\n"
           "Municipality changes:\n  2019 - KOM: 101\n  2020 - KOM: 147\n  2021 - KOM: 101\n"
           "Civil status changes:\n  2019 - CIVST: U\n  2021 - CIVST: G\n"},
      {{"register", "vnds", "--output", "detailed"},
       "Dataset contains 2 time periods with 1 unique persons\n\nTime periods in dataset:\n"
       "  2019 - 1 persons\n  2020 - 1 persons\n"
       "\nPeople who changed in/out code between 2019 and 2020: 1\n"
       "\nPeople present in all 2 time periods: 1\n"
       "\nSample person timeline for PNR A\nTime periods: [\"2019\", \"2020\"]\n"
       "In/out code changes:\n  2019 - INDUD_KODE: I\n  2020 - INDUD_KODE: U\n"
       "Event date changes:\n  2019 - HAEND_DATO: 2019-05-01\n  2020 - HAEND_DATO: 2020-02-01\n"},
      {{"register", "uddf", "--output", "detailed"},
       "Dataset contains 2 time periods with 1 unique persons\n\nTime periods in dataset:\n"
       "  2019 - 1 persons\n  2020 - 1 persons\n"
       "\nPeople who changed education level between 2019 and 2020: 1\n"
       "\nPeople present in all 2 time periods: 1\n"
       "\nSample person timeline for PNR A\nTime periods: [\"2019\", \"2020\"]\n"
       "Education changes:\n  2019 - HFAUDD: 10\n  2020 - HFAUDD: 20\n"
       "Institution changes:\n  2019 - INSTNR: 5\n"},
      {{"register", "ind", "--output", "detailed"},
       "Dataset contains 2 time periods with 1 unique persons\n\nTime periods in dataset:\n"
       "  2019 - 1 persons\n  2020 - 1 persons\n"
       "\nPeople who changed employment status between 2019 and 2020: 0\n"
       "\nPeople present in all 2 time periods: 1\n"
       "\nSample person timeline for PNR A\nTime periods: [\"2019\", \"2020\"]\n"
       "Employment status changes:\n  2019 - BESKST13: 1\n"
       "Income changes:\n  2019 - PERINDKIALT_13: 100.00\n  2020 - PERINDKIALT_13: 250000.12\n"},
  };
  for (const Case& c : cases) {
    // Every case must hold four arguments, since the register name is read from index 1 and the
    // output format from index 3.
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(TemporalCommandsTest, RegisterOnAnEmptyDirectory) {
  // The folder must exist: an empty one is a valid data set with no periods, whereas a missing one
  // is a load error. With nothing to compare, all three formats are expected to print the same
  // bare summary.
  fs::create_directories(data_ / "bef");
  for (const char* format : {"summary", "detailed", "sample"}) {
    SCOPED_TRACE(format);
    Outcome r = run({"register", "bef", "--output", format});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Dataset contains 0 time periods with 0 unique persons\n\nTime periods in dataset:\n");
    EXPECT_EQ(r.err, header("Processing BEF Register"));
  }
}

TEST_F(TemporalCommandsTest, RegisterWithoutOutputFails) {
  // The csv and json cases need readable IND data, because the register is loaded before the
  // format is refused. The other cases have no folder at all and still get the "not yet
  // implemented" message, so they fail ahead of any directory read.
  ind_file(data_, "2019", {{"A", 1, 100.0}});
  struct Case {
    std::vector<std::string> args;
    std::string title;
    std::string error;
  };
  // The spelling differs by place: the argument is lpr-diag, the banner says LPR_DIAG and the
  // error says lpr_diag.
  const Case cases[] = {
      {{"register", "mfr"}, "Processing MFR Register", "The mfr register processor is not yet implemented"},
      {{"register", "lpr-diag"}, "Processing LPR_DIAG Register", "The lpr_diag register processor is not yet implemented"},
      {{"register", "lpr3-kontakter"}, "Processing LPR3_KONTAKTER Register",
       "The lpr3_kontakter register processor is not yet implemented"},
      {{"register", "ind", "--output", "csv"}, "Processing IND Register", "CSV output is not yet implemented"},
      {{"register", "ind", "--output", "json"}, "Processing IND Register", "JSON output is not yet implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, header(c.title) + "Error: " + c.error + "\n");
  }
}

TEST_F(TemporalCommandsTest, RegisterReadsTheRegisterBeforeRefusingAFormat) {
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    // No ind folder was made, so the load fails first. Were the format checked before loading, the
    // "not yet implemented" message would appear here instead.
    Outcome r = run({"register", "ind", "--output", format});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(header("Processing IND Register") + "Error: ")) << r.err;
    EXPECT_EQ(r.err.find("output is not yet implemented"), std::string::npos) << r.err;
  }
}

TEST_F(TemporalCommandsTest, RegisterLogLines) {
  // Two records are loaded, but one has no PNR. The log therefore reports 2 records and then 1
  // unique person, with the skip warning between them.
  bef_file(data_, "2020", {{"A", 1, "G"}, {std::nullopt, 2, "U"}});
  Outcome r = run({"register", "bef"}, "info");
  EXPECT_EQ(r.status, 0);
  const std::string dir = data_.string() + "/bef";
  const std::vector<std::string> expected = {
      "[INFO  plenrow::cli::handlers::register] Loading bef data from: " + dir,
      "[INFO  plenrow::model::temporal::longitudinal] Loading bef longitudinal data from 1 parquet files in " + dir,
      "[INFO  plenrow::model::temporal::longitudinal] Loading bef data for period: 2020",
      "[INFO  plenrow::model::temporal::longitudinal] Loaded 2 records for period 2020",
      "[WARN  plenrow::model::temporal::longitudinal] Skipping record without PNR in period 2020",
      "[INFO  plenrow::model::temporal::longitudinal] Loaded bef longitudinal dataset with 1 time periods and 1 unique persons",
  };
  // The whole list is compared, so an extra, missing or reordered log line fails the test. The
  // banner does not disturb it, since log_lines drops lines that do not start with a bracket.
  EXPECT_EQ(log_lines(r.err), expected);

  Outcome notice = run({"register", "dod"}, "warn");
  EXPECT_EQ(log_lines(notice.err),
            std::vector<std::string>{"[WARN  plenrow::cli::handlers::register] Processing for dod register not yet implemented"});
}

TEST_F(TemporalCommandsTest, RegisterPathIsTheDataDirectoryTextAndTheDirectoryName) {
  ind_file(data_, "2019", {{"A", 1, 100.0}});
  // A data directory given with a trailing separator keeps it: two in a row.
  Outcome r = run({"register", "ind"}, "info", data_.string() + "/");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string dir = data_.string() + "//ind";
  const std::vector<std::string> lines = log_lines(r.err);
  // An ASSERT, because the lines below index into the vector and must not run on a shorter one.
  // There are five lines where RegisterLogLines has six, as no record is skipped here.
  ASSERT_EQ(lines.size(), 5u) << r.err;
  EXPECT_EQ(lines[0], "[INFO  plenrow::cli::handlers::register] Loading ind data from: " + dir);
  EXPECT_EQ(lines[1],
            "[INFO  plenrow::model::temporal::longitudinal] Loading ind longitudinal data from 1 parquet files in " + dir);
  EXPECT_EQ(r.out, "Dataset contains 1 time periods with 1 unique persons\n\nTime periods in dataset:\n  2019 - 1 persons\n");
}

TEST_F(TemporalCommandsTest, RegisterLoadFailures) {
  // The three runs build on each other: first there is no bef folder, then writing 2020.parquet
  // creates it, then that same file is overwritten with text.
  Outcome missing = run({"register", "bef"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  // rfind with position 0 can match at the start alone, so a result of 0 means "starts with". The
  // cause text after the prefix is left open.
  EXPECT_EQ(missing.err.rfind(header("Processing BEF Register") + "Error: Failed to read directory: " +
                                  data_.string() + "/bef\n\nCaused by:\n    ",
                              0),
            0u)
      << missing.err;

  // A file with rows but without the required KOM column fails the register.
  write_columns(data_ / "bef" / "2020.parquet", {text("PNR", {"A"})});
  Outcome bad = run({"register", "bef"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  const std::string head = header("Processing BEF Register") + "Error: Failed to deserialize records from " +
                           data_.string() + "/bef/2020.parquet\n\nCaused by:\n";
  EXPECT_EQ(bad.err.rfind(head, 0), 0u) << bad.err;
  EXPECT_NE(bad.err.find("Failed to deserialize record batch 0"), std::string::npos) << bad.err;
  // PNR is the one column in this file, so several required ones are absent; the message is
  // expected to name ANTBOERNF.
  EXPECT_NE(bad.err.find("missing field `ANTBOERNF`"), std::string::npos) << bad.err;

  // A period file that is no Parquet file fails through the project's file
  // read, whose own context sits under the loader's.
  const std::string damaged = (data_ / "bef" / "2020.parquet").string();
  // The stream is a temporary, destroyed at the end of this statement. The text is thus flushed
  // and the file closed before plenrow reads it.
  std::ofstream(damaged, std::ios::trunc) << "not a parquet file";
  Outcome broken = run({"register", "bef"});
  EXPECT_EQ(broken.status, 1);
  // The same sentence is expected twice, once from the loader and once from the file read below
  // it. Causes are numbered from 0 when there are several; a single cause, as in JoinFailures, has
  // no number.
  EXPECT_EQ(broken.err.rfind(header("Processing BEF Register") + "Error: Failed to read parquet file: " + damaged +
                                 "\n\nCaused by:\n    0: Failed to read parquet file: " + damaged + "\n    1: ",
                             0),
            0u)
      << broken.err;
}

TEST_F(TemporalCommandsTest, JoinSummaryAndSample) {
  // A is the one person in both registers, B being in BEF alone and C in IND alone, hence 1 common
  // PNR. The periods are the union over both registers, so 2020 is listed without IND data and
  // 2021 without BEF data.
  bef_file(data_, "2019", {{"A", 101, "G"}, {"B", 102, "U"}});
  bef_file(data_, "2020", {{"A", 147, "G"}});
  ind_file(data_, "2019", {{"A", 1, std::nullopt}, {"C", 2, 1.0}});
  ind_file(data_, "2021", {{"A", 1, 600000.0}});

  const std::string summary =
      "Joining registers: [Bef, IND]\n"
      "Loaded 2 registers with data for 1 common PNRs\n"
      "\nTime periods across all registers:\n  2019\n  2020\n  2021\n";
  Outcome r = run({"join", "bef", "ind"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary);
  EXPECT_EQ(r.err, "");

  // The sample is the one common person in the first period; an absent
  // income prints as None like any other absent value.
  const std::string sample =
      "\nSample joined record for PNR A in period 2019:\n"
      "  Bef data available:\n    KOM: 101\n    CIVST: G\n"
      "  No VNDS data available\n  No UDDF data available\n"
      "  IND data available:\n    BESKST13: 1\n    PERINDKIALT_13: None\n";
  Outcome s = run({"join", "bef", "ind", "--output", "sample"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, summary + sample);

  // A earns 600000 in 2021 but has no BEF row for that period, so there is no civil status to
  // count and the result is 0. The timeline leaves absent values out: 2019 has no Income entry,
  // although the sample record above prints that income as None.
  Outcome d = run({"join", "bef", "ind", "--output", "detailed"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out, summary + sample +
                       "\nFound 0 married people with income > 500,000 in period 2021\n"
                       "\nTimeline for sample person A:\n"
                       "  2019: KOM: 101, CIVST: G\n"
                       "  2020: KOM: 147, CIVST: G\n"
                       "  2021: Income: 600000.00\n");
}

TEST_F(TemporalCommandsTest, JoinDetailedOverThreeRegisters) {
  bef_file(data_, "2020", {{"A", 101, "G"}});
  uddf_file(data_, "2020", {{"A", "10", 1}});
  // One hundredth above the limit of 500,000, and with CIVST G in the same period, so A is
  // counted. The education section is expected here, where both UDDF and IND are joined, and is
  // absent from the BEF and IND join.
  ind_file(data_, "2020", {{"A", 3, 500000.01}});
  Outcome r = run({"join", "bef", "uddf", "ind", "--output", "detailed"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Joining registers: [Bef, UDDF, IND]\n"
            "Loaded 3 registers with data for 1 common PNRs\n"
            "\nTime periods across all registers:\n  2020\n"
            "\nSample joined record for PNR A in period 2020:\n"
            "  Bef data available:\n    KOM: 101\n    CIVST: G\n"
            "  No VNDS data available\n"
            "  UDDF data available:\n    HFAUDD: 10\n"
            "  IND data available:\n    BESKST13: 3\n    PERINDKIALT_13: 500000.01\n"
            "\nFound 1 married people with income > 500,000 in period 2020\n"
            "\nEducation levels and employment in period 2020:\n  10: 1 people\n"
            "\nTimeline for sample person A:\n"
            "  2020: KOM: 101, CIVST: G, Income: 500000.01, Education: 10\n");
}

TEST_F(TemporalCommandsTest, JoinEmptyAndRepeatedRegisters) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  fs::create_directories(data_ / "bef");
  fs::create_directories(data_ / "ind");
  // An empty folder still counts as a loaded register, and a register named twice is listed twice
  // but counted once. No registers at all is a success too. In the detailed case the income line
  // is printed even with no period to name, and then says 2022.
  const Case cases[] = {
      {{"join"}, "Joining registers: []\nLoaded 0 registers with data for 0 common PNRs\n\nTime periods across all registers:\n"},
      {{"join", "bef", "bef"},
       "Joining registers: [Bef, Bef]\nLoaded 1 registers with data for 0 common PNRs\n\nTime periods across all registers:\n"},
      {{"join", "bef", "ind"},
       "Joining registers: [Bef, IND]\nLoaded 2 registers with data for 0 common PNRs\n\nTime periods across all registers:\n"},
      // No common person and no period: no sample record, not even its heading.
      {{"join", "bef", "ind", "--output", "sample"},
       "Joining registers: [Bef, IND]\nLoaded 2 registers with data for 0 common PNRs\n\nTime periods across all registers:\n"},
      {{"join", "bef", "ind", "--output", "detailed"},
       "Joining registers: [Bef, IND]\nLoaded 2 registers with data for 0 common PNRs\n\nTime periods across all registers:\n"
       "\nFound 0 married people with income > 500,000 in period 2022\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(TemporalCommandsTest, JoinFailures) {
  // BEF has to load, so that the failures below come from the registers named after it.
  bef_file(data_, "2020", {{"A", 101, "G"}});
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // An unsupported format or filter is refused before the "Joining registers" line, so standard
  // output is empty, while a load failure comes after it. Registers load in argument order up to
  // the first failure: vnds has no folder either, yet the first case reports lpr_diag, and the
  // last reports vnds and not ind.
  const Case cases[] = {
      {{"join", "bef", "lpr-diag", "vnds"}, "Joining registers: [Bef, LprDiag, VNDS]\n",
       "Error: Failed to load lpr_diag dataset\n\nCaused by:\n"
       "    LprDiag register is related to LPR_ADM and requires special handling\n"},
      {{"join", "lpr3-diagnoser"}, "Joining registers: [Lpr3Diagnoser]\n",
       "Error: Failed to load lpr3_diagnoser dataset\n\nCaused by:\n"
       "    Lpr3Diagnoser register is related to Lpr3Kontakter and requires special handling\n"},
      {{"join", "bef", "--output", "csv"}, "", "Error: CSV output is not yet implemented\n"},
      {{"join", "bef", "--output", "json"}, "", "Error: JSON output is not yet implemented\n"},
      {{"join", "bef", "--filter", "age > 18"}, "", "Error: Filtering joined data is not yet implemented\n"},
      // A register without its directory fails the join after the registers before it loaded.
      {{"join", "bef", "vnds", "ind"}, "Joining registers: [Bef, VNDS, IND]\n",
       "Error: Failed to load vnds dataset\n\nCaused by:\n    0: Failed to read directory: " + data_.string() +
           "/vnds\n    1: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // The full error text is compared, including the system's own wording for a missing directory.
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
