// The built plenrow binary running `birth-cohort` on small register
// directories written by the test: its log, exit status, the person-record
// file it writes and the SCD report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "acceptance/support.h"
#include "base/text.h"
#include "io/serializer.h"
#include "parquet/file_reader.h"
#include "support/independent_reader.h"

namespace {

namespace fs = std::filesystem;
using plenrow::acceptance::Outcome;
using plenrow::acceptance::occurrences;
using plenrow::acceptance::slurp;
using plenrow::acceptance::write_columns;
using plenrow::acceptance::write_table;
using plenrow::domain::Gender;
using plenrow::domain::Individual;
using plenrow::testing::Cells;
namespace t = plenrow::testing;

// One log entry: "LEVEL target] message", the time stamp dropped and
// continuation lines joined back into the message.
std::vector<std::string> log_entries(const std::string& err) {
  // Entries are built line by line: a line that opens with a bracket starts an entry, a line
  // indented by four spaces is added to the entry before it, and anything else, such as the
  // closing error report, stands as an entry of its own.
  std::vector<std::string> entries;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      // The stamp ends at the first "Z ", so "[...Z INFO  target] text" becomes "INFO  target]
      // text". A bracketed line without that mark is kept whole, so it shows up in a failed
      // comparison instead of vanishing.
      auto z = line.find("Z ");
      entries.push_back(z == std::string::npos ? line : line.substr(z + 2));
    } else if (line.starts_with("    ") && !entries.empty()) {
      // Just the four spaces of the log's indent go; deeper indentation belongs to the message and
      // stays. This is how the SCD report, logged as one message of many lines, can be compared
      // with the text of the report file.
      entries.back() += "\n" + line.substr(4);
    } else {
      entries.push_back(line);
    }
  }
  return entries;
}

// The entries of the birth-cohort handler and processor, in order.
std::vector<std::string> cohort_entries(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& e : log_entries(err)) {
    // The target is matched together with the space before it and the "] " after it, so entries of
    // neighbours such as plenrow::cli::processors::scd_analysis are left out.
    if (e.find(" plenrow::cli::handlers::cohort] ") != std::string::npos ||
        e.find(" plenrow::cli::processors::cohort] ") != std::string::npos)
      out.push_back(e);
  }
  return out;
}

// Puts a newline after each entry, so two logs can be compared as one text and a mismatch is shown
// by googletest as a line-by-line difference rather than two long vectors.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The cells are default-constructed optionals, so nulls(3) is a column of three nulls.
Cells<std::string> nulls(std::size_t n) { return Cells<std::string>(n); }

// Fixture that gives each test its own scratch folder, with the registers under data/ and the
// program's outputs beside it. A test writes the registers, changes them if it needs to, runs the
// binary through run() and then reads the log and files. Tests that go through several cases share
// one folder, so they must renew the registers and reckon with outputs left by the case before.
class BirthCohortAcceptance : public ::testing::Test {
 protected:
  // Builds the path as the program prints it: run() passes data_ as the -d value, and the messages
  // show that value, a slash and the register's folder name.
  std::string d(const std::string& name) const { return data_.string() + "/" + name; }

  // Six MFR births: C1 and C2 (2005, parents M1 and F1), a still birth S1
  // (2005), C3 (2006), CX without a birth date and C0 (2004).
  void write_mfr() {
    using S = std::optional<std::string>;
    // A null cell in any column, whatever its type.
    const auto n = std::nullopt;
    // The file is named 2005 yet holds births of 2004 and 2006, so the year ranges are tested on
    // FOEDSELSDATO and not on the file name. C2 has a null in LEVENDE_ELLER_DOEDFOEDT and still
    // counts as a child, while S1 with "D" is loaded but kept out of the population. write_columns
    // is used because some columns are numbers, not text.
    write_columns(data_ / "mfr" / "2005.parquet",
                  {{"FOEDSELSDATO", t::utf8({S("2005-03-01"), S("2005-07-15"), S("2005-02-02"), S("2006-01-10"), n,
                                             S("2004-12-31")})},
                   {"CPR_BARN", t::utf8({S("C1"), S("C2"), S("S1"), S("C3"), S("CX"), S("C0")})},
                   {"CPR_MODER", t::utf8({S("M1"), S("M1"), S("M2"), S("M3"), S("M9"), S("M0")})},
                   {"CPR_FADER", t::utf8({S("F1"), S("F1"), n, n, n, n})},
                   {"LEVENDE_ELLER_DOEDFOEDT", t::utf8({S("L"), n, S("D"), S("L"), S("L"), S("L")})},
                   {"KOEN_BARN", t::utf8({S("1"), S("K"), S("2"), S("M"), S("M"), S("2")})},
                   {"GESTATIONSALDER_DAGE", t::i32({280, 275, n, 270, n, n})},
                   {"VAEGT_BARN", t::f64({3500.0, 3100.5, n, n, n, n})},
                   {"LAENGDE_BARN", t::f64({n, n, n, n, n, n})},
                   {"FLERFOLDSGRAVIDITET", t::utf8(nulls(6))},
                   {"PK_MFR", t::utf8({S("1"), S("2"), S("3"), S("4"), S("5"), S("6")})}});
  }

