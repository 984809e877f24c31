/*
 * Runs the two SCD arms from heading to saved file, leaving the computation to other modules. The
 * cohort arm loads its population, checks the register directories, then formats and prints the
 * report itself; the direct arm calls an analysis that prints as it goes and hands the text back.
 * Both pass that text to one shared save step. A step that fails returns its error at once, and
 * saving comes last, so a failed save leaves the report already printed.
 */
#include "examples/scd_analyses.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "cli/console.h"
#include "cli/processors/scd_analysis.h"
#include "examples/direct_scd_analysis.h"
#include "io/atomic_file.h"
#include "io/reader.h"
#include "io/serializer.h"
#include "registers/catalogue.h"

namespace plenrow::examples {

namespace fs = std::filesystem;
using cli::console::print_out;
using cli::console::write_out;

namespace {

// The file written whole or not at all, and only then "Saving results to {}"
// and the success line: a failed save prints neither and ends the run naming
// the file.
Status save_results(const fs::path& output, std::string_view text) {
  PLENROW_TRY(io::write_output_file(output.native(), text));
  // Only the displayed path is made valid UTF-8; the write above gets the native bytes, so a name
  // that is not UTF-8 still reaches the intended file.
  PLENROW_TRY(print_out("Saving results to {}\n", utf8_lossy(output.native())));
  return write_out("Results saved successfully\n");
}

}  // namespace

Status handle_severe_chronic_disease(const cli::commands::AnalyzeCommand::SevereChronicDisease& command,
                                     const std::string& data_dir) {
  PLENROW_TRY(write_out("Analyzing Severe Chronic Diseases (SCD) in birth cohort\n"));
  PLENROW_TRY(print_out("Loading birth cohort from {}\n", utf8_lossy(command.cohort_file.native())));
  // Read before the directory checks, so an unreadable cohort file is reported ahead of a missing
  // register directory.
  PLENROW_ASSIGN_OR_RETURN(const domain::Population population,
                           io::read_population_parquet(command.cohort_file.string()));

  using registers::RegisterKind;
  const std::string lpr_diag = registers::dir_path(data_dir, RegisterKind::LprDiag);
  const std::string lpr3_diagnoser = registers::dir_path(data_dir, RegisterKind::Lpr3Diagnoser);
  const std::string lpr_adm = registers::dir_path(data_dir, RegisterKind::LprAdm);
  const std::string lpr3_kontakter = registers::dir_path(data_dir, RegisterKind::Lpr3Kontakter);
  if (!io::path_exists(lpr_diag))
    return fail(fmt::format("LPR_DIAG directory not found at {}. This is required for SCD analysis.", lpr_diag));
  if (!io::path_exists(lpr_adm))
    return fail(fmt::format("LPR_ADM directory not found at {}. This is required for proper PNR linking.", lpr_adm));
  // The two LPR3 directories are optional and checked independently: a missing one leaves its
  // optional empty and prints a note, and the run goes on.
  std::optional<fs::path> diagnoser_dir;
  if (io::path_exists(lpr3_diagnoser)) {
    diagnoser_dir = lpr3_diagnoser;
  } else {
    PLENROW_TRY(print_out(
        "Note: LPR3_DIAGNOSER directory not found at {}. Analysis will only use LPR diagnoses.\n", lpr3_diagnoser));
  }
  std::optional<fs::path> kontakter_dir;
  if (io::path_exists(lpr3_kontakter)) {
    kontakter_dir = lpr3_kontakter;
  } else {
    PLENROW_TRY(print_out(
        "Note: LPR3_KONTAKTER directory not found at {}. Analysis will only use LPR diagnoses.\n", lpr3_kontakter));
  }

  PLENROW_TRY(write_out("Applying SCD algorithm to birth cohort diagnoses...\n"));
  PLENROW_ASSIGN_OR_RETURN(const auto results,
                           cli::processors::run_scd_analysis(population, lpr_diag, diagnoser_dir, lpr_adm,
                                                             kontakter_dir));
  const std::string report = cli::processors::format_scd_report(results);
  // The surrounding newlines are for the screen only; the file gets the bare report.
  PLENROW_TRY(write_out("\n" + report + "\n"));
  if (!command.output) return {};
  return save_results(*command.output, report);
}

Status handle_direct_scd_analysis(const cli::commands::AnalyzeCommand::DirectScdAnalysis& command,
                                  const std::string& data_dir) {
  PLENROW_TRY(write_out("Directly analyzing LPR diagnoses for Severe Chronic Diseases (SCD)\n"));
  // The file receives exactly the report the analysis printed.
  std::string report;
  // The null pointer means no text is wanted back; the report then stays empty and the next line
  // returns before it could be saved.
  PLENROW_TRY(run_direct_scd_analysis(data_dir, command.output ? &report : nullptr));
  if (!command.output) return {};
  return save_results(*command.output, report);
}

}  // namespace plenrow::examples
