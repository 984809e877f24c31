/*
 * Holds the command line as data: the global options, the commands and the analyses, with each
 * option a spec of id, letter, kind, default and help texts. The table functions build fresh
 * vectors on each call and turn typed defaults into text through `text_of`. The helpers at the end
 * derive what the help shows from a spec: the long name and the placeholder from its id, the
 * possible values from its kind. Since an id feeds both the displayed name and the placeholder,
 * renaming one changes both, and help prose that spells out the option must be edited with it.
 */
#include "cli/commands/option_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <type_traits>

namespace plenrow::cli::commands::detail {
namespace {

// Defaults that are values, turned into their text when the definition is built.
constexpr std::uint32_t kBirthCohortStartYear = 2000;
// The years 2000 to 2018 span 19 birth years, as the help of `birth-cohort` describes both ends as
// included. A `std::uint32_t` default belongs with an option of `Kind::U32`; changing the type
// here means changing the kind in the table as well.
constexpr std::uint32_t kBirthCohortEndYear = 2018;
constexpr bool kIncludeFamily = true;
constexpr bool kAnalyzeScd = false;
constexpr std::uint32_t kStudyStartYear = 1995;
constexpr std::uint32_t kStudyEndYear = 2018;
// The long text of `study-cohort` says "0-5 years" in fixed words, so another value here must be
// carried over there by hand; only the default note in the help follows the constant.
constexpr std::uint32_t kMaxScdAge = 5;
constexpr bool kIncludeExtendedFamily = false;
constexpr std::uint32_t kMinFollowupYears = 6;
constexpr bool kPerformMatching = false;
// Default of two options: `case_control_child_tolerance` in `study-cohort` and
// `child_birth_tolerance_days` in `case-control`. The title of the latter repeats "30 days = ±1
// month" as fixed text, so a new value must be written there too. Being signed and 64 bits wide,
// it pairs with `Kind::I64`.
constexpr std::int64_t kChildToleranceDays = 30;
constexpr std::int64_t kParentToleranceDays = 365;
// Shared by `case_control_ratio` and `target_control_ratio`, so a change moves the default of both
// commands. The title of the second states "default: 4" in fixed text. `std::size_t` pairs with
// `Kind::Usize`.
constexpr std::size_t kControlsPerCase = 4;
// Must not fall below `kControlsPerCase`, or the default target would exceed the default ceiling.
// With 4 and 8, the help promises 4 controls as the aim for a case and 8 as the most it can get.
constexpr std::size_t kMaxControlsPerCase = 8;
constexpr bool kRequireFamilyArrangementMatch = true;
constexpr OutputFormat kOutputFormat = OutputFormat::Summary;
constexpr LogLevel kLogLevel = LogLevel::Info;

// Returns an optional so that the result fits `default_text` directly. A filled value makes the
// help print a note, for example 2000 becomes "[default: 2000]"; options without a default leave
// the field unset and get no note.
template <class T>
std::optional<std::string> text_of(T value) {
  // `if constexpr` discards the branches not taken for `T`, so `value_name` is needed only for
  // enum types and fmt formatting only for the rest. A default of a new enum type needs a
  // `value_name` overload whose result converts to `std::string`.
  if constexpr (std::is_same_v<T, bool>) {
    return std::string(value ? "true" : "false");
  } else if constexpr (std::is_enum_v<T>) {
    return std::string(value_name(value));
  } else {
    return fmt::format("{}", value);
  }
}

// A format string with one placeholder for the noun, filled with "dataset" for `register` and
// "joined dataset" for `join`. A literal brace added to the text must be doubled. As the callers
// pass it through `fmt::runtime`, a malformed string throws `fmt::format_error` while the table is
// built instead of stopping compilation.
constexpr std::string_view kOutputFormatBody =
    "Controls how much information is displayed: - Summary: Basic statistics about the {} - Detailed: In-depth "
    "analysis including sample person timelines - Sample: Basic stats and sample records - CSV/JSON: Structured "
    "output (not yet implemented)";

}  // namespace

// These belong to the root, and the help of each command lists them after its own options. Their
// letters d, l and v, like the h of the help option, must therefore stay unused by the commands,
// or one help page would show a letter twice.
std::vector<OptionSpec> global_options() {
  // Designated initializers must follow the member order of `OptionSpec`, and a skipped member
  // keeps its default. `data_dir` brings its own placeholder, so its help reads `-d, --data-dir
  // <PATH>`; without `value_name` it would be `<DATA_DIR>`. Its `env` adds a note with the
  // variable's current value, empty when unset.
  return {
      {.id = "data_dir",
       .short_name = 'd',
       .kind = Kind::Path,
       .help = "Data directory containing parquet files organized by register",
       .long_title = "Data directory containing parquet files organized by register",
       .long_body = "This directory should contain subdirectories for each register, with parquet files named by "
                    "time period (YYYYMM or YYYY). Example: /data/parquet with subdirs like /data/parquet/bef, "
                    "/data/parquet/ind, etc.",
       .value_name = "PATH",
       .env = "DATA_DIR"},
      {.id = "log_level",
       .short_name = 'l',
       .kind = Kind::Level,
       .default_text = text_of(kLogLevel),
       .help = "Set the log level for application output",
       .long_title = "Set the log level for application output",
       .long_body = "Use higher levels (debug, trace) for more detailed information, or lower levels (error, warn) "
                    "for less verbose output."},
      {.id = "verbose",
       .short_name = 'v',
       .kind = Kind::Flag,
       .help = "Enable verbose output to terminal",
       .long_title = "Enable verbose output to terminal",
       .long_body = "When enabled, shows more detailed progress information in the terminal. Without this flag, only "
                    "warnings and errors are shown in terminal, while all information is still logged to files."},
  };
}

// Builds the table of top-level commands. An id does not identify an option by itself: `output`,
// `start_year` and `scd_output` occur in several commands with different defaults, and `output`
// even with different kinds. Code that looks an option up by id must know its command as well.
std::vector<CommandSpec> commands() {
  std::vector<CommandSpec> out;
  // The angle brackets in `<REGISTER_TYPE>` come from the positional shape, not from `required`,
  // so the two must be kept in step. `output` selects a display format here, not a file:
  // `Kind::Format` makes the help list the possible values beside the default.
  out.push_back(
      {.name = "register",
       .about = "Work with individual registers",
       .long_body = "Loads and analyzes data from a single register type (Bef, VNDS, UDDF, etc.). This command "
                    "provides summary statistics, time period information, and longitudinal analysis of changes "
                    "over time within the register.",
       .options = {
           {.id = "register_type",
            .kind = Kind::Register,
            .shape = Shape::Positional,
            .required = true,
            .help = "Register type to work with",
            .long_title = "Register type to work with",
            .long_body = "Specify which Danish administrative register to load and analyze. Each register contains "
                         "different types of information (demographics, education, income, etc.) and may have "
                         "different time granularity."},
           {.id = "output",
            .short_name = 'o',
            .kind = Kind::Format,
            .default_text = text_of(kOutputFormat),
            .help = "Output format for the register data",
            .long_title = "Output format for the register data",
            .long_body = fmt::format(fmt::runtime(kOutputFormatBody), "dataset")},
       }});
  // Has no options of its own; those of the single analyses are in `analyses()`. Its usage line
  // still contains `[OPTIONS]`, which is fixed text and also stands for the global options.
  out.push_back({.name = "analyze",
                 .about = "Run predefined or custom analyses",
                 .long_body = "Executes analytical workflows across registers, such as examining family changes over "
                              "time or analyzing correlations between education level and income."});
  // `register_types` is not marked required, and its list shape is shown as `[REGISTER_TYPES]...`,
  // so the usage line tells that the list may be left out. `filter` is `Kind::Text` without a
  // default: the table treats the expression as plain text and states its syntax only by example
  // in the help.
  out.push_back(
      {.name = "join",
       .about = "Create and analyze joined datasets across multiple registers",
       .long_body = "Combines data from multiple registers based on common person identifiers (PNR). This allows for "
                    "cross-register analysis such as examining how education levels correlate with income or how "
                    "civil status relates to employment.",
       .options = {
           {.id = "register_types",
            .kind = Kind::Register,
            .shape = Shape::PositionalList,
            .help = "List of registers to join",
            .long_title = "Register types to join",
            .long_body = "List of registers to combine based on common PNR identifiers. Example: bef vnds ind uddf"},
           {.id = "output",
            .short_name = 'o',
            .kind = Kind::Format,
            .default_text = text_of(kOutputFormat),
            .help = "Output format for joined data",
            .long_title = "Output format for joined data",
            .long_body = fmt::format(fmt::runtime(kOutputFormatBody), "joined dataset")},
           {.id = "filter",
            .short_name = 'f',
            .kind = Kind::Text,
            .help = "Expression to filter records from the joined dataset",
            .long_title = "Optional filter expression to filter joined data",
            .long_body = "Expression to filter records from the joined dataset. Example: \"age > 18 AND kom == "
                         "101\" Note: Advanced filtering not yet fully implemented."},
       }});
  // The two years come from typed constants, while the output path is a plain literal.
  // `scd_output` has no default, so the help prints no default note, and its text says that
  // results are then only displayed. Giving it a default would change what leaving the option out
  // means, not just its help.
  out.push_back(
      {.name = "birth-cohort",
       .about = "Create a birth cohort population dataset",
       .long_body = "Generates a dataset of individuals born within a specified time period, optionally including "
                    "their family members. This creates a population that can be followed longitudinally for "
                    "research purposes.",
       .options = {
           {.id = "start_year",
            .kind = Kind::U32,
            .default_text = text_of(kBirthCohortStartYear),
            .help = "First birth year to include in the cohort",
            .long_title = "Start year for the birth cohort",
            .long_body = "The earliest birth year to include in the cohort. Individuals born in this year and later "
                         "(up to `end_year`) will be included in the population."},
           {.id = "end_year",
            .kind = Kind::U32,
            .default_text = text_of(kBirthCohortEndYear),
            .help = "Last birth year to include in the cohort",
            .long_title = "End year for the birth cohort",
            .long_body = "The latest birth year to include in the cohort. Individuals born in this year and earlier "
                         "(back to `start_year`) will be included in the population."},
           {.id = "output",
            .short_name = 'o',
            .kind = Kind::Path,
            .default_text = "danish_birth_cohort.parquet",
            .help = "Output path for the birth cohort parquet file",
            .long_title = "Output path for the birth cohort parquet file",
            .long_body = "Path where the created birth cohort dataset will be saved. The file will be saved in "
                         "parquet format."},
           {.id = "include_family",
            .kind = Kind::Flag,
            .default_text = text_of(kIncludeFamily),
            .help = "Include family members of primary cohort individuals",
            .long_title = "Include family members",
            .long_body = "When enabled, family members of the primary cohort individuals will also be included in "
                         "the dataset (parents, siblings, etc.)"},
           {.id = "analyze_scd",
            .kind = Kind::Flag,
            .default_text = text_of(kAnalyzeScd),
            .help = "Analyze severe chronic diseases in the cohort",
            .long_title = "Analyze severe chronic diseases",
            .long_body = "When enabled, the cohort will be analyzed for severe chronic diseases (SCD) using the "
                         "diagnostic codes from LPR and LPR3 registers"},
           {.id = "scd_output",
            .kind = Kind::Path,
            .help = "Path to save the SCD analysis results (optional)",
            .long_title = "Output path for the SCD analysis results",
            .long_body = "Path where the SCD analysis results will be saved (if `analyze_scd` is true). If not "
                         "specified, results will only be displayed but not saved."},
       }});
  // The four matching options (both tolerances, the ratio and the results path) have defaults
  // although matching itself is off by default. Their texts spell out
  // `--perform-case-control-matching` by hand, while the displayed name is derived from the id, so
  // renaming the id means editing all four. `max_scd_age` is described as inclusive: with the
  // default 5, a first diagnosis at age 5 still makes a case and one at 6 does not.
  out.push_back(
      {.name = "study-cohort",
       .about = "Create a study cohort with case/control classification",
       .long_body = "Creates a research cohort of children born in Denmark during a specified period, identifies "
                    "those with severe chronic diseases in early childhood (0-5 years), and classifies families as "
                    "cases or controls for comparative studies.",
       .options = {
           {.id = "start_year",
            .kind = Kind::U32,
            .default_text = text_of(kStudyStartYear),
            .help = "First birth year for eligible children",
            .long_title = "Start year for eligible children (birth year)",
            .long_body = "The earliest birth year to include in the eligible population. Children born in this year "
                         "and later (up to `end_year`) will be considered for inclusion in the study."},
           {.id = "end_year",
            .kind = Kind::U32,
            .default_text = text_of(kStudyEndYear),
            .help = "Last birth year for eligible children",
            .long_title = "End year for eligible children (birth year)",
            .long_body = "The latest birth year to include in the eligible population. Children born in this year "
                         "and earlier (back to `start_year`) will be considered for inclusion in the study."},
           {.id = "max_scd_age",
            .kind = Kind::U32,
            .default_text = text_of(kMaxScdAge),
            .help = "Maximum age for SCD diagnosis to be considered a case (inclusive)",
            .long_title = "Maximum age for SCD diagnosis (in years)",
            .long_body = "Children must receive their first SCD diagnosis at or before this age to be classified as "
                         "cases. Age is calculated from birth date."},
           {.id = "output",
            .short_name = 'o',
            .kind = Kind::Path,
            .default_text = "study_cohort.parquet",
            .help = "Output path for the study cohort parquet file",
            .long_title = "Output path for the study cohort parquet file",
            .long_body = "Path where the study cohort dataset will be saved. The file will contain all eligible "
                         "children and families with case/control status."},
           {.id = "scd_output",
            .kind = Kind::Path,
            .default_text = "scd_analysis_results.txt",
            .help = "Path to save detailed SCD analysis results",
            .long_title = "Output path for detailed SCD analysis results",
            .long_body = "Path where detailed SCD analysis results will be saved. This includes statistics on SCD "
                         "prevalence, diagnostic codes, and timing."},
           {.id = "summary_output",
            .kind = Kind::Path,
            .default_text = "case_control_summary.txt",
            .help = "Path to save case/control classification summary",
            .long_title = "Output path for case/control summary",
            .long_body = "Path where the case/control classification summary will be saved. This includes counts "
                         "and characteristics of cases vs controls."},
           {.id = "include_extended_family",
            .kind = Kind::Flag,
            .default_text = text_of(kIncludeExtendedFamily),
            .help = "Include extended family members in the cohort",
            .long_title = "Include extended family members",
            .long_body = "When enabled, extended family members (grandparents, cousins) of the primary children "
                         "will also be included in the dataset for broader family studies."},
           {.id = "min_followup_years",
            .kind = Kind::U32,
            .default_text = text_of(kMinFollowupYears),
            .help = "Minimum years of follow-up data required for inclusion",
            .long_title = "Minimum follow-up years",
            .long_body = "Minimum number of years of data required after birth for inclusion. This ensures "
                         "sufficient follow-up time for SCD identification."},
           {.id = "perform_case_control_matching",
            .kind = Kind::Flag,
            .default_text = text_of(kPerformMatching),
            .help = "Perform case-control matching in-memory after cohort creation",
            .long_title = "Perform case-control matching in-memory after cohort creation",
            .long_body = "When enabled, case-control matching will be performed immediately after creating the "
                         "study cohort, without saving intermediate files."},
           {.id = "case_control_child_tolerance",
            .kind = Kind::I64,
            .default_text = text_of(kChildToleranceDays),
            .help = "Child birth date tolerance for matching (days)",
            .long_title = "Child birth date tolerance for case-control matching (days)",
            .long_body = "Maximum difference in days between case and control child birth dates. Only used when "
                         "--perform-case-control-matching is enabled."},
           {.id = "case_control_parent_tolerance",
            .kind = Kind::I64,
            .default_text = text_of(kParentToleranceDays),
            .help = "Parent birth date tolerance for matching (days)",
            .long_title = "Parent birth date tolerance for case-control matching (days)",
            .long_body = "Maximum difference in days between case and control parent birth dates. Only used when "
                         "--perform-case-control-matching is enabled."},
           {.id = "case_control_ratio",
            .kind = Kind::Usize,
            .default_text = text_of(kControlsPerCase),
            .help = "Target number of controls per case",
            .long_title = "Target control-to-case ratio for matching",
            .long_body = "The desired number of controls to match to each case. Only used when "
                         "--perform-case-control-matching is enabled."},
           {.id = "case_control_output",
            .kind = Kind::Path,
            .default_text = "case_control_matching_results.txt",
            .help = "Path to save case-control matching results",
            .long_title = "Output path for case-control matching results",
            .long_body = "Path where case-control matching results will be saved. Only used when "
                         "--perform-case-control-matching is enabled."},
       }});
  // `cohort_file` is the only required option, so the usage line shows `--cohort-file
  // <COHORT_FILE>` after `[OPTIONS]`. The titles of both tolerances and both ratios repeat their
  // defaults (30, 365, 4 and 8) as fixed text, next to the note generated from the constants; the
  // two must agree, or the long help contradicts itself. The tolerance ids differ from those in
  // `study-cohort` although the constants are shared.
  out.push_back(
      {.name = "case-control",
       .about = "Perform case-control matching for a study",
       .long_body = "Implements incidence density sampling to match cases (families with SCD children) to controls "
                    "(families without SCD children) based on child birth date (±1 month), parent birth dates (±1 "
                    "year), and family arrangement (FM_MARK).",
       .options = {
           {.id = "cohort_file",
            .short_name = 'c',
            .kind = Kind::Path,
            .required = true,
            .help = "Path to the study cohort parquet file",
            .long_title = "Path to the study cohort parquet file containing cases and potential controls",
            .long_body = "This should be the output from a previous StudyCohort command that contains children "
                         "with their SCD classification and family linkage information."},
           {.id = "child_birth_tolerance_days",
            .kind = Kind::I64,
            .default_text = text_of(kChildToleranceDays),
            .help = "Child birth date tolerance in days",
            .long_title = "Child birth date tolerance in days (default: 30 days = ±1 month)",
            .long_body = "Maximum difference in days between case and control child birth dates. Controls will be "
                         "matched within this tolerance window."},
           {.id = "parent_birth_tolerance_days",
            .kind = Kind::I64,
            .default_text = text_of(kParentToleranceDays),
            .help = "Parent birth date tolerance in days",
            .long_title = "Parent birth date tolerance in days (default: 365 days = ±1 year)",
            .long_body = "Maximum difference in days between case and control parent birth dates. Both mother and "
                         "father birth dates must match within this tolerance."},
           {.id = "require_family_arrangement_match",
            .kind = Kind::Flag,
            .default_text = text_of(kRequireFamilyArrangementMatch),
            .help = "Require exact family arrangement match",
            .long_title = "Require family arrangement (FM_MARK) to match exactly",
            .long_body = "When enabled, cases and controls must have the same family arrangement code from the BEF "
                         "register to be considered eligible for matching."},
           {.id = "target_control_ratio",
            .kind = Kind::Usize,
            .default_text = text_of(kControlsPerCase),
            .help = "Target number of controls per case",
            .long_title = "Target number of controls per case (default: 4)",
            .long_body = "The desired number of controls to match to each case. Actual matches may be fewer if "
                         "insufficient eligible controls are available."},
           {.id = "max_control_ratio",
            .kind = Kind::Usize,
            .default_text = text_of(kMaxControlsPerCase),
            .help = "Maximum number of controls per case",
            .long_title = "Maximum number of controls per case (default: 8)",
            .long_body = "The maximum number of controls that will be matched to any single case, even if more "
                         "eligible controls are available."},
           {.id = "output",
            .short_name = 'o',
            .kind = Kind::Path,
            .default_text = "matched_case_control.parquet",
            .help = "Output path for matched case-control dataset",
            .long_title = "Output path for matched case-control dataset",
            .long_body = "Path where the matched case-control pairs will be saved in parquet format. This dataset "
                         "can be used for subsequent statistical analyses."},
           {.id = "quality_report",
            .kind = Kind::Path,
            .default_text = "matching_quality_report.txt",
            .help = "Path to save matching quality report",
            .long_title = "Output path for matching quality report",
            .long_body = "Path where detailed statistics about the matching process will be saved, including match "
                         "rates, quality metrics, and baseline characteristics."},
           {.id = "baseline_output",
            .kind = Kind::Path,
            .default_text = "baseline_characteristics.txt",
            .help = "Path to save baseline characteristics comparison",
            .long_title = "Output path for baseline characteristics comparison",
            .long_body = "Path where baseline characteristics comparison between cases and controls will be saved, "
                         "including standardized mean differences and statistical tests."},
       }});
  // As with `scd_output` in `birth-cohort`, the missing default carries meaning: according to the
  // help, results are only displayed when no path is given.
  out.push_back({.name = "domain-models",
                 .about = "Run examples demonstrating domain models",
                 .long_body = "Executes examples that demonstrate the use of domain models (Individual, Family, "
                              "Population) for working with registry data at a higher level of abstraction.",
                 .options = {
                     {.id = "output",
                      .short_name = 'o',
                      .kind = Kind::Path,
                      .help = "Path to save the analysis results (optional)",
                      .long_title = "Output file for saving analysis results",
                      .long_body = "Path where the analysis results will be saved. If not specified, results will "
                                   "only be displayed but not saved."},
                 }});
  return out;
}

// Builds the analyses, all of which take an optional `output`; `severe-chronic-disease` and
// `custom` also require an input file. The shared specs are copied into each analysis, so editing
// one of the three locals changes it wherever it is used, while a change for one analysis alone
// needs a spec of its own.
std::vector<CommandSpec> analyses() {
  // Like the two specs below, it sets no `long_title`, so `option_entry` repeats the short help
  // under --help. A `long_body` added alone would not be displayed, because the title decides
  // which form is taken.
  const OptionSpec output{.id = "output",
                          .short_name = 'o',
                          .kind = Kind::Path,
                          .help = "Path to save the analysis results (optional)"};
  // Same id and letter as the `cohort_file` of `case-control`, but a separate spec: this one asks
  // for the birth cohort file, that one for the study cohort file.
  const OptionSpec cohort_file{.id = "cohort_file",
                               .short_name = 'c',
                               .kind = Kind::Path,
                               .required = true,
                               .help = "Path to the birth cohort population parquet file"};
  const OptionSpec script{.id = "script",
                          .short_name = 's',
                          .kind = Kind::Path,
                          .required = true,
                          .help = "Path to the custom analysis script"};
  return {
      {.name = "family-changes",
       .about = "Analyze family changes over time",
       .long_body = "Tracks changes in family structure, including civil status changes, household composition, and "
                    "related demographic shifts. Uses population register (Bef) data.",
       .options = {output}},
      {.name = "education-income",
       .about = "Analyze education level and income correlation",
       .long_body = "Examines the relationship between education levels (from UDDF) and income (from IND), to "
                    "identify patterns and correlations.",
       .options = {output}},
      {.name = "severe-chronic-disease",
       .about = "Analyze severe chronic diseases in a birth cohort",
       .long_body = "Identifies and classifies severe chronic diseases (SCD) in children born during a specified "
                    "period, using hospital diagnosis records. Implements the SCD algorithm based on ICD10 "
                    "diagnostic codes.",
       .options = {cohort_file, output}},
      {.name = "direct-scd-analysis",
       .about = "Direct SCD analysis on LPR data",
       .long_body = "Analyzes LPR diagnosis records directly for severe chronic diseases, without going through a "
                    "birth cohort. This helps diagnose issues with SCD identification and provides direct "
                    "statistics on the prevalence of SCD conditions in the LPR data.",
       .options = {output}},
      {.name = "custom",
       .about = "Create a custom analysis using a script",
       .long_body = "Run a custom analysis defined in a script file. This allows for more complex or specialized "
                    "analyses. Note: Not yet fully implemented.",
       .options = {script, output}},
  };
}

// Ids use underscores and the displayed names dashes: `child_birth_tolerance_days` gives
// `child-birth-tolerance-days`. The leading `--` is not included; `left_column` adds it. Two ids
// that differ only in `_` against `-` would end up with the same name.
std::string long_name(std::string_view id) {
  std::string out(id);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// An explicit `value_name` wins; otherwise the id is upper-cased with its underscores kept, so
// `cohort_file` gives `COHORT_FILE`, while `data_dir` gives its own `PATH`. The brackets around
// the placeholder depend on the shape and are added by `left_column`.
std::string value_name_of(const OptionSpec& spec) {
  if (!spec.value_name.empty()) return spec.value_name;
  std::string out = spec.id;
  // `std::toupper` is undefined for negative values other than `EOF`, which a plain `char` holding
  // a non-ASCII byte can be; the cast to `unsigned char` keeps the argument in range.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The default-built enum value passed to `possible_values` selects the overload by its type. The
// result is a view that owns nothing, so callers such as `option_entry` may use it only as long as
// the underlying values exist.
std::span<const PossibleValue> possible_values_of(Kind kind) {
  switch (kind) {
    case Kind::Format: return possible_values(OutputFormat{});
    case Kind::Register: return possible_values(RegisterType{});
    case Kind::Level: return possible_values(LogLevel{});
    // Paths, numbers, flags and free text have no fixed set; the empty span makes `option_entry`
    // leave out the note. A new enum kind needs its own case above, as this default would take it
    // without a compiler warning.
    default: return {};
  }
}

std::string joined_names(std::span<const PossibleValue> values) {
  std::string out;
  for (const auto& v : values) {
    // The separator depends on text already written, so it goes between names and not before the
    // first or after the last: a, b and c give "a, b, c", and an empty span gives an empty string.
    if (!out.empty()) out += ", ";
    out += v.name;
  }
  return out;
}

}  // namespace plenrow::cli::commands::detail