  // BEF rows: PNR, MOR_ID, FAR_ID, FOED_DAG, FAMILIE_ID, FM_MARK, KOEN, KOM;
  // the other columns BEF requires are null.
  static void write_bef(const fs::path& path, const std::vector<std::vector<std::optional<std::string>>>& rows,
                        const char* pnr_column = "PNR") {
    // The order here must match the order of cells in the rows. A test passes another name for the
    // first column to get a file that is complete except that PNR is missing.
    const char* names[] = {pnr_column, "MOR_ID", "FAR_ID", "FOED_DAG", "FAMILIE_ID", "FM_MARK", "KOEN", "KOM"};
    std::vector<std::pair<std::string, Cells<std::string>>> columns;
    // Turns rows into columns: cell c of each row goes to column c. Cells are taken by index
    // without a check, so a row must have all eight, nulls included.
    for (std::size_t c = 0; c < std::size(names); ++c) {
      Cells<std::string> cells;
      for (const auto& row : rows) cells.push_back(row[c]);
      columns.emplace_back(names[c], cells);
    }
    // These columns are part of what makes a BEF file readable as records.
    // RegisterFailuresEndTheRunBeforeAnyFile writes a file with PNR alone to show how the run ends
    // without them.
    for (const char* required : {"ANTBOERNF", "ANTBOERNH", "ANTPERSF", "ANTPERSH", "FAMILIE_TYPE"})
      columns.emplace_back(required, nulls(rows.size()));
    write_table(path, columns);
  }

  // The base data that the tests start from. Its row counts appear in the log expected by
  // LogFileAndReport (3 MFR births in 2005, 5 BEF, 4 VNDS, 2 DOD, 1 DODSAARS), and its values in
  // expected_2005 and the DuckDB rows, so a change here must be carried through to all of them.
  void write_registers() {
    using S = std::optional<std::string>;
    const auto n = std::nullopt;
    write_mfr();
    write_bef(data_ / "bef" / "2015.parquet",
              {{S("C1"), S("M1"), S("F1"), S("2005-03-01"), S("FAM1"), S("1"), S("M"), S("101")},
               {S("M1"), n, n, S("1978-04-04"), S("FAM1"), n, S("K"), S("101")},
               {S("F1"), n, n, S("1975-05-05"), S("FAM1"), n, S("M"), S("147")},
               // Not in the cohort; its municipality still gives its warning.
               {S("X9"), n, n, S("1960-01-01"), n, n, S("M"), S("x1")}});
    // A later BEF record of C1: only the first one counts.
    write_bef(data_ / "bef" / "2016.parquet",
              {{S("C1"), S("M1"), S("F1"), S("2005-03-01"), S("FAM2"), S("2"), S("M"), S("999")}});
    // C1 has two migrations, and expected_2005 takes the one of 2012-01-31 with "U", which is both
    // the first row and the latest date. C2 has a type without a date. X9 is outside the cohort
    // but is still among the 4 loaded records.
    write_table(data_ / "vnds" / "2012.parquet",
                {{"PNR", {S("C1"), S("C1"), S("C2"), S("X9")}},
                 {"HAEND_DATO", {S("2012-01-31"), S("2010-05-01"), n, S("2001-01-01")}},
                 {"INDUD_KODE", {S("U"), S("I"), S("U"), S("I")}}});
    // M1 is the one member of the 2005 cohort with a death. X9 raises the loaded count to 2
    // without adding a person.
    write_table(data_ / "dod" / "2020.parquet", {{"PNR", {S("M1"), S("X9")}}, {"DODDATO", {S("2020-06-01"), S("2019-01-01")}}});
    // C_DOD1 becomes the cause of death and C_DOD2 a secondary cause. C_DOD3 and C_DOD4 add
    // nothing, so the expected list of secondary causes is just I10.
    write_table(data_ / "dodsaars" / "2020.parquet",
                {{"PNR", {S("M1")}}, {"C_DOD1", {S("I21")}}, {"C_DOD2", {S("I10")}}, {"C_DOD3", {S("")}},
                 {"C_DOD4", {n}}, {"C_DODSMAADE", {S("1")}}});
    // Diagnoses carry a RECNUM but no PNR, so this table is what ties them to children: R1 leads
    // to C1 and R2 to C2. That is why a run without lpr_adm cannot do the SCD analysis.
    write_table(data_ / "lpr_adm" / "2010.parquet",
                {{"RECNUM", {S("R1"), S("R2")}},
                 {"PNR", {S("C1"), S("C2")}},
                 {"D_INDDTO", {S("2010-06-01"), S("2011-01-01")}},
                 {"D_HENDTO", {n, n}},
                 {"D_UDDTO", {n, n}}});
    // One diagnosis for each of the two children, of which one counts as SCD. This gives the
    // report its "Children with SCD: 1 (50.0%)".
    write_table(data_ / "lpr_diag" / "2010.parquet",
                {{"RECNUM", {S("R1"), S("R2")}}, {"C_DIAG", {S("DE109"), S("DZ001")}}});
  }

  // A 2005 cohort written to cohort.parquet from the registers of
  // write_registers as `prepare` leaves them.
  Outcome run_2005_after(const std::function<void()>& prepare) {
    // The register folder is rebuilt from nothing, so files added or folders removed by an earlier
    // case do not leak into this one. Outputs in dir_ are not cleared. prepare must come last,
    // since it changes what write_registers has just written.
    fs::remove_all(data_);
    write_registers();
    prepare();
    return run({"--start-year", "2005", "--end-year", "2005", "--output", "cohort.parquet"});
  }

