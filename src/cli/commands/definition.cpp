#include "cli/commands/definition.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/text.h"

namespace plenrow::cli::commands {
namespace {

// ---------------------------------------------------------------------------
// The definition as data

enum class Kind { U32, I64, Usize, Flag, Path, Text, Format, Register, Level };
enum class Shape { Named, Positional, PositionalList };

struct OptionSpec {
  std::string id{};
  char short_name = 0;
  Kind kind = Kind::Path;
  Shape shape = Shape::Named;
  bool required = false;
  std::optional<std::string> default_text{};
  std::string help{};
  std::string long_title{};  // with long_body, the long help; none: the help text serves
  std::string long_body{};
  std::string value_name{};  // empty: the id in upper case
  std::string env{};         // environment variable used when the option is absent
};

struct CommandSpec {
  std::string name{};
  std::string about{};
  std::string long_body{};  // the long about is the about text, an empty line and this
  std::vector<OptionSpec> options{};
};

constexpr std::string_view kAbout = "Danish Register Data Analysis Tool";

// Defaults that are values, turned into their text when the definition is built.
constexpr std::uint32_t kBirthCohortStartYear = 2000;
constexpr std::uint32_t kBirthCohortEndYear = 2018;
constexpr bool kIncludeFamily = true;
constexpr bool kAnalyzeScd = false;
constexpr std::uint32_t kStudyStartYear = 1995;
constexpr std::uint32_t kStudyEndYear = 2018;
constexpr std::uint32_t kMaxScdAge = 5;
constexpr bool kIncludeExtendedFamily = false;
constexpr std::uint32_t kMinFollowupYears = 6;
constexpr bool kPerformMatching = false;
constexpr std::int64_t kChildToleranceDays = 30;
constexpr std::int64_t kParentToleranceDays = 365;
constexpr std::size_t kControlsPerCase = 4;
constexpr std::size_t kMaxControlsPerCase = 8;
constexpr bool kRequireFamilyArrangementMatch = true;
constexpr OutputFormat kOutputFormat = OutputFormat::Summary;
constexpr LogLevel kLogLevel = LogLevel::Info;

template <class T>
std::optional<std::string> text_of(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return std::string(value ? "true" : "false");
  } else if constexpr (std::is_enum_v<T>) {
    return std::string(value_name(value));
  } else {
    return fmt::format("{}", value);
  }
}

std::vector<OptionSpec> global_options() {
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

constexpr std::string_view kOutputFormatBody =
    "Controls how much information is displayed: - Summary: Basic statistics about the {} - Detailed: In-depth "
    "analysis including sample person timelines - Sample: Basic stats and sample records - CSV/JSON: Structured "
    "output (not yet implemented)";

std::vector<CommandSpec> commands() {
  std::vector<CommandSpec> out;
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
  out.push_back({.name = "analyze",
                 .about = "Run predefined or custom analyses",
                 .long_body = "Executes analytical workflows across registers, such as examining family changes over "
                              "time or analyzing correlations between education level and income."});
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

std::vector<CommandSpec> analyses() {
  const OptionSpec output{.id = "output",
                          .short_name = 'o',
                          .kind = Kind::Path,
                          .help = "Path to save the analysis results (optional)"};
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

// ---------------------------------------------------------------------------
// Values

std::string long_name(std::string_view id) {
  std::string out(id);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string value_name_of(const OptionSpec& spec) {
  if (!spec.value_name.empty()) return spec.value_name;
  std::string out = spec.id;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A decimal integer: an optional sign ("-" only for signed types), then ASCII
// digits and nothing else; no blanks, no base prefix.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (negative && !std::is_signed_v<T>) return std::nullopt;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (negative) text = std::string_view(text.data() - 1, text.size() + 1);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::span<const PossibleValue> possible_values_of(Kind kind) {
  switch (kind) {
    case Kind::Format: return possible_values(OutputFormat{});
    case Kind::Register: return possible_values(RegisterType{});
    case Kind::Level: return possible_values(LogLevel{});
    default: return {};
  }
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The accepted name closest to `text`, when one is close enough to be a
// likely typo (same letters in another case, or at most two edits away).
std::optional<std::string_view> similar_value(std::span<const PossibleValue> values, std::string_view text) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 3;
  for (const auto& v : values) {
    const std::size_t d = lower(v.name) == lower(text) ? 0 : edit_distance(v.name, text);
    if (d < best_distance && d < v.name.size()) {
      best = v.name;
      best_distance = d;
    }
  }
  return best;
}

std::string joined_names(std::span<const PossibleValue> values) {
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += ", ";
    out += v.name;
  }
  return out;
}

// Why `kind` refuses `text`; empty when it accepts it.
std::string refusal(Kind kind, const std::string& text) {
  const std::string shown = utf8_lossy(text);
  switch (kind) {
    case Kind::U32:
      if (parse_decimal<std::uint32_t>(text)) return {};
      return fmt::format("invalid value '{}': expected a whole number from 0 to {}", shown,
                         std::numeric_limits<std::uint32_t>::max());
    case Kind::Usize:
      if (parse_decimal<std::size_t>(text)) return {};
      return fmt::format("invalid value '{}': expected a whole number from 0 to {}", shown,
                         std::numeric_limits<std::size_t>::max());
    case Kind::I64:
      if (parse_decimal<std::int64_t>(text)) return {};
      return fmt::format("invalid value '{}': expected a whole number from {} to {}", shown,
                         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    case Kind::Path:
      if (!text.empty()) return {};
      return "a value is required but none was supplied";
    case Kind::Format:
    case Kind::Register:
    case Kind::Level: {
      const auto values = possible_values_of(kind);
      for (const auto& v : values) {
        if (v.name == text) return {};
      }
      std::string out = fmt::format("invalid value '{}' [possible values: {}]", shown, joined_names(values));
      if (auto tip = similar_value(values, text)) out += fmt::format("\n\n  tip: a similar value exists: '{}'", *tip);
      return out;
    }
    case Kind::Text:
      // A text value is used as text later on (a filter expression).
      if (is_valid_utf8(text)) return {};
      return fmt::format("invalid UTF-8 in value '{}'", shown);
    case Kind::Flag:
      return {};
  }
  return {};
}

// ---------------------------------------------------------------------------
// The definition built on CLI11

struct AppDoc {
  std::string about;
  std::string long_body;
  std::string path;  // "plenrow analyze custom"
};

struct Definition {
  std::unique_ptr<CLI::App> root;
  CLI::App* analyze = nullptr;
  std::optional<std::size_t> arguments_after_analyze;
  std::unordered_map<const CLI::Option*, OptionSpec> options;
  std::unordered_map<const CLI::App*, AppDoc> apps;
};

constexpr std::string_view kShortHelp = "Print help (see more with '--help')";
constexpr std::string_view kLongHelp = "Print help";
constexpr std::string_view kVersionHelp = "Print version";

void add_option(Definition& def, CLI::App& app, const OptionSpec& spec) {
  const std::string short_part = spec.short_name != 0 ? fmt::format("-{},", spec.short_name) : std::string();
  CLI::Option* opt = nullptr;
  switch (spec.shape) {
    case Shape::Named:
      if (spec.kind == Kind::Flag) {
        // A flag takes no value. CLI11 takes "--flag=true" as the plain flag
        // unless the flag has a value of its own; with one that no command
        // line can hold (a NUL byte) and overrides disabled, every attached
        // value is refused.
        const std::string names = short_part + "--" + long_name(spec.id) + "{" + std::string(1, '\0') + "}";
        opt = app.add_flag(names, spec.help);
        opt->disable_flag_override();
      } else {
        opt = app.add_option(short_part + "--" + long_name(spec.id), CLI::callback_t(), spec.help);
      }
      break;
    case Shape::Positional:
      opt = app.add_option(value_name_of(spec), CLI::callback_t(), spec.help);
      break;
    case Shape::PositionalList:
      opt = app.add_option(value_name_of(spec), CLI::callback_t(), spec.help);
      opt->expected(1, CLI::detail::expected_max_vector_size);
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      opt->allow_extra_args();
      break;
  }
  if (spec.required) opt->required();
  if (!spec.env.empty()) opt->envname(spec.env);
  if (spec.kind != Kind::Flag) {
    const Kind kind = spec.kind;
    opt->check(CLI::Validator([kind](std::string& text) { return refusal(kind, text); }, std::string()));
  }
  def.options.emplace(opt, spec);
}

CLI::App* add_command(Definition& def, CLI::App& parent, const CommandSpec& spec) {
  CLI::App* app = parent.add_subcommand(spec.name, spec.about);
  // Global options are defined on the root; letting unknown options fall
  // through to the parent accepts them after the command name too.
  app->fallthrough();
  for (const auto& option : spec.options) add_option(def, *app, option);
  def.apps[app] = {spec.about, spec.long_body, def.apps[&parent].path + " " + spec.name};
  return app;
}

std::unique_ptr<Definition> build_command() {
  auto def = std::make_unique<Definition>();
  def->root = std::make_unique<CLI::App>(std::string(kAbout), "plenrow");
  CLI::App& root = *def->root;
  // -h gives the short help, --help the long one; subcommands created later
  // inherit both.
  root.set_help_flag("-h", std::string(kShortHelp));
  root.set_help_all_flag("--help", std::string(kLongHelp));
  root.set_version_flag("-V,--version", "plenrow " + std::string(kVersion), std::string(kVersionHelp));
  root.require_subcommand(1);
  def->apps[&root] = {std::string(kAbout), "", "plenrow"};
  for (const auto& option : global_options()) add_option(*def, root, option);

  for (const auto& command : commands()) {
    CLI::App* app = add_command(*def, root, command);
    if (command.name == "analyze") {
      def->analyze = app;
      app->require_subcommand(1);
      Definition* d = def.get();
      app->preparse_callback([d](std::size_t remaining) { d->arguments_after_analyze = remaining; });
      for (const auto& analysis : analyses()) add_command(*def, *app, analysis);
    }
  }
  return def;
}

// ---------------------------------------------------------------------------
// Help and error texts

std::string left_column(const OptionSpec& spec) {
  if (spec.shape == Shape::Positional) return fmt::format("<{}>", value_name_of(spec));
  if (spec.shape == Shape::PositionalList) return fmt::format("[{}]...", value_name_of(spec));
  std::string out = spec.short_name != 0 ? fmt::format("-{}, ", spec.short_name) : std::string("    ");
  out += "--" + long_name(spec.id);
  if (spec.kind != Kind::Flag) out += fmt::format(" <{}>", value_name_of(spec));
  return out;
}

std::string usage(const Definition& def, const CLI::App& app) {
  std::string out = "Usage: " + def.apps.at(&app).path + " [OPTIONS]";
  for (const CLI::Option* opt : app.get_options()) {
    const auto it = def.options.find(opt);
    if (it == def.options.end()) continue;
    const OptionSpec& spec = it->second;
    if (spec.shape == Shape::Named && spec.required) out += " " + left_column(spec).substr(4);
  }
  for (const CLI::Option* opt : app.get_options()) {
    const auto it = def.options.find(opt);
    if (it != def.options.end() && it->second.shape != Shape::Named) out += " " + left_column(it->second);
  }
  if (!app.get_subcommands([](const CLI::App*) { return true; }).empty()) out += " <COMMAND>";
  return out + "\n";
}

struct Entry {
  std::string left;
  std::string help;                // one line: short help
  std::vector<std::string> lines;  // long help lines (empty line between paragraphs)
};

Entry option_entry(const OptionSpec& spec, bool long_help) {
  Entry e{left_column(spec), spec.help, {}};
  std::vector<std::string> notes;
  if (spec.default_text) notes.push_back("[default: " + *spec.default_text + "]");
  const auto values = possible_values_of(spec.kind);
  const bool values_have_help = !values.empty() && !values.front().help.empty();
  if (!values.empty() && !(long_help && values_have_help)) {
    notes.push_back("[possible values: " + joined_names(values) + "]");
  }
  if (!spec.env.empty()) {
    const char* value = std::getenv(spec.env.c_str());
    notes.push_back(fmt::format("[env: {}={}]", spec.env, value != nullptr ? utf8_lossy(value) : ""));
  }
  for (const auto& n : notes) e.help += " " + n;

  if (long_help) {
    if (!spec.long_title.empty()) {
      e.lines = {spec.long_title, "", spec.long_body};
    } else {
      e.lines = {spec.help};
    }
    if (values_have_help) {
      e.lines.push_back("");
      e.lines.push_back("Possible values:");
      std::size_t width = 0;
      for (const auto& v : values) width = std::max(width, v.name.size());
      for (const auto& v : values) {
        e.lines.push_back(fmt::format("- {}:{}{}", v.name, std::string(width - v.name.size() + 2, ' '), v.help));
      }
    }
    if (!notes.empty()) e.lines.push_back("");
    for (const auto& n : notes) e.lines.push_back(n);
  }
  return e;
}

void render_section(std::string& out, std::string_view title, const std::vector<Entry>& entries, std::size_t width,
                    bool long_help) {
  if (entries.empty()) return;
  out += fmt::format("\n{}:\n", title);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (long_help) {
      out += "  " + e.left + "\n";
      if (e.lines.empty()) out += "          " + e.help + "\n";
      for (const auto& line : e.lines) out += line.empty() ? "\n" : "          " + line + "\n";
      if (i + 1 < entries.size()) out += "\n";
    } else {
      out += fmt::format("  {:<{}}  {}\n", e.left, width, e.help);
    }
  }
}

std::string help_text(const Definition& def, const CLI::App& app, bool long_help) {
  const AppDoc& doc = def.apps.at(&app);
  std::string out = doc.about + "\n";
  if (long_help && !doc.long_body.empty()) out += "\n" + doc.long_body + "\n";
  out += "\n" + usage(def, app);

  std::vector<Entry> commands;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands.push_back({sub->get_name(), def.apps.at(sub).about, {}});
  }
  std::vector<Entry> arguments;
  std::vector<Entry> options;
  auto add_options_of = [&](const CLI::App& owner) {
    for (const CLI::Option* opt : owner.get_options()) {
      const auto it = def.options.find(opt);
      if (it == def.options.end()) continue;
      (it->second.shape == Shape::Named ? options : arguments).push_back(option_entry(it->second, long_help));
    }
  };
  add_options_of(app);
  if (&app != def.root.get()) add_options_of(*def.root);
  options.push_back({"-h", std::string(kShortHelp), {}});
  options.push_back({"    --help", std::string(kLongHelp), {}});
  if (&app == def.root.get()) options.push_back({"-V, --version", std::string(kVersionHelp), {}});

  std::size_t width = 0;
  for (const auto* list : {&commands, &arguments, &options}) {
    for (const auto& e : *list) width = std::max(width, e.left.size());
  }
  render_section(out, "Commands", commands, width, false);
  render_section(out, "Arguments", arguments, width, long_help);
  render_section(out, "Options", options, width, long_help);
  return out;
}

// The command the parser got furthest into.
const CLI::App& deepest_command(const Definition& def) {
  const CLI::App* app = def.root.get();
  while (true) {
    const auto chosen = app->get_subcommands();
    if (chosen.empty()) return *app;
    app = chosen.front();
  }
}

// CLI11's message for a parse error, put in the user's terms where CLI11's
// own wording would puzzle.
std::string parse_error_message(const Definition& def, const CLI::App& deepest, const CLI::ParseError& e) {
  const std::string what = e.what();
  // The flags' refusal of an attached value (see add_option).
  constexpr std::string_view kOverride = " was given a disallowed flag override";
  if (what.size() > kOverride.size() && what.ends_with(kOverride)) {
    const std::string name = what.substr(0, what.size() - kOverride.size());
    return fmt::format("the flag '{}{}' takes no value", name.size() == 1 ? "-" : "--", name);
  }
  // An option whose value is missing at the end of the command line.
  constexpr std::string_view kMissing = ": 1 required  missing";
  if (what.ends_with(kMissing)) {
    return fmt::format("a value is required for '{}' but none was supplied", what.substr(0, what.size() - kMissing.size()));
  }
  // A command or analysis name that is not one: CLI11 keeps the word as an
  // extra argument and reports only that a command is missing.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && deepest.get_require_subcommand_min() > 0 &&
      deepest.get_subcommands().empty()) {
    const auto extras = def.root->remaining(false);
    if (!extras.empty()) return fmt::format("unrecognized subcommand '{}'", utf8_lossy(extras.front()));
  }
  return what;
}

ParseExit command_line_error(const Definition& def, const CLI::App& app, std::string_view message) {
  return {2, fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message, usage(def, app))};
}

// ---------------------------------------------------------------------------
// Reading the parse result into the records

[[noreturn]] void mismatch(std::string_view id, std::string_view detail) {
  std::fprintf(stderr, "Mismatch between definition and access of `%.*s`. %.*s\n", static_cast<int>(id.size()),
               id.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

class Matches {
 public:
  Matches(const Definition& def, const CLI::App& app) : def_(def), app_(app) {}

  const CLI::App& app() const { return app_; }

  // The value texts of `id`: the given ones, else the default, else none.
  std::vector<std::string> texts(std::string_view id) const {
    const auto& [opt, spec] = find(id);
    if (opt->count() > 0) return opt->results();
    if (spec.default_text) return {*spec.default_text};
    return {};
  }

  bool flag(std::string_view id) const {
    const auto& [opt, spec] = find(id);
    if (opt->count() > 0) return true;
    if (!spec.default_text) return false;
    if (*spec.default_text == "true") return true;
    if (*spec.default_text == "false") return false;
    mismatch(id, "The default of a flag is neither true nor false.");
  }

  template <class T>
  std::expected<T, std::string> required(std::string_view id) const {
    auto values = texts(id);
    if (values.empty()) {
      return std::unexpected(fmt::format("The following required argument was not provided: {}", id));
    }
    return convert<T>(id, values.back());
  }

  template <class T>
  std::optional<T> optional(std::string_view id) const {
    auto values = texts(id);
    if (values.empty()) return std::nullopt;
    return convert<T>(id, values.back());
  }

  template <class T>
  std::vector<T> list(std::string_view id) const {
    std::vector<T> out;
    for (const auto& v : texts(id)) out.push_back(convert<T>(id, v));
    return out;
  }

 private:
  std::pair<const CLI::Option*, const OptionSpec&> find(std::string_view id) const {
    for (const CLI::Option* opt : app_.get_options()) {
      const auto it = def_.options.find(opt);
      if (it != def_.options.end() && it->second.id == id) return {opt, it->second};
    }
    mismatch(id, "The option is not defined for this command.");
  }

  template <class T>
  static T convert(std::string_view id, const std::string& text) {
    std::optional<T> value;
    if constexpr (std::is_same_v<T, std::filesystem::path> || std::is_same_v<T, std::string>) {
      value = T(text);
    } else if constexpr (std::is_enum_v<T>) {
      value = parse_value<T>(text);
    } else {
      value = parse_decimal<T>(text);
    }
    if (!value) mismatch(id, fmt::format("Could not read the value '{}'.", utf8_lossy(text)));
    return *value;
  }

  const Definition& def_;
  const CLI::App& app_;
};

// Reads one field; a value that is missing ends the reading with its message.
#define PLENROW_READ(field, expr)                                                               \
  do {                                                                                          \
    auto plenrow_read_value_ = (expr);                                                          \
    if (!plenrow_read_value_) return std::unexpected(std::move(plenrow_read_value_).error());   \
    field = std::move(*plenrow_read_value_);                                                    \
  } while (0)

using Path = std::filesystem::path;

std::expected<RegisterCommand, std::string> read_register(const Matches& m) {
  RegisterCommand c{};
  PLENROW_READ(c.register_type, m.required<RegisterType>("register_type"));
  PLENROW_READ(c.output, m.required<OutputFormat>("output"));
  return c;
}

const CLI::App* chosen_subcommand(const CLI::App& app) {
  const auto chosen = app.get_subcommands();
  return chosen.empty() ? nullptr : chosen.front();
}

std::expected<AnalyzeCommand, std::string> read_analyze(const Definition& def, const Matches& m) {
  const CLI::App* sub = chosen_subcommand(m.app());
  if (sub == nullptr) return std::unexpected(std::string("A subcommand is required but one was not provided."));
  const Matches s(def, *sub);
  const std::string& name = sub->get_name();
  if (name == "family-changes") return AnalyzeCommand{AnalyzeCommand::FamilyChanges{s.optional<Path>("output")}};
  if (name == "education-income") {
    return AnalyzeCommand{AnalyzeCommand::EducationIncome{s.optional<Path>("output")}};
  }
  if (name == "severe-chronic-disease") {
    AnalyzeCommand::SevereChronicDisease a;
    PLENROW_READ(a.cohort_file, s.required<Path>("cohort_file"));
    a.output = s.optional<Path>("output");
    return AnalyzeCommand{a};
  }
  if (name == "direct-scd-analysis") {
    return AnalyzeCommand{AnalyzeCommand::DirectScdAnalysis{s.optional<Path>("output")}};
  }
  if (name == "custom") {
    AnalyzeCommand::Custom a;
    PLENROW_READ(a.script, s.required<Path>("script"));
    a.output = s.optional<Path>("output");
    return AnalyzeCommand{a};
  }
  return std::unexpected(fmt::format("The subcommand '{}' wasn't recognized", name));
}

std::expected<JoinCommand, std::string> read_join(const Matches& m) {
  JoinCommand c{};
  c.register_types = m.list<RegisterType>("register_types");
  PLENROW_READ(c.output, m.required<OutputFormat>("output"));
  c.filter = m.optional<std::string>("filter");
  return c;
}

std::expected<BirthCohortCommand, std::string> read_birth_cohort(const Matches& m) {
  BirthCohortCommand c{};
  PLENROW_READ(c.start_year, m.required<std::uint32_t>("start_year"));
  PLENROW_READ(c.end_year, m.required<std::uint32_t>("end_year"));
  PLENROW_READ(c.output, m.required<Path>("output"));
  c.include_family = m.flag("include_family");
  c.analyze_scd = m.flag("analyze_scd");
  c.scd_output = m.optional<Path>("scd_output");
  return c;
}

std::expected<StudyCohortCommand, std::string> read_study_cohort(const Matches& m) {
  StudyCohortCommand c{};
  PLENROW_READ(c.start_year, m.required<std::uint32_t>("start_year"));
  PLENROW_READ(c.end_year, m.required<std::uint32_t>("end_year"));
  PLENROW_READ(c.max_scd_age, m.required<std::uint32_t>("max_scd_age"));
  PLENROW_READ(c.output, m.required<Path>("output"));
  PLENROW_READ(c.scd_output, m.required<Path>("scd_output"));
  PLENROW_READ(c.summary_output, m.required<Path>("summary_output"));
  c.include_extended_family = m.flag("include_extended_family");
  PLENROW_READ(c.min_followup_years, m.required<std::uint32_t>("min_followup_years"));
  c.perform_case_control_matching = m.flag("perform_case_control_matching");
  PLENROW_READ(c.case_control_child_tolerance, m.required<std::int64_t>("case_control_child_tolerance"));
  PLENROW_READ(c.case_control_parent_tolerance, m.required<std::int64_t>("case_control_parent_tolerance"));
  PLENROW_READ(c.case_control_ratio, m.required<std::size_t>("case_control_ratio"));
  PLENROW_READ(c.case_control_output, m.required<Path>("case_control_output"));
  return c;
}

std::expected<CaseControlCommand, std::string> read_case_control(const Matches& m) {
  CaseControlCommand c{};
  PLENROW_READ(c.cohort_file, m.required<Path>("cohort_file"));
  PLENROW_READ(c.child_birth_tolerance_days, m.required<std::int64_t>("child_birth_tolerance_days"));
  PLENROW_READ(c.parent_birth_tolerance_days, m.required<std::int64_t>("parent_birth_tolerance_days"));
  c.require_family_arrangement_match = m.flag("require_family_arrangement_match");
  PLENROW_READ(c.target_control_ratio, m.required<std::size_t>("target_control_ratio"));
  PLENROW_READ(c.max_control_ratio, m.required<std::size_t>("max_control_ratio"));
  PLENROW_READ(c.output, m.required<Path>("output"));
  PLENROW_READ(c.quality_report, m.required<Path>("quality_report"));
  PLENROW_READ(c.baseline_output, m.required<Path>("baseline_output"));
  return c;
}

template <class Record>
std::expected<Commands, std::string> as_commands(std::expected<Record, std::string> record) {
  if (!record) return std::unexpected(std::move(record).error());
  return Commands(std::move(*record));
}

std::expected<Commands, std::string> read_commands(const Definition& def, const CLI::App& root) {
  const CLI::App* sub = chosen_subcommand(root);
  if (sub == nullptr) return std::unexpected(std::string("A subcommand is required but one was not provided."));
  const Matches m(def, *sub);
  const std::string& name = sub->get_name();
  if (name == "register") return as_commands(read_register(m));
  if (name == "analyze") return as_commands(read_analyze(def, m));
  if (name == "join") return as_commands(read_join(m));
  if (name == "birth-cohort") return as_commands(read_birth_cohort(m));
  if (name == "study-cohort") return as_commands(read_study_cohort(m));
  if (name == "case-control") return as_commands(read_case_control(m));
  if (name == "domain-models") return Commands(DomainModelsCommand{m.optional<Path>("output")});
  return std::unexpected(fmt::format("The subcommand '{}' wasn't recognized", name));
}

std::expected<Cli, std::string> read_cli(const Definition& def) {
  const Matches m(def, *def.root);
  Cli cli{};
  cli.data_dir = m.optional<Path>("data_dir");
  PLENROW_READ(cli.log_level, m.required<LogLevel>("log_level"));
  cli.verbose = m.flag("verbose");
  PLENROW_READ(cli.command, read_commands(def, *def.root));
  return cli;
}

#undef PLENROW_READ

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> args) {
  try {
    const auto def = build_command();
    if (args.empty()) return ParseExit{2, help_text(*def, *def->root, false)};
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
      def->root->parse(reversed);
    } catch (const CLI::CallForHelp&) {
      return ParseExit{0, help_text(*def, deepest_command(*def), false)};
    } catch (const CLI::CallForAllHelp&) {
      return ParseExit{0, help_text(*def, deepest_command(*def), true)};
    } catch (const CLI::CallForVersion& e) {
      return ParseExit{0, std::string(e.what()) + "\n"};
    } catch (const CLI::ParseError& e) {
      if (def->arguments_after_analyze == std::size_t{0}) {
        return ParseExit{2, help_text(*def, *def->analyze, false)};
      }
      const CLI::App& deepest = deepest_command(*def);
      return command_line_error(*def, deepest, parse_error_message(*def, deepest, e));
    }
    auto cli = read_cli(*def);
    if (!cli) return command_line_error(*def, deepest_command(*def), cli.error());
    return std::move(*cli);
  } catch (const std::exception& e) {
    return ParseExit{2, fmt::format("error: {}\n", e.what())};
  }
}

}  // namespace plenrow::cli::commands
