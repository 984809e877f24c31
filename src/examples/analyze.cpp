#include "examples/analyze.h"

#include <variant>

#include "examples/custom_analysis.h"
#include "examples/joined_analysis.h"
#include "examples/scd_analyses.h"

namespace plenrow::examples {

Status handle_analyze(const cli::commands::AnalyzeCommand& command, const std::string& data_dir) {
  using Analyze = cli::commands::AnalyzeCommand;
  return std::visit(
      [&](const auto& analysis) -> Status {
        using T = std::decay_t<decltype(analysis)>;
        // The --output of family-changes and education-income is accepted
        // and unused: neither writes a file.
        if constexpr (std::is_same_v<T, Analyze::FamilyChanges>) return run_family_changes_analysis(data_dir);
        if constexpr (std::is_same_v<T, Analyze::EducationIncome>) return run_education_income_analysis(data_dir);
        if constexpr (std::is_same_v<T, Analyze::SevereChronicDisease>) {
          return handle_severe_chronic_disease(analysis, data_dir);
        }
        if constexpr (std::is_same_v<T, Analyze::DirectScdAnalysis>) {
          return handle_direct_scd_analysis(analysis, data_dir);
        }
        if constexpr (std::is_same_v<T, Analyze::Custom>) {
          // Running a script is not built: say so as a failure rather than
          // report a success for work that never happened. The script is
          // never opened.
          return fail("Custom analysis scripts are not yet implemented");
        }
      },
      command.analysis);
}

}  // namespace plenrow::examples