  Outcome run(std::vector<std::string> extra) {
    // The data folder is given before the subcommand, and the options of birth-cohort after it.
    // Relative output names in extra end up in dir_, where the tests look for them.
    std::vector<std::string> args = {"-d", data_.string(), "birth-cohort"};
    args.insert(args.end(), extra.begin(), extra.end());
    return plenrow::acceptance::run_plenrow(dir_, std::move(args));
  }

  // The four persons of the 2005 cohort as the file must hold them.
  static plenrow::domain::IndividualMap expected_2005() {
    // Whole Individual values are compared, so a field not set below is a claim too: it must come
    // back at its default. A new field that the program fills from these registers has to be added
    // here.
    plenrow::domain::IndividualMap m;
    Individual c1;
    // C1 is in both MFR and BEF. Family, municipality and family arrangement come from the 2015
    // BEF row, not from the 2016 one with FAM2, "2" and 999. Birth weight and gestational age come
    // from MFR, where 280 is a number that turns into the text "280".
    c1.pnr = "C1";
    c1.birth_date = "2005-03-01";
    c1.gender = Gender::Male;
    c1.familie_id = "FAM1";
    c1.mother_pnr = "M1";
    c1.father_pnr = "F1";
    c1.is_primary_subject = true;
    c1.municipality_code = 101;
    c1.family_arrangement = "1";
    c1.migration_date = "2012-01-31";
    c1.migration_type = "U";
    c1.birth_weight = 3500.0;
    c1.birth_year = "2005";
    c1.gestational_age = "280";
    m.emplace("C1", c1);

    // Not in BEF: everything from MFR. Its only migration record has no date.
    Individual c2;
    c2.pnr = "C2";
    c2.birth_date = "2005-07-15";
    // From "K" in KOEN_BARN, as there is no BEF row to take it from.
    c2.gender = Gender::Female;
    c2.mother_pnr = "M1";
    c2.father_pnr = "F1";
    c2.is_primary_subject = true;
    c2.migration_type = "U";
    c2.birth_weight = 3100.5;
    c2.birth_year = "2005";
    c2.gestational_age = "275";
    m.emplace("C2", c2);

    // M1 is here as the mother of C1 and C2, once although two children name her. She is not a
    // primary subject, and her own data come from BEF, DOD and DODSAARS.
    Individual m1;
    m1.pnr = "M1";
    m1.birth_date = "1978-04-04";
    m1.gender = Gender::Female;
    m1.familie_id = "FAM1";
    m1.municipality_code = 101;
    m1.birth_year = "1978";
    m1.death_date = "2020-06-01";
    m1.cause_of_death = "I21";
    m1.secondary_causes = {"I10"};
    m1.manner_of_death = "1";
    m.emplace("M1", m1);

    // F1 has no row in DOD, DODSAARS or VNDS, so the death and migration fields stay empty.
    Individual f1;
    f1.pnr = "F1";
    f1.birth_date = "1975-05-05";
    f1.gender = Gender::Male;
    f1.familie_id = "FAM1";
    f1.municipality_code = 147;
    f1.birth_year = "1975";
    m.emplace("F1", f1);
    return m;
  }

  // Must stay the first of the three members: they are initialised in the order of declaration,
  // and dir_ and data_ are derived from it.
  plenrow::testing::ScratchDir scratch_{"plenrow-birth-cohort"};
  const fs::path dir_ = scratch_.path();
  const fs::path data_ = dir_ / "data";
};

