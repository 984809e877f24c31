// The two SCD arms of the `analyze` command. Each runs its whole arm: its
// heading, the analysis, and the --output file when one is given.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/commands/records.h"

namespace plenrow::examples {

// `analyze severe-chronic-disease`: SCD in the birth cohort stored in the
// person-record file `command.cohort_file`, with the LPR directories under
// `data_dir`; prints the SCD report and saves it to `command.output`.
Status handle_severe_chronic_disease(const cli::commands::AnalyzeCommand::SevereChronicDisease& command,
                                     const std::string& data_dir);

// `analyze direct-scd-analysis`: SCD straight from the LPR admission and
// diagnosis registers under `data_dir`; with `command.output` the printed
// report is saved there.
Status handle_direct_scd_analysis(const cli::commands::AnalyzeCommand::DirectScdAnalysis& command,
                                  const std::string& data_dir);

}  // namespace plenrow::examples
