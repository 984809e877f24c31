// The built plenrow binary running `analyze severe-chronic-disease` and
// `analyze direct-scd-analysis` on small register directories and cohort
// files written by the tests: standard output, standard error, exit status
// and output files.
#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/serializer.h"
#include "parquet/writer.h"
#include "support/columns.h"

namespace {

namespace fs = std::filesystem;
using plenrow::testing::Cells;

// What a run left behind. The status is the exit code, or 128 plus the signal number when a signal
// ended the process.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, so a check for non-empty text covers a
// missing file as well. Binary mode keeps the bytes exact for comparison with the printed report.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes one Parquet file of text columns, where an empty optional is a null cell. The parent
// folder is created as needed, so writing a file is also how the tests bring a register directory
// into being. Cells with the same index form a row.
void write_table(const fs::path& path, const std::vector<std::pair<std::string, Cells<std::string>>>& columns) {
  fs::create_directories(path.parent_path());
  std::vector<std::pair<std::string, plenrow::columnar::ArrayPtr>> arrays;
  for (const auto& [name, cells] : columns) arrays.emplace_back(name, plenrow::testing::utf8(cells));
  auto written = plenrow::parquet::write_parquet_file(path.string(), plenrow::testing::batch(arrays));
  ASSERT_TRUE(written.has_value()) << written.error().chain_text();
}

// Admissions with the columns LPR_ADM requires; only RECNUM and PNR vary.
void write_admissions(const fs::path& path, const Cells<std::string>& recnums, const Cells<std::string>& pnrs) {
  // One date per record number, used for all three date columns; pnrs has to be as long as
  // recnums.
  const Cells<std::string> dates(recnums.size(), std::string("2010-05-01"));
  write_table(path, {{"RECNUM", recnums}, {"PNR", pnrs}, {"D_INDDTO", dates}, {"D_HENDTO", dates}, {"D_UDDTO", dates}});
}

// Elapsed times vary from run to run.
std::string without_times(const std::string& text) {
  // The newline is part of the pattern, so "in 1.23ms\n" turns into "in <t>\n" while a percentage
  // such as "33.33% of" is left alone. The units are alternatives rather than a character class
  // because "µ" takes more than one byte in UTF-8.
  static const std::regex time(R"([0-9]+\.[0-9]{2}(s|ms|µs|ns)\n)");
  return std::regex_replace(text, time, "<t>\n");
}

// Each test gets a new folder under /tmp. Registers go into its data subfolder; the cohort, the
// reports and the captured streams go beside it. Tests write their input first, then call run()
// and compare what it returns and what files exist.
class ScdAnalysesAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/plenrow-scd-analyses-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Kept as a string because it is joined into arguments and expected messages; it is absolute,
    // and the binary prints it that way.
    data_ = (dir_ / "data").string();
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // With `one_cpu` the binary may run on a single processor only, as on a
  // one-core machine; a run that hangs is ended after a minute.
  Outcome run(std::vector<std::string> args, bool one_cpu = false) {
    // The leading dot lets the test that lists this folder tell the captures from files the
    // command wrote.
    const fs::path out_file = dir_ / ".stdout";
    const fs::path err_file = dir_ / ".stderr";
    const pid_t pid = ::fork();
    // The child must leave through execve or _exit. Returning would run the rest of the test
    // program a second time.
    if (pid == 0) {
      // O_TRUNC matters because some tests run the binary several times in one folder; a shorter
      // output must not keep the end of the previous one.
      const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // 127 means the child could not be set up or the binary could not be started; 126, below,
      // means the processor limit could not be applied.
      if (out < 0 || err < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      // Both the processor mask and a pending alarm survive execve, so they apply to the binary
      // itself. A run still going after 60 seconds is killed by SIGALRM, signal 14, and shows up
      // as status 142.
      if (one_cpu) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        // Starts from the mask the test itself runs under, since processor 0 may be outside it.
        // With processors 4 and 5 allowed, the loop below stops at 4 and the binary is pinned
        // there.
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(126);
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(126);
        ::alarm(60);
      }
      // The pointers refer to the strings in args, which is taken by value and so is writable and
      // outlives the call. execve wants a mutable pointer type but does not change the strings,
      // hence the const_cast, and a null pointer has to close the list.
      std::vector<char*> argv{const_cast<char*>(PLENROW_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // This is the binary's entire environment, so variables set in the shell that runs the
      // tests, such as DATA_DIR, cannot change the result.
      char no_color[] = "NO_COLOR=1";
      char* envp[] = {no_color, nullptr};
      ::execve(PLENROW_BINARY, argv.data(), envp);
      ::_exit(127);
    }
    Outcome r;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // Exit code 1 stays 1, while an abort (signal 6) gives 134, so a crash cannot pass for an
    // ordinary failure.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // The captures are read after waitpid, when the child can no longer be writing to them.
    r.out = slurp(out_file);
    r.err = slurp(err_file);
    return r;
  }

  // Six admissions (the third without PNR) and eight diagnoses: three
  // patients, all with SCD; one record number that links only once trimmed,
  // one that links to nobody, one code that looks like diabetes but is not.
  void write_lpr() {
    const auto n = std::nullopt;
    using S = std::optional<std::string>;
    // Record numbers and PNRs pair up by position: R1 and R5 belong to 0101101234, R2 to
    // 0202105678, LPR4 to 0303 and R6 to 0404104444. R3 has no PNR, and no diagnosis refers to
    // LPR4, so 0303 is not among the patients counted.
    write_admissions(fs::path(data_) / "lpr_adm" / "2010.parquet",
                     {S("R1"), S("R2"), S("R3"), S("LPR4"), S("R5"), S("R6")},
                     {S("0101101234"), S("0202105678"), n, S("0303"), S("0101101234"), S("0404104444")});
    // R1 and R5 give the first patient DC509, DZ001 and DG401; " R2 " gives the second DE109; R6
    // gives the third DK509 and E109. That makes 6 linked diagnoses, 1 that matches nobody (R9)
    // and 1 with a null record number, which is in neither count. Changing a row here changes the
    // expected reports below.
    write_table(fs::path(data_) / "lpr_diag" / "2010.parquet",
                {{"RECNUM", {S("R1"), S("R1"), S(" R2 "), S("R9"), S("R5"), S("R6"), S("R6"), n}},
                 {"C_DIAG", {S("DC509"), S("DZ001"), S("DE109"), S("DG409"), S("DG401"), S("DK509"), S("E109"),
                             S("DZ001")}}});
  }

  // A birth cohort of two children (one of them with SCD codes) and a mother.
  std::string write_cohort() {
    // Both children carry PNRs that write_lpr() links to SCD codes: DC509 and DG401 for the first,
    // DE109 for the second. With those registers the report therefore says 2 of 2.
    plenrow::domain::IndividualMap people;
    for (const char* pnr : {"0101101234", "0202105678"}) {
      plenrow::domain::Individual child;
      child.pnr = pnr;
      child.birth_date = "2010-01-01";
      child.is_primary_subject = true;
      child.mother_pnr = "0909809999";
      people.emplace(pnr, child);
    }
    // The mother is not marked as a primary subject, and the report counts 2 children although the
    // file holds three persons.
    plenrow::domain::Individual mother;
    mother.pnr = "0909809999";
    people.emplace(mother.pnr, mother);
    const std::string path = (dir_ / "cohort.parquet").string();
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(plenrow::io::save_individuals_parquet(people, path).has_value());
    return path;
  }

  fs::path dir_;
  std::string data_;
};

// --- severe-chronic-disease ---

TEST_F(ScdAnalysesAcceptance, CohortMissingLprDirectoriesReportsLprDiagAlone) {
  // The data folder is empty here, so both LPR directories are missing. The error names lpr_diag
  // alone: the run ends at the first missing directory.
  const std::string cohort = write_cohort();
  const Outcome r = run({"-d", data_, "analyze", "severe-chronic-disease", "--cohort-file", cohort});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Analyzing Severe Chronic Diseases (SCD) in birth cohort\nLoading birth cohort from " + cohort +
                       "\n");
  EXPECT_NE(r.err.find("Error: LPR_DIAG directory not found at " + data_ +
                       "/lpr_diag. This is required for SCD analysis.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("LPR_ADM"), std::string::npos);
}

TEST_F(ScdAnalysesAcceptance, CohortFileIsReadBeforeAnyDirectoryIsTested) {
  // Both the cohort file and the LPR directories are missing, so whichever error appears tells
  // which check comes first.
  const std::string missing = (dir_ / "no-such-cohort.parquet").string();
  const Outcome r = run({"-d", data_, "analyze", "severe-chronic-disease", "--cohort-file", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Analyzing Severe Chronic Diseases (SCD) in birth cohort\nLoading birth cohort from " + missing +
                       "\n");
  EXPECT_NE(r.err.find("Error: "), std::string::npos);
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("LPR_DIAG"), std::string::npos);
}

TEST_F(ScdAnalysesAcceptance, CohortLprAdmMissing) {
  const std::string cohort = write_cohort();
  // An empty directory is enough to get past the lpr_diag check, which leaves lpr_adm as the first
  // thing missing.
  fs::create_directories(fs::path(data_) / "lpr_diag");
  const Outcome r = run({"-d", data_, "analyze", "severe-chronic-disease", "--cohort-file", cohort});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: LPR_ADM directory not found at " + data_ +
                       "/lpr_adm. This is required for proper PNR linking.\n"),
            std::string::npos)
      << r.err;
}

TEST_F(ScdAnalysesAcceptance, CohortReportPrintedAndSavedWithoutLpr3) {
  write_lpr();
  const std::string cohort = write_cohort();
  const std::string output = (dir_ / "scd_report.txt").string();
  {
    // The inner scope closes the stream, so the old text is on disk before the binary runs.
    std::ofstream old(output);
    old << "an earlier, longer report that must be replaced entirely\n";
  }
  const Outcome r =
      run({"-d", data_, "analyze", "severe-chronic-disease", "--cohort-file", cohort, "--output", output});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = slurp(output);
  EXPECT_TRUE(report.starts_with("=== Severe Chronic Disease (SCD) Analysis Results ===\n")) << report;
  EXPECT_NE(report.find("Total children analyzed: 2\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Children with SCD: 2 (100.0%)\n"), std::string::npos) << report;
  // The saved file is placed whole inside the expected output. This shows that file and printed
  // report are identical, and that nothing of the earlier file survived at its end. The absent
  // LPR3 directories lead to notes on standard output and do not stop the run.
  EXPECT_EQ(r.out, "Analyzing Severe Chronic Diseases (SCD) in birth cohort\n"
                   "Loading birth cohort from " + cohort + "\n"
                   "Note: LPR3_DIAGNOSER directory not found at " + data_ +
                       "/lpr3_diagnoser. Analysis will only use LPR diagnoses.\n"
                   "Note: LPR3_KONTAKTER directory not found at " + data_ +
                       "/lpr3_kontakter. Analysis will only use LPR diagnoses.\n"
                   "Applying SCD algorithm to birth cohort diagnoses...\n"
                   "\n" + report + "\n"
                   "Saving results to " + output + "\n"
                   "Results saved successfully\n");
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
}

// Files are read and written at the names exactly as given; what is printed
// shows bytes that are not UTF-8 as U+FFFD.
TEST_F(ScdAnalysesAcceptance, CohortPathsThatAreNotUtf8AreShownAsReplacementCharacters) {
  write_lpr();
  const std::string cohort = (dir_ / "co\xffhort.parquet").string();
  // write_cohort() uses a fixed name, so the file is renamed afterwards to one with a byte that is
  // not UTF-8.
  fs::rename(write_cohort(), cohort);
  const std::string output = (dir_ / "re\xffsults.txt").string();
  const Outcome r =
      run({"-d", data_, "analyze", "severe-chronic-disease", "--cohort-file", cohort, "--output", output});
  ASSERT_EQ(r.status, 0) << r.err;
  // Reads the report back under the raw name, which shows that the replacement is confined to what
  // is printed.
  EXPECT_FALSE(slurp(output).empty());
  const std::string shown = dir_.string() + "/";
  EXPECT_TRUE(r.out.starts_with("Analyzing Severe Chronic Diseases (SCD) in birth cohort\n"
                                "Loading birth cohort from " + shown + "co\xef\xbf\xbdhort.parquet\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("Saving results to " + shown + "re\xef\xbf\xbdsults.txt\nResults saved successfully\n"))
      << r.out;
}

TEST_F(ScdAnalysesAcceptance, CohortWithoutOutputWritesNoFile) {
  write_lpr();
  const std::string cohort = write_cohort();
  const Outcome r = run({"-d", data_, "analyze", "severe-chronic-disease", "--cohort-file", cohort});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Saving results"), std::string::npos);
  // The empty braces stand for the end iterator, so this collects the folder's direct entries.
  std::vector<fs::path> entries(fs::directory_iterator(dir_), {});
  // What may be there is the two dot-named captures, the data folder and the cohort file; anything
  // else was written by the command.
  for (const auto& e : entries) EXPECT_TRUE(e.filename().string().starts_with(".") || e.filename() == "data" ||
                                            e.filename() == "cohort.parquet") << e;
}

// --- direct-scd-analysis ---

const char* kDirectReport =
    "=== Direct LPR Diagnosis SCD Analysis ===\n"
    "Loading LPR admission records from {data}/lpr_adm\n"
    "Loaded 6 LPR admission records in <t>\n"
    "Sample admission records:\n"
    "  Record 1: RECNUM=R1, PNR=010110...\n"
    "  Record 2: RECNUM=R2, PNR=020210...\n"
    "  Record 3: RECNUM=LPR4, PNR=0303...\n"
    "  Record 4: RECNUM=R5, PNR=010110...\n"
    "RECNUM formats in admission records:\n"
    "  mixed_2: 4 records\n"
    "  LPR+1_digits: 1 records\n"
    "Loading LPR diagnosis records from {data}/lpr_diag\n"
    "Loaded 8 LPR diagnosis records in <t>\n"
    "Sample diagnosis records:\n"
    "  Record 1: RECNUM=R1, C_DIAG=DC509\n"
    "  Record 2: RECNUM=R1, C_DIAG=DZ001\n"
    "  Record 3: RECNUM= R2 , C_DIAG=DE109\n"
    "  Record 4: RECNUM=R9, C_DIAG=DG409\n"
    "  Record 5: RECNUM=R5, C_DIAG=DG401\n"
    "RECNUM formats in diagnosis records:\n"
    "  mixed_2: 6 records\n"
    "  mixed_4: 1 records\n"
    "Creating RECNUM to PNR mapping...\n"
    "Created mapping for 14 RECNUM to PNR relations in <t>\n"
    "\n"
    "Testing RECNUM matching between admission and diagnosis records:\n"
    "  Sample 1: RECNUM='R1', Direct match: true, Variant match: true\n"
    "  Sample 2: RECNUM='R1', Direct match: true, Variant match: true\n"
    "  Sample 3: RECNUM=' R2 ', Direct match: false, Variant match: true\n"
    "    ✅ Matched via variant: 'R2'\n"
    "  Sample 4: RECNUM='R9', Direct match: false, Variant match: false\n"
    "  Sample 5: RECNUM='R5', Direct match: true, Variant match: true\n"
    "Creating direct mapping from diagnoses to PNRs...\n"
    "Mapped diagnoses to 3 unique PNRs in <t>\n"
    "\n"
    "Sample PNRs with diagnoses:\n"
    "  PNR 010110... has 3 diagnoses:\n"
    "    Diagnosis 1: DC509 - ✅ SCD: Some(\"Malignant neoplasms\")\n"
    "    Diagnosis 2: DZ001 - ❌ Not SCD\n"
    "    Diagnosis 3: DG401 - ✅ SCD: Some(\"Epilepsy\")\n"
    "  PNR 040410... has 2 diagnoses:\n"
    "    Diagnosis 1: DK509 - ✅ SCD: Some(\"Crohn disease and ulcerative colitis\")\n"
    "    Diagnosis 2: E109 - ❌ Not SCD\n"
    "  PNR 020210... has 1 diagnoses:\n"
    "    Diagnosis 1: DE109 - ✅ SCD: Some(\"Insulin-dependent diabetes mellitus\")\n"
    "\n"
    "Applying SCD algorithm to all patients (using parallel processing)...\n"
    "SCD analysis completed in <t>\n"
    "Sample patients with SCD conditions:\n"
    "{samples}"
    "\n"
    "=== SCD Analysis Results ===\n"
    "Total patients analyzed: 3\n"
    "Patients with SCD: 3 (100.00%)\n"
    "\n"
    "SCD Categories by Frequency:\n"
    "  - Crohn disease and ulcerative colitis: 1 patients (33.33% of all patients)\n"
    "  - Epilepsy: 1 patients (33.33% of all patients)\n"
    "  - Insulin-dependent diabetes mellitus: 1 patients (33.33% of all patients)\n"
    "  - Malignant neoplasms: 1 patients (33.33% of all patients)\n"
    "\n"
    "Searching for potential missed SCD codes...\n"
    "Analyzing 6 unique diagnosis codes...\n"
    "Found 1 diagnostic codes that may be missed SCD cases:\n"
    "  1. E109 (matches pattern: E10, category: Diabetes type 1)\n"
    "     Extracted as diag3='109', diag4='109'\n"
    "Completed missed code analysis in <t>\n"
    "\n"
    "Direct LPR diagnosis analysis complete! Total runtime: <t>\n";

// The report with the data directory filled in and the sample-patient block
// left empty: that block follows the diagnosis map's order, which is not
// fixed, so the patients' blocks are taken out and checked as a set.
std::string expected_direct_report(const std::string& data) {
  // Turns the template above into the text that must remain once times are masked and the patient
  // blocks cut out.
  std::string text = kDirectReport;
  // Replaces one placeholder per pass and ends when none is left. This relies on the data path not
  // containing "{data}" itself.
  for (std::string key = "{data}"; text.find(key) != std::string::npos;)
    text.replace(text.find(key), key.size(), data);
  // 9 is the length of "{samples}".
  text.erase(text.find("{samples}"), 9);
  return text;
}

// Cuts the patient blocks out of the report and returns them, changing the caller's string. The
// end marker begins with the newline of the blank line before the results heading, so that blank
// line stays, as in the template. If either marker is missing, the report is left alone and the
// result is empty, which fails the caller's checks.
std::string take_samples(std::string& report) {
  const std::string head = "Sample patients with SCD conditions:\n";
  const std::size_t begin = report.find(head);
  const std::size_t end = report.find("\n=== SCD Analysis Results ===");
  if (begin == std::string::npos || end == std::string::npos) return {};
  std::string samples = report.substr(begin + head.size(), end - begin - head.size());
  report.erase(begin + head.size(), end - begin - head.size());
  return samples;
}

// Which patient gets which number is not fixed, so the numbers are masked before each block is
// looked for. Within a block the order of categories and codes is fixed and is checked as it
// stands.
void expect_patient_samples(const std::string& samples) {
  static const std::regex numbered("  Patient [1-3]: ");
  const std::string plain = std::regex_replace(samples, numbered, "  Patient #: ");
  for (const char* block : {"  Patient #: PNR 010110...\n"
                            "    Categories: [\"Epilepsy\", \"Malignant neoplasms\"]\n"
                            "    Matched codes: [\"DC509\", \"DG401\"]\n",
                            "  Patient #: PNR 020210...\n"
                            "    Categories: [\"Insulin-dependent diabetes mellitus\"]\n"
                            "    Matched codes: [\"DE109\"]\n",
                            "  Patient #: PNR 040410...\n"
                            "    Categories: [\"Crohn disease and ulcerative colitis\"]\n"
                            "    Matched codes: [\"DK509\"]\n"}) {
    EXPECT_NE(plain.find(block), std::string::npos) << samples;
  }
  // Looks at the unmasked text again: the numbers 1, 2 and 3 must all be used, whoever holds them.
  for (const char* n : {"  Patient 1: ", "  Patient 2: ", "  Patient 3: "})
    EXPECT_NE(samples.find(n), std::string::npos) << samples;
}

TEST_F(ScdAnalysesAcceptance, DirectReportPrintedAndSavedAsPrinted) {
  write_lpr();
  const std::string output = (dir_ / "direct.txt").string();
  {
    std::ofstream old(output);
    // Text from an earlier run that must be gone afterwards; the comparison of the file with the
    // printed report would reveal it.
    old << "SCD Analysis Complete";
  }
  const Outcome r = run({"-d", data_, "analyze", "direct-scd-analysis", "--output", output});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string heading = "Directly analyzing LPR diagnoses for Severe Chronic Diseases (SCD)\n";
  const std::string closing = "Saving results to " + output + "\nResults saved successfully\n";
  // These two checks have to be fatal. The cut below subtracts both lengths from the output size,
  // and that unsigned subtraction would wrap on an output shorter than the two together.
  ASSERT_TRUE(r.out.starts_with(heading)) << r.out;
  ASSERT_TRUE(r.out.ends_with(closing)) << r.out;
  const std::string printed = r.out.substr(heading.size(), r.out.size() - heading.size() - closing.size());
  // The file holds exactly the report the analysis printed.
  EXPECT_EQ(slurp(output), printed);

  // Times are masked after the file comparison, because file and screen must agree on them to the
  // digit.
  std::string report = without_times(printed);
  // Has to come before the comparison with expected_direct_report(), whose sample block is empty.
  const std::string samples = take_samples(report);
  expect_patient_samples(samples);
  // In the expected text every category stands at 33.33%, one patient out of three. There are four
  // categories because the first patient counts under both epilepsy and malignant neoplasms.
  EXPECT_EQ(report, expected_direct_report(data_));
  // The 6 and the 1 follow from write_lpr(): R1 twice, " R2 ", R5 and R6 twice are linked, R9 is
  // not, and the diagnosis with a null record number appears in neither figure.
  EXPECT_NE(r.err.find("Mapped 6 diagnosis codes to PNRs (couldn't match 1 diagnosis records)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
}

TEST_F(ScdAnalysesAcceptance, DirectWithoutAdmissionsFailsAfterTheTitleAndWritesNothing) {
  const std::string output = (dir_ / "direct.txt").string();
  const Outcome r = run({"-d", data_, "analyze", "direct-scd-analysis", "--output", output});
  EXPECT_EQ(r.status, 1);
  // Both heading lines are printed before the admission directory is looked for, so they appear
  // even though the run fails.
  EXPECT_EQ(r.out,
            "Directly analyzing LPR diagnoses for Severe Chronic Diseases (SCD)\n"
            "=== Direct LPR Diagnosis SCD Analysis ===\n");
  EXPECT_EQ(r.err, "Error: LPR_ADM directory not found at " + data_ + "/lpr_adm\n");
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(ScdAnalysesAcceptance, DirectWithoutDiagnosesNamesTheDiagnosisPath) {
  // An empty lpr_adm passes the first check and lets the second one fail.
  fs::create_directories(fs::path(data_) / "lpr_adm");
  const Outcome r = run({"-d", data_, "analyze", "direct-scd-analysis"});
  EXPECT_EQ(r.status, 1);
  // Standard error is compared whole. An empty lpr_adm brings a warning once it is read, as the
  // test below shows, so its absence here means both directories are checked before the admissions
  // are read.
  EXPECT_EQ(r.err, "Error: LPR_DIAG directory not found at " + data_ + "/lpr_diag\n");
}

// Directories that exist but hold no files are not an error: the run ends with status 0, and the
// share of patients is 0.00% although there are none to divide by.
TEST_F(ScdAnalysesAcceptance, DirectOnEmptyRegistersReportsZeroes) {
  fs::create_directories(fs::path(data_) / "lpr_adm");
  fs::create_directories(fs::path(data_) / "lpr_diag");
  const Outcome r = run({"-d", data_, "analyze", "direct-scd-analysis"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = without_times(r.out);
  // Several of these pieces span neighbouring lines on purpose: a heading directly followed by the
  // next section shows that nothing was listed under it.
  for (const char* line : {"Loaded 0 LPR admission records in <t>\n", "Mapped diagnoses to 0 unique PNRs in <t>\n",
                           "\nSample PNRs with diagnoses:\n\nApplying SCD algorithm",
                           "Sample patients with SCD conditions:\n\n=== SCD Analysis Results ===\n",
                           "Total patients analyzed: 0\nPatients with SCD: 0 (0.00%)\n\nSCD Categories by Frequency:\n\n",
                           "Analyzing 0 unique diagnosis codes...\nNo potential missed SCD codes identified.\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
  }
  EXPECT_TRUE(out.ends_with("\nDirect LPR diagnosis analysis complete! Total runtime: <t>\n")) << out;
  // The empty directory is still mentioned, as a log message on standard error.
  EXPECT_NE(r.err.find("No parquet files found in directory: " + data_ + "/lpr_adm"), std::string::npos) << r.err;
}

TEST_F(ScdAnalysesAcceptance, DirectRegisterFailuresNameTheStep) {
  // make fills the data folder it is given, and in_error lists pieces that must all occur in
  // standard error, with {data} standing for that folder.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> in_error;
  };
  const std::vector<Case> cases = {
      {"admissions without a required column",
       [](const fs::path& d) {
         write_table(d / "lpr_adm" / "2010.parquet", {{"RECNUM", {"R1"}}, {"PNR", {"P1"}}});
         // Needed so that the run gets past the directory check and fails on the admissions, which
         // lack the three date columns.
         fs::create_directories(d / "lpr_diag");
       },
       {"Error: Failed to deserialize LPR admission records\n",
        "Failed to deserialize records from {data}/lpr_adm/2010.parquet\n", "Failed to deserialize record batch 0"}},
      {"a diagnosis file that is no Parquet file",
       [](const fs::path& d) {
         write_admissions(d / "lpr_adm" / "2010.parquet", {"R1"}, {"P1"});
         // An output stream does not create folders, so the directory has to exist before the file
         // is opened.
         fs::create_directories(d / "lpr_diag");
         // The unnamed stream is closed at the end of the statement, so the content is on disk
         // when the binary starts.
         std::ofstream(d / "lpr_diag" / "2010.parquet") << "not parquet";
       },
       {"Error: Failed to load LPR diagnosis records from {data}/lpr_diag\n",
        "Error processing file {data}/lpr_diag/2010.parquet"}},
  };
  for (const auto& c : cases) {
    // Removes what the previous case wrote; make creates the folder again through its first file.
    fs::remove_all(data_);
    c.make(data_);
    const Outcome r = run({"-d", data_, "analyze", "direct-scd-analysis"});
    EXPECT_EQ(r.status, 1) << c.name;
    // Copied by value so the placeholder can be filled in. At most one {data} stands in a piece,
    // and the piece about record batch 0 has none.
    for (std::string expected : c.in_error) {
      if (auto at = expected.find("{data}"); at != std::string::npos) expected.replace(at, 6, data_);
      EXPECT_NE(r.err.find(expected), std::string::npos) << c.name << "\n" << r.err;
    }
    // Both cases must stop while the registers are still being loaded, before the linking step
    // announces itself.
    EXPECT_EQ(r.out.find("Creating RECNUM to PNR mapping"), std::string::npos) << c.name;
  }
}

// The direct analysis and the study cohort read the same unreadable admission
// file with one chain of causes, the directory read's.
TEST_F(ScdAnalysesAcceptance, UnreadableAdmissionFileGivesTheStudyCohortsChain) {
  // 2010 is readable and 2011 is not, so this also shows that one bad file fails the whole load
  // instead of being passed over.
  write_admissions(fs::path(data_) / "lpr_adm" / "2010.parquet", {"R1"}, {"P1"});
  std::ofstream(fs::path(data_) / "lpr_adm" / "2011.parquet") << "not a parquet file";
  write_table(fs::path(data_) / "lpr_diag" / "2010.parquet", {{"RECNUM", {"R1"}}, {"C_DIAG", {"DE109"}}});
  const std::string file = data_ + "/lpr_adm/2011.parquet";
  // This message stands twice in the expected chain, as two successive levels report it in the
  // same words.
  const std::string read = "Failed to read parquet file: " + file;
  const std::string reason = file + ": not a Parquet file (magic bytes missing)";

  const Outcome direct = run({"-d", data_, "analyze", "direct-scd-analysis"});
  EXPECT_EQ(direct.status, 1);
  EXPECT_TRUE(direct.err.ends_with("Error: Failed to load LPR admission records from " + data_ +
                                   "/lpr_adm\n\nCaused by:\n    0: Error processing file " + file + "\n    1: " +
                                   read + "\n    2: " + read + "\n    3: " + reason + "\n"))
      << direct.err;

  // The study cohort has no headline of its own here. The "Error processing file" text that is
  // cause 0 in the direct analysis is its headline, and the remaining causes move up by one
  // number.
  const Outcome study = run({"-d", data_, "study-cohort"});
  EXPECT_EQ(study.status, 1);
  EXPECT_TRUE(study.err.ends_with("Error: Error processing file " + file + "\n\nCaused by:\n    0: " + read +
                                  "\n    1: " + read + "\n    2: " + reason + "\n"))
      << study.err;
}

// A file whose rows all lack a column the linkage relies on is named once,
// with its rows; the analysis goes on without them.
TEST_F(ScdAnalysesAcceptance, DirectFilesWithoutAKeyAreNamed) {
  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string warning;  // {data} stands for the data directory
  };
  // Column names are matched with their case, so "c_diag" counts as missing. A missing PNR column
  // costs only the file's rows, whereas the admissions file without date columns in the test above
  // fails the run.
  const std::vector<Case> cases = {
      {"diagnoses without codes",
       [](const fs::path& d) {
         write_table(d / "lpr_diag" / "2011.parquet", {{"RECNUM", {S("R1"), S("R1")}}, {"c_diag", {S("DE109"), S("DE109")}}});
       },
       "Left out 2 rows of {data}/lpr_diag/2011.parquet: column C_DIAG not found"},
      {"diagnoses with only null record numbers",
       [](const fs::path& d) {
         write_table(d / "lpr_diag" / "2011.parquet", {{"RECNUM", {S(), S()}}, {"C_DIAG", {S("DE109"), S("DE109")}}});
       },
       "Left out 2 rows of {data}/lpr_diag/2011.parquet: column RECNUM holds only nulls"},
      {"admissions without PNR",
       [](const fs::path& d) {
         const Cells<std::string> dates(1, std::string("2010-05-01"));
         write_table(d / "lpr_adm" / "2011.parquet",
                     {{"RECNUM", {S("R9")}}, {"D_INDDTO", dates}, {"D_HENDTO", dates}, {"D_UDDTO", dates}});
       },
       "Left out 1 rows of {data}/lpr_adm/2011.parquet: column PNR not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    // Every case starts from one good admission and one good diagnosis in 2010, so the run can
    // succeed and the warning can come only from the 2011 file.
    write_admissions(fs::path(data_) / "lpr_adm" / "2010.parquet", {"R1"}, {"P1"});
    write_table(fs::path(data_) / "lpr_diag" / "2010.parquet", {{"RECNUM", {"R1"}}, {"C_DIAG", {"DE109"}}});
    c.make(data_);
    const Outcome r = run({"-d", data_, "analyze", "direct-scd-analysis"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string warning = c.warning;
    warning.replace(warning.find("{data}"), 6, data_);
    // The trailing newline makes this a match to the end of the log line, so extra text after the
    // reason would fail.
    EXPECT_NE(r.err.find("WARN  plenrow::io::reader] " + warning + "\n"), std::string::npos) << r.err;
    // First and last occurrence being the same means there is exactly one such warning; the check
    // above has already shown that there is at least one.
    EXPECT_EQ(r.err.find("Left out"), r.err.rfind("Left out")) << r.err;
  }
}

TEST_F(ScdAnalysesAcceptance, BothAnalysesFinishOnASingleProcessor) {
  // One processor gives the worker pool no worker thread of its own.
  write_lpr();
  const std::string cohort = write_cohort();
  // The counts checked in both runs are the same as without the processor limit: 3 patients here
  // and 2 children below.
  const Outcome direct = run({"-d", data_, "analyze", "direct-scd-analysis"}, true);
  EXPECT_EQ(direct.status, 0) << direct.err;
  EXPECT_NE(direct.out.find("Patients with SCD: 3 (100.00%)\n"), std::string::npos) << direct.out;
  const Outcome in_cohort = run({"-d", data_, "analyze", "severe-chronic-disease", "--cohort-file", cohort}, true);
  EXPECT_EQ(in_cohort.status, 0) << in_cohort.err;
  EXPECT_NE(in_cohort.out.find("Children with SCD: 2 (100.0%)\n"), std::string::npos) << in_cohort.out;
}

// A save that fails ends the run naming the file and the system's reason;
// "Saving results to" is printed only for a file that was written.
TEST_F(ScdAnalysesAcceptance, FailedSaveNamesTheFileAndPrintsNoSavingLine) {
  write_lpr();
  const std::string cohort = write_cohort();
  // The parent folder is never created, so opening the output file fails after the analysis itself
  // has succeeded.
  const std::string output = (dir_ / "missing-folder" / "results.txt").string();
  const std::vector<std::vector<std::string>> commands = {
      {"analyze", "direct-scd-analysis"},
      {"analyze", "severe-chronic-disease", "--cohort-file", cohort},
  };
  // Taken by value because the shared options are inserted into the list.
  for (std::vector<std::string> args : commands) {
    // Has to be read before the insertion below, which shifts the subcommand from index 1 to index
    // 3.
    SCOPED_TRACE(args[1]);
    args.insert(args.begin(), {"-d", data_});
    args.insert(args.end(), {"--output", output});
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Saving results to"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Results saved successfully"), std::string::npos) << r.out;
    // Error 2 is ENOENT, the system's answer when the folder of the output path does not exist.
    EXPECT_TRUE(r.err.ends_with("Error: Failed to write " + output +
                                "\n\nCaused by:\n    No such file or directory (os error 2)\n"))
        << r.err;
    // The command must not create the missing folder on its own.
    EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
  }
}

}  // namespace