// The full run with every output asked for. The log is checked entry by entry, then the Parquet
// file is checked for its layout and for its content.
TEST_F(BirthCohortAcceptance, LogFileAndReport) {
  write_registers();
  Outcome r = run({"--start-year", "2005", "--end-year", "2005", "--output", "cohort.parquet", "--analyze-scd",
                   "--scd-output", "report.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The log goes to standard error, which leaves standard output free for a population file sent
  // there.
  EXPECT_EQ(r.out, "");

  // Read before the log is checked, because the log repeats the report in full and the expected
  // entries below are built with it.
  const std::string report = slurp(dir_ / "report.txt");
  EXPECT_NE(report.find("Total children analyzed: 2\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Children with SCD: 1 (50.0%)\n"), std::string::npos) << report;

  // Level names are padded to the width of "ERROR", hence the two spaces after INFO and WARN.
  const std::string H = "INFO  plenrow::cli::handlers::cohort] ";
  const std::string P = "INFO  plenrow::cli::processors::cohort] ";
  // The counts follow from write_registers: 3 births in 2005 are C1, C2 and the still birth S1;
  // the 4 individuals are C1, C2, M1 and F1. The two LPR3 warnings are expected, since no test
  // data are written for those folders and the analysis goes on with LPR alone.
  const std::vector<std::string> expected = {
      H + "Creating Danish birth cohort for years 2005-2005",
      H + "Loading and processing register data...",
      P + "Loaded 3 MFR records",
      P + "Loaded 5 Bef records",
      P + "Creating population of Danish children born between 2005 and 2005",
      P + "Created base population with 4 individuals in 2 families",
      P + "Enriching population with migration data (VNDS)",
      P + "Loaded 4 VNDS records",
      P + "Loading death records (DOD)",
      P + "Loaded 2 DOD records",
      P + "Loading death cause records (DODSAARS)",
      P + "Loaded 1 DODSAARS records",
      P + "Completed population enrichment: 4 individuals in 2 families",
      H + "Population summary:",
      H + "  Total individuals: 4",
      H + "  Primary subjects (children born in period): 2",
      H + "  Families: 2",
      H + "Saving population to cohort.parquet",
      H + "Successfully saved population to cohort.parquet",
      H + "Analyzing Severe Chronic Diseases (SCD) in the birth cohort",
      "WARN  plenrow::cli::handlers::cohort] LPR3_DIAGNOSER directory not found at " + d("lpr3_diagnoser") +
          ". Analysis will only use LPR diagnoses.",
      "WARN  plenrow::cli::handlers::cohort] LPR3_KONTAKTER directory not found at " + d("lpr3_kontakter") +
          ". Analysis will only use LPR diagnoses.",
      H + "Applying SCD algorithm to birth cohort diagnoses...",
      H + "\n" + report,
      H + "Saving SCD analysis results to report.txt",
      H + "SCD analysis results saved successfully",
  };
  // This fixes the order of the entries as well as their text, so a new log line in either target
  // has to be added to the list above.
  EXPECT_EQ(joined(cohort_entries(r.err)), joined(expected)) << r.err;
  // Every BEF row is converted, also those of persons outside the cohort.
  EXPECT_EQ(occurrences(r.err, "Could not parse 'x1' as integer"), 1u) << r.err;

  // The file as the format fixes it.
  const std::string path = (dir_ / "cohort.parquet").string();
  auto reader = plenrow::parquet::FileReader::open(path);
  ASSERT_TRUE(reader) << reader.error().chain_text();
  const auto& meta = (*reader)->metadata();
  // Checks the writer against the program's own schema. The spelled-out list that follows also
  // catches a change made to that schema itself, which this line would let through.
  EXPECT_EQ(*(*reader)->schema(), *plenrow::io::person_record_schema());
  const std::string text = "LargeUtf8", list = "LargeList(Field { name: \"element\", data_type: LargeUtf8, nullable: false })";
  const std::vector<std::string> fields = {
      "pnr " + text + " required", "birth_date " + text, "gender Dictionary(UInt32, LargeUtf8)",
      "familie_id " + text, "mother_pnr " + text, "father_pnr " + text, "is_primary_subject Boolean required",
      "age " + text, "municipality_code Int32", "origin_country " + text, "citizenship " + text,
      "civil_status " + text, "civil_status_date " + text, "housing_type " + text, "children_in_family Int32",
      "persons_in_household Int32", "family_arrangement " + text, "migration_date " + text,
      "migration_type " + text, "death_date " + text, "cause_of_death " + text,
      "secondary_causes " + list + " required", "manner_of_death " + text, "birth_weight Float64",
      "birth_year " + text, "gestational_age " + text, "multiple_birth " + text, "diagnoses " + list + " required",
      "education_level " + text, "employment_status " + text,
      "income Map(Field { name: \"entries\", data_type: Struct([Field { name: \"key\", data_type: LargeUtf8, "
      "nullable: false }, Field { name: \"value\", data_type: Float64, nullable: false }]), nullable: false }, "
      "false) required"};
  std::vector<std::string> written;
  // A field that may be null gets no suffix and one that may not gets " required", so the
  // comparison covers name, type, nullability and column order in one go.
  for (const auto& f : (*reader)->schema()->fields())
    written.push_back(f.name + " " + f.type->to_string() + (f.nullable ? "" : " required"));
  EXPECT_EQ(written, fields);
  ASSERT_EQ(meta.key_value_metadata.size(), 1u);
  EXPECT_EQ(meta.key_value_metadata[0].key, "ARROW:schema");
  EXPECT_EQ(meta.num_rows, 4);
  // Exactly one row group, so the loop over the first group's columns covers the whole file.
  ASSERT_EQ(meta.row_groups.size(), 1u);
  for (const auto& chunk : meta.row_groups[0].columns) {
    // The column metadata is optional in the reader's structure and must be present before the
    // codec is read from it.
    ASSERT_TRUE(chunk.meta_data);
    EXPECT_EQ(chunk.meta_data->codec, plenrow::parquet::CompressionCodec::UNCOMPRESSED);
  }

  // Read back equal, person by person.
  auto population = plenrow::io::read_population_parquet(path);
  ASSERT_TRUE(population) << population.error().chain_text();
  EXPECT_EQ(population->name, "cohort");
  const auto expected_people = expected_2005();
  // With equal sizes, finding each expected person below also proves that there is no extra one.
  ASSERT_EQ(population->individuals.size(), expected_people.size());
  for (const auto& [pnr, person] : expected_people) {
    auto it = population->individuals.find(pnr);
    ASSERT_NE(it, population->individuals.end()) << pnr;
    EXPECT_EQ(it->second, person) << pnr;
  }
  // No temporary file is left beside the outputs.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// The person-record file sent to standard output follows what the log there
// already held, and is whole after it.
TEST_F(BirthCohortAcceptance, PopulationToStandardOutputAppendsToItsLog) {
  write_registers();
  const fs::path log = dir_ / "run.log";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the program starts.
  std::ofstream(log) << "EARLIER\n";
  const Outcome r = plenrow::acceptance::run_plenrow(
      dir_, {"-d", data_.string(), "birth-cohort", "--start-year", "2005", "--end-year", "2005", "-o", "/dev/stdout"},
      {"NO_COLOR=1"}, log, true);
  ASSERT_EQ(r.status, 0) << r.err;
  // The log is still on standard error here, so its lines cannot get mixed into the bytes of the
  // file.
  EXPECT_NE(r.err.find("Successfully saved population to /dev/stdout"), std::string::npos) << r.err;
  const std::string bytes = slurp(log);
  // "EARLIER\n" is 8 bytes long and "PAR1" is the magic that opens a Parquet file. Had the program
  // truncated the log or written from its start, the first 8 bytes would be gone.
  ASSERT_TRUE(bytes.starts_with("EARLIER\nPAR1")) << bytes.substr(0, 16);
  // Offsets inside a Parquet file count from its own first byte, so the part after the 8 bytes is
  // copied to a file of its own before it is read.
  std::ofstream(dir_ / "tail.parquet", std::ios::binary) << bytes.substr(8);
  const auto population = plenrow::io::read_population_parquet((dir_ / "tail.parquet").string());
  ASSERT_TRUE(population) << population.error().chain_text();
  EXPECT_EQ(population->individuals, expected_2005());
}

// Files are written at the names exactly as given; the log shows bytes that
// are not UTF-8 as U+FFFD.
TEST_F(BirthCohortAcceptance, PathsThatAreNotUtf8AreShownAsReplacementCharacters) {
  write_registers();
  // The byte ff occurs nowhere in UTF-8, and c3 opens a two-byte sequence that the following dot
  // does not complete. The dot also ends the hex escape; a letter from a to f or a digit there
  // would be read as part of it.
  const std::string cohort = "cohort\xff.parquet", report = "report\xc3.txt";
  Outcome r = run({"--start-year", "2005", "--end-year", "2005", "--output", cohort, "--analyze-scd",
                   "--scd-output", report});
  ASSERT_EQ(r.status, 0) << r.err;
  // Looked up with the raw bytes, which shows that the replacement affects the log and not the
  // name on disk.
  EXPECT_TRUE(fs::exists(dir_ / cohort));
  EXPECT_TRUE(fs::exists(dir_ / report));
  // The bytes ef bf bd are U+FFFD in UTF-8; one of them stands for each invalid byte.
  const std::string shown_cohort = "cohort\xef\xbf\xbd.parquet", shown_report = "report\xef\xbf\xbd.txt";
  for (const std::string& line : {"Saving population to " + shown_cohort,
                                  "Successfully saved population to " + shown_cohort,
                                  "Saving SCD analysis results to " + shown_report})
    EXPECT_EQ(occurrences(r.err, "plenrow::cli::handlers::cohort] " + line + "\n"), 1u) << line;
  EXPECT_TRUE(plenrow::is_valid_utf8(r.err)) << r.err;
}

TEST_F(BirthCohortAcceptance, YearRanges) {
  write_registers();
  struct Case {
    const char* start;
    const char* end;
    // Counts the births found in the range, still births included, so it can be higher than the
    // number of primary subjects.
    const char* mfr_loaded;
    // Counts children and the parents they name, whether or not BEF knows those parents.
    const char* individuals;
    const char* primary;
  };
  // Only the years 1900-2099 can match, however wide the range.
  const Case cases[] = {
      {"2005", "2006", "Loaded 4 MFR records", "  Total individuals: 6", "(children born in period): 3"},
      {"0", "4294967295", "Loaded 5 MFR records", "  Total individuals: 8", "(children born in period): 4"},
      {"2004", "2004", "Loaded 1 MFR records", "  Total individuals: 2", "(children born in period): 1"},
  };
  // For 2005-2006 the births are C1, C2, S1 and C3; without S1 that is 3 children, and M1, F1 and
  // M3 make it 6 individuals. The widest range, up to the largest unsigned 32-bit number, adds C0
  // and M0 for 8, while CX has no birth date and is not loaded. For 2004 just C0 and M0 remain.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end);
    Outcome r = run({"--start-year", c.start, "--end-year", c.end});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, c.mfr_loaded), 1u) << r.err;
    EXPECT_EQ(occurrences(r.err, c.individuals), 1u) << r.err;
    EXPECT_EQ(occurrences(r.err, c.primary), 1u) << r.err;
    // The default name of the output, as no --output is given.
    EXPECT_TRUE(fs::exists(dir_ / "danish_birth_cohort.parquet"));
  }
}

