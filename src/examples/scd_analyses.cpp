#include "examples/scd_analyses.h"

namespace plenrow::examples {

Status handle_severe_chronic_disease(const cli::commands::AnalyzeCommand::SevereChronicDisease&,
                                     const std::string&) {
  return fail("The severe-chronic-disease analysis is not available yet");
}

Status handle_direct_scd_analysis(const cli::commands::AnalyzeCommand::DirectScdAnalysis&, const std::string&) {
  return fail("The direct-scd-analysis analysis is not available yet");
}

}  // namespace plenrow::examples
