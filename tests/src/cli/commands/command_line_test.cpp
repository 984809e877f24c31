/*
 * Runs parse_command_line on argument lists and checks what comes back: a filled Cli record, or a
 * ParseExit with a status and a text. Most tests are tables walked by a loop that parses one row
 * and compares the outcome, with the joined arguments as trace so that a failure names its row.
 * Accepted rows carry a callback for typed checks, while refused and help rows carry fragments, so
 * the wording around those fragments may change freely. The parser also reads DATA_DIR from the
 * process environment, which the fixture therefore clears around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cli/commands/definition.h"

namespace plenrow::cli::commands {
namespace {

using Args = std::vector<std::string>;
using Path = std::filesystem::path;

class CommandLineTest : public ::testing::Test {
 protected:
  // A DATA_DIR inherited from the shell would fill data_dir and fail the rows that expect it to
  // have no value.
  void SetUp() override { ::unsetenv("DATA_DIR"); }
  // The environment test leaves the variable set to an empty string after its last row; the
  // environment belongs to the process, so later tests would see it.
  void TearDown() override { ::unsetenv("DATA_DIR"); }
};

// The list starts with the first real argument, not with the program name: an empty list stands
// for a bare call of the program.
ParseOutcome parse(const Args& args) { return parse_command_line(args); }

// Builds the trace label only. Nothing is quoted, so `age > 18` looks like three arguments, and an
// empty argument shows up as two blanks in a row: `--data-dir  register bef`.
std::string joined(const Args& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Gives null when the record holds another command. The pointer leads into the passed Cli and is
// valid only as long as that record lives.
template <class T>
const T* command_of(const Cli& cli) {
  return std::get_if<T>(&cli.command);
}

// One command line that must parse, with the checks on its result.
struct AcceptedCase {
  Args args;
  // Returns void because the ASSERT macros need that. A failed ASSERT leaves just the callback, so
  // the loop still goes on to the next row.
  std::function<void(const Cli&)> check;
};

TEST_F(CommandLineTest, AcceptedCommandLinesFillTheRecords) {
  const AcceptedCase cases[] = {
      {{"register", "bef"},
       [](const Cli& cli) {
         // Without the option and without DATA_DIR there is no value at all, not a default path.
         EXPECT_FALSE(cli.data_dir);
         // The default level equals the one that a later row sets with `--log-level info`; the
         // `debug` row is what proves that the option is read.
         EXPECT_EQ(cli.log_level, LogLevel::Info);
         EXPECT_FALSE(cli.verbose);
         auto* c = command_of<RegisterCommand>(cli);
         ASSERT_TRUE(c);
         EXPECT_EQ(c->register_type, RegisterType::Bef);
         EXPECT_EQ(c->output, OutputFormat::Summary);
       }},
      {{"register", "lpr-diag", "-o", "detailed"},
       [](const Cli& cli) {
         auto* c = command_of<RegisterCommand>(cli);
         ASSERT_TRUE(c);
         EXPECT_EQ(c->register_type, RegisterType::LprDiag);
         EXPECT_EQ(c->output, OutputFormat::Detailed);
       }},
      {{"--log-level", "info", "register", "bef"}, [](const Cli& cli) { EXPECT_EQ(cli.log_level, LogLevel::Info); }},
      {{"-l", "debug", "register", "bef"}, [](const Cli& cli) { EXPECT_EQ(cli.log_level, LogLevel::Debug); }},
      // Global options written after the command and its arguments.
      {{"register", "bef", "--output", "sample", "--log-level", "trace", "-v", "-d", "/after"},
       [](const Cli& cli) {
         EXPECT_EQ(cli.log_level, LogLevel::Trace);
         EXPECT_TRUE(cli.verbose);
         // `-d` stands behind the command's own arguments here, yet the value lands in the root
         // record and not in the command.
         EXPECT_EQ(cli.data_dir, Path("/after"));
         EXPECT_EQ(command_of<RegisterCommand>(cli)->output, OutputFormat::Sample);
       }},
      {{"--verbose", "--data-dir", "/before", "register", "bef"},
       [](const Cli& cli) {
         EXPECT_TRUE(cli.verbose);
         EXPECT_EQ(cli.data_dir, Path("/before"));
       }},
      {{"join"},
       [](const Cli& cli) {
         auto* c = command_of<JoinCommand>(cli);
         ASSERT_TRUE(c);
         // A bare `join` is accepted with an empty list, unlike a bare `register`, which is
         // refused for its missing type.
         EXPECT_TRUE(c->register_types.empty());
         EXPECT_EQ(c->output, OutputFormat::Summary);
         EXPECT_FALSE(c->filter);
       }},
      {{"join", "bef", "vnds", "-l", "warn", "ind", "bef", "-f", "age > 18", "-o", "json"},
       [](const Cli& cli) {
         auto* c = command_of<JoinCommand>(cli);
         ASSERT_TRUE(c);
         // The types are gathered on both sides of `-l warn`, in the order written, and duplicates
         // stay: `bef vnds` and `ind bef` give four entries, with Bef first and last.
         EXPECT_EQ(c->register_types, (std::vector<RegisterType>{RegisterType::Bef, RegisterType::Vnds,
                                                                 RegisterType::Ind, RegisterType::Bef}));
         EXPECT_EQ(cli.log_level, LogLevel::Warn);
         // The filter is one argument that contains blanks, and it is stored as text without being
         // split.
         EXPECT_EQ(c->filter, "age > 18");
         EXPECT_EQ(c->output, OutputFormat::Json);
       }},
      {{"birth-cohort"},
       [](const Cli& cli) {
         auto* c = command_of<BirthCohortCommand>(cli);
         ASSERT_TRUE(c);
         EXPECT_EQ(c->start_year, 2000u);
         EXPECT_EQ(c->end_year, 2018u);
         EXPECT_EQ(c->output, Path("danish_birth_cohort.parquet"));
         // Already true without the flag, so `--include-family` in the next row is accepted but
         // changes nothing.
         EXPECT_TRUE(c->include_family);
         EXPECT_FALSE(c->analyze_scd);
         // No default path here, in contrast to study-cohort, whose scd_output is filled even when
         // the option is absent.
         EXPECT_FALSE(c->scd_output);
       }},
      {{"birth-cohort", "--start-year", "4294967295", "--end-year", "+7", "--include-family", "--analyze-scd",
        "--scd-output", "scd.txt", "-o", "out.parquet"},
       [](const Cli& cli) {
         auto* c = command_of<BirthCohortCommand>(cli);
         ASSERT_TRUE(c);
         // 4294967295 is 2^32 - 1, the largest value a 32-bit unsigned year can hold. The refused
         // table tries 4294967296, one more, so the two rows fix the limit from both sides.
         EXPECT_EQ(c->start_year, 4294967295u);
         // One leading plus sign is allowed: `+7` gives 7. No lower bound for a plausible year is
         // applied, nor is the end year compared with the start year, which is far larger in this
         // row.
         EXPECT_EQ(c->end_year, 7u);
         EXPECT_TRUE(c->include_family);
         EXPECT_TRUE(c->analyze_scd);
         EXPECT_EQ(c->scd_output, Path("scd.txt"));
         EXPECT_EQ(c->output, Path("out.parquet"));
       }},
      {{"study-cohort"},
       [](const Cli& cli) {
         auto* c = command_of<StudyCohortCommand>(cli);
         ASSERT_TRUE(c);
         // The default start year differs from birth-cohort, which begins at 2000, although both
         // end at 2018.
         EXPECT_EQ(c->start_year, 1995u);
         EXPECT_EQ(c->end_year, 2018u);
         EXPECT_EQ(c->max_scd_age, 5u);
         EXPECT_EQ(c->output, Path("study_cohort.parquet"));
         EXPECT_EQ(c->scd_output, Path("scd_analysis_results.txt"));
         EXPECT_EQ(c->summary_output, Path("case_control_summary.txt"));
         EXPECT_FALSE(c->include_extended_family);
         EXPECT_EQ(c->min_followup_years, 6u);
         EXPECT_FALSE(c->perform_case_control_matching);
         // The tolerances are signed and the ratio is unsigned, hence the plain literals here and
         // the `u` suffix below. The next row uses the extremes of both types.
         EXPECT_EQ(c->case_control_child_tolerance, 30);
         EXPECT_EQ(c->case_control_parent_tolerance, 365);
         EXPECT_EQ(c->case_control_ratio, 4u);
         EXPECT_EQ(c->case_control_output, Path("case_control_matching_results.txt"));
       }},
      {{"study-cohort", "--case-control-child-tolerance", "-9223372036854775808", "--case-control-parent-tolerance",
        "0", "--case-control-ratio", "18446744073709551615", "--perform-case-control-matching",
        "--include-extended-family"},
       [](const Cli& cli) {
         auto* c = command_of<StudyCohortCommand>(cli);
         ASSERT_TRUE(c);
         // The value starts with a dash but must be read as the option's value, not as another
         // option. Its magnitude, 9223372036854775808, does not fit a signed 64-bit integer, so a
         // parser that read the digits first and negated afterwards would fail here. INT64_MIN is
         // used because C++ has no signed literal for that magnitude.
         EXPECT_EQ(c->case_control_child_tolerance, INT64_MIN);
         EXPECT_EQ(c->case_control_parent_tolerance, 0);
         // 18446744073709551615 is 2^64 - 1. Passing such a number through a signed or floating
         // type would lose it.
         EXPECT_EQ(c->case_control_ratio, UINT64_MAX);
         EXPECT_TRUE(c->perform_case_control_matching);
         EXPECT_TRUE(c->include_extended_family);
       }},
      {{"case-control", "-c", "cohort.parquet"},
       [](const Cli& cli) {
         auto* c = command_of<CaseControlCommand>(cli);
         ASSERT_TRUE(c);
         EXPECT_EQ(c->cohort_file, Path("cohort.parquet"));
         EXPECT_EQ(c->child_birth_tolerance_days, 30);
         EXPECT_EQ(c->parent_birth_tolerance_days, 365);
         // True by default, so the flag in the next case-control row confirms the value and does
         // not switch it.
         EXPECT_TRUE(c->require_family_arrangement_match);
         EXPECT_EQ(c->target_control_ratio, 4u);
         EXPECT_EQ(c->max_control_ratio, 8u);
         EXPECT_EQ(c->output, Path("matched_case_control.parquet"));
         EXPECT_EQ(c->quality_report, Path("matching_quality_report.txt"));
         EXPECT_EQ(c->baseline_output, Path("baseline_characteristics.txt"));
       }},
      {{"case-control", "--cohort-file", "c", "--child-birth-tolerance-days", "-5",
        "--require-family-arrangement-match"},
       [](const Cli& cli) {
         auto* c = command_of<CaseControlCommand>(cli);
         ASSERT_TRUE(c);
         // A negative day count passes the parser, which limits tolerances by the integer type and
         // not by meaning.
         EXPECT_EQ(c->child_birth_tolerance_days, -5);
         EXPECT_TRUE(c->require_family_arrangement_match);
       }},
      {{"analyze", "custom", "--script", "s.txt"},
       [](const Cli& cli) {
         auto* c = command_of<AnalyzeCommand>(cli);
         ASSERT_TRUE(c);
         // `analyze` nests a second variant: the command is picked first, then the analysis inside
         // it. Both pointers lead into the same Cli record.
         auto* a = std::get_if<AnalyzeCommand::Custom>(&c->analysis);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->script, Path("s.txt"));
         // Left out, the output of a custom analysis has no value; there is no default file name.
         EXPECT_FALSE(a->output);
       }},
      {{"analyze", "severe-chronic-disease", "-c", "cohort", "-o", "report.txt"},
       [](const Cli& cli) {
         auto* a = std::get_if<AnalyzeCommand::SevereChronicDisease>(&command_of<AnalyzeCommand>(cli)->analysis);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->cohort_file, Path("cohort"));
         EXPECT_EQ(a->output, Path("report.txt"));
       }},
      {{"analyze", "family-changes"},
       [](const Cli& cli) {
         EXPECT_TRUE(std::holds_alternative<AnalyzeCommand::FamilyChanges>(command_of<AnalyzeCommand>(cli)->analysis));
       }},
      {{"analyze", "education-income", "-o", "x"},
       [](const Cli& cli) {
         auto* a = std::get_if<AnalyzeCommand::EducationIncome>(&command_of<AnalyzeCommand>(cli)->analysis);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->output, Path("x"));
       }},
      {{"analyze", "direct-scd-analysis", "-l", "error"},
       [](const Cli& cli) {
         EXPECT_TRUE(
             std::holds_alternative<AnalyzeCommand::DirectScdAnalysis>(command_of<AnalyzeCommand>(cli)->analysis));
         // A global option is still recognised two levels down, after the nested subcommand, and
         // it sets the root record.
         EXPECT_EQ(cli.log_level, LogLevel::Error);
       }},
      {{"domain-models"}, [](const Cli& cli) { EXPECT_FALSE(command_of<DomainModelsCommand>(cli)->output); }},
      {{"domain-models", "--output", "dm.txt"},
       [](const Cli& cli) { EXPECT_EQ(command_of<DomainModelsCommand>(cli)->output, Path("dm.txt")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto outcome = parse(c.args);
    // A refused row is reported with its text and skipped, so one bad row does not hide the ones
    // after it.
    if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
      ADD_FAILURE() << "refused with status " << exit->status << ":\n" << exit->text;
      continue;
    }
    // std::get throws when the variant holds another alternative; the `continue` above keeps a
    // refusal from getting here.
    c.check(std::get<Cli>(outcome));
  }
}

// Both texts are searched as substrings. A usage of `Usage: plenrow` therefore also matches
// `Usage: plenrow register`, and such rows leave open which command's usage line is shown.
struct RefusedCase {
  Args args;
  std::string message;  // part of the error text
  std::string usage;    // the usage line shown with it
};

// The usage line follows the command that was named, even when the error lies in a global option
// before it: `--log-level INFO register bef` ends with the usage of register. Only when no valid
// command is found does the root line appear with `<COMMAND>`.
TEST_F(CommandLineTest, RefusedCommandLinesEndWithStatusTwoOnStandardError) {
  // The integer rows sit just outside the limits: 4294967296 is 2^32, 18446744073709551616 is 2^64
  // and 9223372036854775808 is 2^63, each one too many. The other forms show that a number is
  // plain decimal digits with at most one sign, and that nothing may follow them: `0x10`, `6.0`,
  // `+-5`, a lone `-` and `1 ` with a trailing blank all fail. In the UTF-8 row the byte 0xFF can
  // occur nowhere in valid UTF-8.
  const RefusedCase cases[] = {
      // Enumeration names match only as written.
      {{"--log-level", "INFO", "register", "bef"}, "invalid value 'INFO'", "Usage: plenrow register"},
      {{"register", "bef", "-o", "SUMMARY"}, "invalid value 'SUMMARY'", "Usage: plenrow register"},
      {{"register", "bef", "-o", "Summary"}, "invalid value 'Summary'", "Usage: plenrow register"},
      {{"register", "BEF"}, "invalid value 'BEF'", "Usage: plenrow register"},
      {{"register", "lpr_diag"}, "invalid value 'lpr_diag'", "Usage: plenrow register"},
      {{"join", "bef", "nope"}, "invalid value 'nope'", "Usage: plenrow join"},
      // Integer ranges and forms.
      {{"birth-cohort", "--start-year", "4294967296"}, "invalid value '4294967296'", "Usage: plenrow birth-cohort"},
      {{"birth-cohort", "--end-year", "-1"}, "invalid value '-1'", "Usage: plenrow birth-cohort"},
      {{"study-cohort", "--max-scd-age", "0x10"}, "invalid value '0x10'", "Usage: plenrow study-cohort"},
      {{"study-cohort", "--min-followup-years", "6.0"}, "invalid value '6.0'", "Usage: plenrow study-cohort"},
      {{"study-cohort", "--case-control-ratio", "-1"}, "invalid value '-1'", "Usage: plenrow study-cohort"},
      {{"case-control", "-c", "f", "--max-control-ratio", "18446744073709551616"}, "invalid value", "Usage: plenrow case-control"},
      {{"case-control", "-c", "f", "--child-birth-tolerance-days", "9223372036854775808"}, "invalid value",
       "Usage: plenrow case-control"},
      {{"study-cohort", "--case-control-parent-tolerance", "+-5"}, "invalid value '+-5'", "Usage: plenrow study-cohort"},
      {{"study-cohort", "--case-control-parent-tolerance", "-"}, "invalid value '-'", "Usage: plenrow study-cohort"},
      {{"study-cohort", "--case-control-parent-tolerance", "1 "}, "invalid value '1 '", "Usage: plenrow study-cohort"},
      // A flag takes no value, in any spelling.
      {{"--verbose=true", "register", "bef"}, "'--verbose' takes no value", "Usage: plenrow"},
      {{"register", "bef", "--verbose=false"}, "'--verbose' takes no value", "Usage: plenrow"},
      {{"birth-cohort", "--include-family=false"}, "'--include-family' takes no value", "Usage: plenrow birth-cohort"},
      {{"case-control", "-c", "f", "--require-family-arrangement-match=true"}, "takes no value",
       "Usage: plenrow case-control"},
      // Required values and commands.
      {{"register"}, "REGISTER_TYPE is required", "Usage: plenrow register [OPTIONS] <REGISTER_TYPE>"},
      {{"case-control"}, "--cohort-file is required", "Usage: plenrow case-control [OPTIONS] --cohort-file"},
      {{"analyze", "severe-chronic-disease"}, "--cohort-file is required", "Usage: plenrow analyze severe-chronic-disease"},
      {{"analyze", "custom", "-o", "x"}, "--script is required", "Usage: plenrow analyze custom"},
      {{"-l", "debug"}, "subcommand is required", "Usage: plenrow [OPTIONS] <COMMAND>"},
      {{"bogus"}, "unrecognized subcommand 'bogus'", "Usage: plenrow [OPTIONS] <COMMAND>"},
      {{"Register", "bef"}, "unrecognized subcommand 'Register'", "Usage: plenrow [OPTIONS] <COMMAND>"},
      {{"analyze", "Custom"}, "unrecognized subcommand 'Custom'", "Usage: plenrow analyze"},
      {{"register", "bef", "vnds"}, "not expected", "Usage: plenrow register"},
      {{"register", "bef", "--start-year", "2000"}, "not expected", "Usage: plenrow register"},
      {{"--output", "summary", "register", "bef"}, "not expected", "Usage: plenrow register"},
      {{"register", "bef", "-o"}, "a value is required for '--output'", "Usage: plenrow register"},
      {{"join", "-f", "age \xff 18"}, "invalid UTF-8", "Usage: plenrow join"},
      // A path may not be empty.
      {{"--data-dir", "", "register", "bef"}, "a value is required", "Usage: plenrow register"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto outcome = parse(c.args);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    // Needed before the pointer is used below. Unlike the loop over accepted lines, this one stops
    // the whole test at the first row that was wrongly accepted.
    ASSERT_TRUE(exit) << "accepted";
    EXPECT_EQ(exit->status, 2);
    EXPECT_FALSE(exit->to_stdout());
    // The prefix separates a real error from help shown as an error, which also ends with status 2
    // but must not contain `error:`.
    EXPECT_TRUE(exit->text.starts_with("error: ")) << exit->text;
    EXPECT_NE(exit->text.find(c.message), std::string::npos) << exit->text;
    EXPECT_NE(exit->text.find(c.usage), std::string::npos) << exit->text;
  }
}

// One command line that ends in a help or version text instead of a command. Parts may occur in
// any order, since each is searched from the start of the text.
struct ShownCase {
  Args args;
  // Also decides the stream that is expected: 0 means standard output, 2 means standard error.
  int status;
  std::vector<std::string> parts;  // texts the output holds
  std::vector<std::string> absent;  // texts it must not hold
};

// `-h` and `--help` differ: the short form must not hold the longer description of the data
// directory, the long form must hold the full paragraph on log levels. Help for a command names
// that command's usage, and a request for help ends with 0 even if required arguments are missing.
TEST_F(CommandLineTest, HelpVersionAndMissingCommandTexts) {
  const std::string root_usage = "Usage: plenrow [OPTIONS] <COMMAND>";
  // Layout is part of the check: ten blanks of indentation, an empty line between the paragraphs,
  // and the second paragraph on one unwrapped line.
  const std::string log_level_long =
      "          Set the log level for application output\n\n          Use higher levels (debug, trace) for more "
      "detailed information, or lower levels (error, warn) for less verbose output.\n";
  // The part `[env: DATA_DIR=` stops at the equals sign, so the row does not fix what help prints
  // for the variable's value.
  const ShownCase cases[] = {
      // No argument at all: the root help, as an error.
      {{}, 2, {"Danish Register Data Analysis Tool\n", root_usage, "register", "domain-models"}, {"error:"}},
      // analyze alone: its help, as an error.
      {{"analyze"}, 2, {"Usage: plenrow analyze", "family-changes", "Analyze family changes over time", "custom"}, {"error:"}},
      {{"-l", "debug", "analyze"}, 2, {"Usage: plenrow analyze", "direct-scd-analysis"}, {"error:"}},
      {{"-h"}, 0, {"Danish Register Data Analysis Tool\n", root_usage, "Run examples demonstrating domain models"},
       {"This directory should contain"}},
      {{"--help"}, 0, {root_usage, log_level_long, "[env: DATA_DIR="}, {}},
      {{"-V"}, 0, {"0.1.1\n"}, {"Usage"}},
      {{"--version"}, 0, {"0.1.1\n"}, {"Usage"}},
      // Help wins over a missing required argument.
      {{"register", "-h"}, 0, {"Usage: plenrow register [OPTIONS] <REGISTER_TYPE>", "Register type to work with"}, {}},
      {{"register", "--help"},
       0,
       {"Loads and analyzes data from a single register type (Bef, VNDS, UDDF, etc.).",
        "LPR diagnosis register (monthly data) Diagnosis information for pre-LPR3 hospital records",
        "[default: summary]", "- Summary: Basic statistics about the dataset -"},
       {}},
      {{"join", "--help"}, 0, {"Register types to join", "Basic statistics about the joined dataset"}, {}},
      {{"case-control", "--help"},
       0,
       {"Child birth date tolerance in days (default: 30 days = ±1 month)", "[default: 365]",
        "[default: matched_case_control.parquet]"},
       {}},
      {{"birth-cohort", "-h"}, 0, {"Include family members of primary cohort individuals [default: true]"}, {}},
      {{"analyze", "custom", "--help"}, 0, {"Note: Not yet fully implemented.", "Path to the custom analysis script"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto outcome = parse(c.args);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_TRUE(exit) << "parsed as a command";
    EXPECT_EQ(exit->status, c.status);
    // A help text on standard error is right when it answers an incomplete command line, as with
    // `analyze` alone.
    EXPECT_EQ(exit->to_stdout(), c.status == 0);
    for (const auto& part : c.parts) EXPECT_NE(exit->text.find(part), std::string::npos) << part << "\n" << exit->text;
    for (const auto& part : c.absent) EXPECT_EQ(exit->text.find(part), std::string::npos) << part << "\n" << exit->text;
  }
}

// The version flag is the root's: after a command name it is refused exactly
// as an unknown option in its place would be.
TEST_F(CommandLineTest, VersionFlagAfterACommandIsAnUnknownOption) {
  // Some prefixes are complete and some lack a required argument or subcommand, such as `register`
  // and `analyze`. Both parses of a prefix have the same gap, so whichever error wins, it must win
  // for the version flag too.
  const Args prefixes[] = {
      {"register"},
      {"register", "bef"},
      {"analyze"},
      {"analyze", "family-changes"},
      {"analyze", "severe-chronic-disease", "-c", "cohort.parquet"},
      {"join", "bef", "ind"},
      {"birth-cohort"},
      {"study-cohort", "--start-year", "2000"},
      {"case-control", "-c", "cohort.parquet"},
      {"domain-models"},
      {"-l", "debug", "register", "bef"},
  };
  // Must not occur in any command's regular help or usage text, or the replacement below would
  // change words that have nothing to do with the refused option.
  const std::string unknown = "--no-such-option";
  for (const Args& prefix : prefixes) {
    // The loop variable is a std::string, built from each literal, because the replacement below
    // needs its size.
    for (const std::string flag : {"-V", "--version"}) {
      Args args = prefix;
      args.push_back(flag);
      SCOPED_TRACE(joined(args));
      Args with_unknown = prefix;
      with_unknown.push_back(unknown);
      // The reference comes from the parser itself, so this test keeps working when the wording of
      // the error changes.
      const auto refused = parse(with_unknown);
      const auto* expected = std::get_if<ParseExit>(&refused);
      ASSERT_TRUE(expected) << "an unknown option was accepted";
      std::string expected_text = expected->text;
      // The text may name the option more than once, so every occurrence is exchanged before the
      // comparison.
      for (auto at = expected_text.find(unknown); at != std::string::npos; at = expected_text.find(unknown, at)) {
        expected_text.replace(at, unknown.size(), flag);
        // Continues behind the inserted flag. For `-V` the 16 characters of the unknown name
        // shrink to 2, so the position moves by 2; moving by 16 could jump over a later
        // occurrence.
        at += flag.size();
      }

      const auto outcome = parse(args);
      const auto* exit = std::get_if<ParseExit>(&outcome);
      ASSERT_TRUE(exit) << "parsed as a command";
      EXPECT_EQ(exit->status, 2);
      EXPECT_FALSE(exit->to_stdout());
      // Compares the full text, not fragments, so usage line and hints have to agree as well.
      EXPECT_EQ(exit->text, expected_text);
    }
  }
}

TEST_F(CommandLineTest, VersionFlagBeforeTheCommandPrintsTheVersion) {
  // The version flag wins over mistakes on both sides of it: `-l INFO` would be refused for its
  // value and `--no-such-option` as unknown, yet both lines print the version.
  const Args cases[] = {
      {"-V", "register", "bef"},
      {"--version", "analyze", "family-changes"},
      {"-l", "INFO", "--version"},
      {"--version", "register", "bef", "--no-such-option"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(joined(args));
    const auto outcome = parse(args);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_TRUE(exit) << "parsed as a command";
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(exit->text, "plenrow 0.1.1\n");
  }
}

TEST_F(CommandLineTest, DataDirComesFromTheOptionBeforeTheEnvironment) {
  struct Case {
    // Null and the empty string are different cases: null removes the variable, an empty string
    // sets it without content.
    const char* env;  // DATA_DIR, or none
    Args args;
    std::optional<Path> expected;
  };
  // The two rows with an option try it before and after the command; it wins over the variable in
  // both places. `rel/dir` stays relative: it is neither resolved nor joined to the path from the
  // environment.
  const Case cases[] = {
      {nullptr, {"register", "bef"}, std::nullopt},
      {"/from/env", {"register", "bef"}, Path("/from/env")},
      {"/from/env", {"--data-dir", "/from/option", "register", "bef"}, Path("/from/option")},
      {"/from/env", {"register", "bef", "-d", "rel/dir"}, Path("rel/dir")},
      // An empty variable gives no value.
      {"", {"register", "bef"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The null check matters, since appending a null `const char*` to a std::string is undefined.
    SCOPED_TRACE(joined(c.args) + " DATA_DIR=" + (c.env ? c.env : "<unset>"));
    // Each row puts the variable into its own state, because the setting of the row before is
    // still in force. This has to happen before the parse, which reads the environment.
    if (c.env) {
      ::setenv("DATA_DIR", c.env, 1);
    } else {
      ::unsetenv("DATA_DIR");
    }
    const auto outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Cli>(outcome));
    // Compares optionals: std::nullopt equals only a missing value, so an empty path would fail
    // here.
    EXPECT_EQ(std::get<Cli>(outcome).data_dir, c.expected);
  }
}

}  // namespace
}  // namespace plenrow::cli::commands