TEST_F(BirthCohortAcceptance, OptionalRegistersMissing) {
  write_registers();
  // Both folders may be missing without failing the run. The dodsaars folder is left in place on
  // purpose of the check below: causes of death are not even loaded when there are no deaths to
  // attach them to.
  fs::remove_all(data_ / "vnds");
  fs::remove_all(data_ / "dod");
  // --scd-output is given without --analyze-scd, which must start no analysis and leave no report.
  Outcome r = run({"--start-year", "2005", "--end-year", "2005", "--scd-output", "report.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, "WARN  plenrow::cli::handlers::cohort] VNDS directory not found (" + d("vnds") +
                                   "), migration data will not be included\n"),
            1u)
      << r.err;
  EXPECT_EQ(occurrences(r.err, "WARN  plenrow::cli::handlers::cohort] DOD directory not found (" + d("dod") +
                                   "), death data will not be included\n"),
            1u);
  EXPECT_EQ(occurrences(r.err, "DODSAARS"), 0u) << r.err;
  EXPECT_EQ(occurrences(r.err, "SCD"), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "report.txt"));

  auto population = plenrow::io::read_population_parquet((dir_ / "danish_birth_cohort.parquet").string());
  ASSERT_TRUE(population) << population.error().chain_text();
  // cause_of_death is part of the check because it comes from DODSAARS, which is still on disk but
  // is passed over together with DOD.
  for (const auto& [pnr, p] : population->individuals) {
    EXPECT_FALSE(p.migration_date || p.migration_type || p.death_date || p.cause_of_death) << pnr;
  }
}

// A register file whose rows all lack the PNR is named once, with the number
// of rows passed over; the run goes on.
TEST_F(BirthCohortAcceptance, FilesWithoutAnyPnrAreNamed) {
  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    // Runs after the registers have been written, and adds one file to a folder that already holds
    // a good one.
    std::function<void()> prepare;
    std::string warning;
  };
  const Case cases[] = {
      {"BEF without the column",
       [this] {
         // The values are those of a complete BEF row, and the column is written as "pnr". The
         // warning therefore also shows that column names are matched with regard to case.
         const std::vector<S> row = {S("C9"), S("M1"), S("F1"), S("2005-03-01"), S("FAM1"), S("1"), S("M"), S("101")};
         write_bef(data_ / "bef" / "2017.parquet", {row, row}, "pnr");
       },
       "Left out 2 rows of " + d("bef") + "/2017.parquet: column PNR not found"},
      {"VNDS without the column",
       [this] { write_table(data_ / "vnds" / "2013.parquet", {{"INDUD_KODE", {S("U")}}}); },
       "Left out 1 rows of " + d("vnds") + "/2013.parquet: column PNR not found"},
      {"DOD with only nulls",
       [this] { write_table(data_ / "dod" / "2021.parquet", {{"PNR", nulls(3)}, {"DODDATO", nulls(3)}}); },
       "Left out 3 rows of " + d("dod") + "/2021.parquet: column PNR holds only nulls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run_2005_after(c.prepare);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "WARN  plenrow::io::reader] " + c.warning + "\n"), 1u) << r.err;
    // No other file may be named, so this also guards against a warning for the ordinary register
    // files.
    EXPECT_EQ(occurrences(r.err, "Left out"), 1u) << r.err;
  }
}

// The outputs that could not be made are logged as they happen; the run goes
// on and then fails naming them.
TEST_F(BirthCohortAcceptance, OutputsNotProducedEndWithStatusOne) {
  write_registers();
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::function<void()> prepare;
    // Parts of the log that must each occur once and in the order listed.
    std::vector<std::string> logged;
    // The start of the closing error report. It may stop early where the rest is not checked, as
    // in the case "SCD analysis fails".
    std::string error;
    bool cohort_written;  // else an earlier file at cohort.parquet keeps its content
    // Whether report.txt exists in the scratch folder after the run.
    bool report_written;
  };
  const std::string scd = "--analyze-scd";
  // Only one case names its years; the others use the default range, which must take in some of
  // the births of write_mfr or there would be nothing to save. The error texts also show the form
  // of the report: a single cause stands without a number, while a chain of causes, or several
  // failed outputs, is numbered from 0.
  const Case cases[] = {
      {"cohort folder missing",
       {"--output", "missing/cohort.parquet", scd, "--scd-output", "report.txt"},
       [] {},
       {"WARN  plenrow::cli::handlers::cohort] Could not save population to parquet: Failed to create output file: "
        "missing/cohort.parquet\n",
        "INFO  plenrow::cli::processors::scd_analysis] Loading LPR admission records",
        "INFO  plenrow::cli::handlers::cohort] SCD analysis results saved successfully\n"},
       "Error: Population was not saved to missing/cohort.parquet\n\nCaused by:\n"
       "    0: Failed to create output file: missing/cohort.parquet\n    1: No such file or directory (os error 2)\n",
       false,
       true},
      {"no children",
       {"--start-year", "1990", "--end-year", "1990", "--output", "cohort.parquet"},
       [] {},
       {"INFO  plenrow::cli::handlers::cohort]   Total individuals: 0\n",
        "WARN  plenrow::cli::handlers::cohort] Could not save population to parquet: No individuals to serialize\n"},
       "Error: Population was not saved to cohort.parquet\n\nCaused by:\n    No individuals to serialize\n",
       false,
       false},
      {"report folder missing",
       {"--output", "cohort.parquet", scd, "--scd-output", "missing/report.txt"},
       [] {},
       {"ERROR plenrow::cli::handlers::cohort] Could not save SCD analysis results: No such file or directory (os "
        "error 2)\n"},
       "Error: SCD analysis results were not saved to missing/report.txt\n\nCaused by:\n"
       "    No such file or directory (os error 2)\n",
       true,
       false},
      {"LPR_ADM missing",
       {"--output", "cohort.parquet", scd, "--scd-output", "report.txt"},
       [this] { fs::remove_all(data_ / "lpr_adm"); },
       {"ERROR plenrow::cli::handlers::cohort] LPR_ADM directory not found at " + d("lpr_adm") +
        ". This is required for proper PNR linking.\n"},
       "Error: SCD analysis was not performed\n\nCaused by:\n    LPR_ADM directory not found at " + d("lpr_adm") +
           "\n",
       true,
       false},
      {"LPR_DIAG missing",
       {"--output", "cohort.parquet", scd},
       [this] { fs::remove_all(data_ / "lpr_diag"); },
       {"WARN  plenrow::cli::handlers::cohort] LPR_DIAG directory not found at " + d("lpr_diag") +
        ". This is required for SCD analysis.\n"},
       "Error: SCD analysis was not performed\n\nCaused by:\n    LPR_DIAG directory not found at " + d("lpr_diag") +
           "\n",
       true,
       false},
      {"SCD analysis fails",
       {"--output", "cohort.parquet", scd, "--scd-output", "report.txt"},
       [this] {
         // A plain file takes the folder's place, so the path exists but cannot be read as a
         // folder. That leads to "SCD analysis failed" and not to the message for a missing
         // folder.
         fs::remove_all(data_ / "lpr_diag");
         std::ofstream(data_ / "lpr_diag") << "not a folder";
       },
       {"ERROR plenrow::cli::handlers::cohort] SCD analysis failed: "},
       "Error: SCD analysis failed\n\nCaused by:\n",
       true,
       false},
      {"both the cohort and the analysis",
       {"--output", "missing/cohort.parquet", scd},
       [this] { fs::remove_all(data_ / "lpr_adm"); },
       {"Could not save population to parquet", "ERROR plenrow::cli::handlers::cohort] LPR_ADM directory not found"},
       "Error: Population was not saved to missing/cohort.parquet; SCD analysis was not performed\n\nCaused by:\n"
       "    0: Population was not saved to missing/cohort.parquet: Failed to create output file: "
       "missing/cohort.parquet: No such file or directory (os error 2)\n"
       "    1: SCD analysis was not performed: LPR_ADM directory not found at " + d("lpr_adm") + "\n",
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same renewal as in run_2005_after, done here because the cases bring their own years and
    // output names.
    fs::remove_all(data_);
    write_registers();
    c.prepare();
    // Planted so that a failed save can be told from one that damaged the earlier file: the
    // content must still be "earlier" afterwards, or start with "PAR1" if the save went through.
    std::ofstream(dir_ / "cohort.parquet") << "earlier";
    // An earlier case may have written a report, which would make the existence check at the end
    // meaningless.
    fs::remove(dir_ / "report.txt");
    Outcome r = run(c.extra);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // Each once, in this order: the analysis runs while the file is written,
    // but its lines follow the save's.
    std::size_t after = 0;
    for (const std::string& line : c.logged) {
      EXPECT_EQ(occurrences(r.err, line), 1u) << line << "\n" << r.err;
      const std::size_t at = r.err.find(line);
      EXPECT_TRUE(at != std::string::npos && at >= after) << line << "\n" << r.err;
      // The position moves on only for a line that was found, so one missing line is reported once
      // and does not upset the order check of those after it.
      if (at != std::string::npos) after = at;
    }
    // The error report ends the output.
    const auto at = r.err.find("Error: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_TRUE(r.err.substr(at).starts_with(c.error)) << r.err.substr(at);
    // Written, or else the earlier file is untouched.
    if (c.cohort_written) EXPECT_TRUE(slurp(dir_ / "cohort.parquet").starts_with("PAR1"));
    else EXPECT_EQ(slurp(dir_ / "cohort.parquet"), "earlier");
    EXPECT_EQ(fs::exists(dir_ / "report.txt"), c.report_written);
  }
}

// Failures while the registers are read end the run with status 1, before the population summary
// and before any output. This holds for vnds and dod too: they may be absent, but a file in them
// that cannot be used is an error.
TEST_F(BirthCohortAcceptance, RegisterFailuresEndTheRunBeforeAnyFile) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    // Compared as a prefix, so causes that come after the given text are left unchecked.
    std::string error;
  };
  const Case cases[] = {
      {"MFR missing", [this] { fs::remove_all(data_ / "mfr"); },
       "Error: Directory not found (path: " + d("mfr") + ", purpose: filtering parquet files in parallel)\n"},
      {"BEF missing", [this] { fs::remove_all(data_ / "bef"); },
       "Error: Directory not found (path: " + d("bef") + ", purpose: reading parquet directory)\n"},
      {"BEF file unreadable", [this] { std::ofstream(data_ / "bef" / "2017.parquet") << "not parquet"; },
       "Error: Error processing file " + d("bef") + "/2017.parquet\n\nCaused by:\n    0: Failed to read parquet file: " +
           d("bef") + "/2017.parquet\n    1: Failed to read parquet file: " + d("bef") + "/2017.parquet\n"},
      {"BEF without a required column",
       [this] { write_table(data_ / "bef" / "2017.parquet", {{"PNR", {std::string("C1")}}}); },
       "Error: Failed to deserialize Bef records\n\nCaused by:\n    0: Failed to deserialize records from " +
           d("bef") + "/2017.parquet\n"},
      {"a later BEF file unreadable after records that cannot be made",
       [this] {
         // This file alone would give "Failed to deserialize Bef records", yet the error must name
         // 2018.parquet. So a file that cannot be read is reported ahead of records that cannot be
         // made, even when it comes later in the folder.
         write_table(data_ / "bef" / "2017.parquet", {{"PNR", {std::string("C1")}}});
         std::ofstream(data_ / "bef" / "2018.parquet") << "not parquet";
       },
       "Error: Error processing file " + d("bef") + "/2018.parquet\n"},
      {"MFR without a wanted column",
       [this] { write_table(data_ / "mfr" / "2006.parquet", {{"FOEDSELSDATO", {std::string("2005-01-01")}}}); },
       "Error: "},
      {"DOD unreadable", [this] { std::ofstream(data_ / "dod" / "2021.parquet") << "not parquet"; },
       "Error: Error processing file " + d("dod") + "/2021.parquet\n"},
      {"VNDS records cannot be made",
       [this] { write_columns(data_ / "vnds" / "2013.parquet", {{"PNR", t::i32({1})}}); },
       "Error: Failed to deserialize VNDS records\n\nCaused by:\n    0: Failed to deserialize records from " +
           d("vnds") + "/2013.parquet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run_2005_after(c.prepare);
    EXPECT_EQ(r.status, 1);
    const auto at = r.err.find("Error: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_TRUE(r.err.substr(at).starts_with(c.error)) << r.err.substr(at);
    EXPECT_EQ(occurrences(r.err, "Population summary:"), 0u);
    // Outputs are not cleared between cases, so a file written by one case would also fail the
    // ones after it.
    EXPECT_FALSE(fs::exists(dir_ / "cohort.parquet"));
  }
}

// The person-record file as an independent reader sees it: DuckDB, run
// through node (tools/interop). Skips when node or the package is missing,
// and fails so under CI.
TEST_F(BirthCohortAcceptance, IndependentReaderSeesTypesAndValues) {
  if (std::system("node --version >/dev/null 2>&1") != 0) SKIP_OR_FAIL_WITHOUT_READER("node is not installed");
  write_registers();
  Outcome r = run({"--start-year", "2005", "--end-year", "2005", "--output", "cohort.parquet"});
  ASSERT_EQ(r.status, 0) << r.err;

  // Standard error is joined to the output, so the script's own message is at hand when it fails
  // or asks to be skipped.
  const std::string command = "node " + std::string(PLENROW_SOURCE_DIR) + "/tools/interop/duckdb_dump.mjs " +
                              (dir_ / "cohort.parquet").string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 4096> buf;
  // Reads until fread returns 0, so the script's output is taken in full before the pipe is
  // closed.
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
  const int rc = ::pclose(pipe);
  // pclose returns a wait status, not an exit code. A script ended by a signal has no exit code
  // and becomes -1, which fails the check for 0 below.
  const int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  // Status 3 is treated like a missing node, with the script's output as the reason; other
  // non-zero statuses are failures.
  if (status == 3) SKIP_OR_FAIL_WITHOUT_READER(out);
  ASSERT_EQ(status, 0) << out;

  std::vector<std::string> columns, rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The script marks its lines with "column " (7 characters) and "row " (4). Other lines are
    // ignored here but still appear in the output printed on a failure.
    if (line.starts_with("column ")) columns.push_back(line.substr(7));
    if (line.starts_with("row ")) rows.push_back(line.substr(4));
  }
  // Storage details of the Arrow schema must not show through: the dictionary-encoded gender and
  // the LargeUtf8 columns are all plain VARCHAR to this reader.
  const std::vector<std::string> expected_columns = {
      "pnr VARCHAR", "birth_date VARCHAR", "gender VARCHAR", "familie_id VARCHAR", "mother_pnr VARCHAR",
      "father_pnr VARCHAR", "is_primary_subject BOOLEAN", "age VARCHAR", "municipality_code INTEGER",
      "origin_country VARCHAR", "citizenship VARCHAR", "civil_status VARCHAR", "civil_status_date VARCHAR",
      "housing_type VARCHAR", "children_in_family INTEGER", "persons_in_household INTEGER",
      "family_arrangement VARCHAR", "migration_date VARCHAR", "migration_type VARCHAR", "death_date VARCHAR",
      "cause_of_death VARCHAR", "secondary_causes VARCHAR[]", "manner_of_death VARCHAR", "birth_weight DOUBLE",
      "birth_year VARCHAR", "gestational_age VARCHAR", "multiple_birth VARCHAR", "diagnoses VARCHAR[]",
      "education_level VARCHAR", "employment_status VARCHAR", "income MAP(VARCHAR, DOUBLE)"};
  EXPECT_EQ(columns, expected_columns) << out;

  // The order of the rows carries no meaning.
  std::sort(rows.begin(), rows.end());
  // Each row is an array in column order. An absent value is null, but the required lists and the
  // income map are shown as [] when empty, which keeps "no entries" apart from "not known". The
  // weight 3500.0 is printed as 3500.
  const std::vector<std::string> expected_rows = {
      R"(["C1","2005-03-01","Male","FAM1","M1","F1",true,null,101,null,null,null,null,null,null,null,"1",)"
      R"("2012-01-31","U",null,null,[],null,3500,"2005","280",null,[],null,null,[]])",
      R"(["C2","2005-07-15","Female",null,"M1","F1",true,null,null,null,null,null,null,null,null,null,null,)"
      R"(null,"U",null,null,[],null,3100.5,"2005","275",null,[],null,null,[]])",
      R"(["F1","1975-05-05","Male","FAM1",null,null,false,null,147,null,null,null,null,null,null,null,null,)"
      R"(null,null,null,null,[],null,null,"1975",null,null,[],null,null,[]])",
      R"(["M1","1978-04-04","Female","FAM1",null,null,false,null,101,null,null,null,null,null,null,null,null,)"
      R"(null,null,"2020-06-01","I21",["I10"],"1",null,"1978",null,null,[],null,null,[]])",
  };
  EXPECT_EQ(rows, expected_rows) << out;
}

}  // namespace
