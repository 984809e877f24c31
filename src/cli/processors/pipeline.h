// The study-cohort pipeline: six steps from the register directories to a
// study cohort of early-SCD cases and controls, with one-line status messages
// on standard error. Log target: "plenrow::cli::processors::pipeline".
//
// 1. core register data: the persons of BEF;
// 2. family linkage from BEF and MFR;
// 3. parent enrichment: missing parents and empty fields of parents from BEF;
// 4. hospital-admission timelines from LPR_ADM and LPR_DIAG;
// 5. eligible children: born in the study period with enough follow-up;
// 6. early-SCD status of the eligible children and the final cohort.
//
// Registers are read file by file and only what later steps use is kept. BEF
// is read once: what parent enrichment needs of it is kept aside while the
// persons are loaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/family/linkage.h"
#include "domain/individual.h"
#include "domain/study/cohort.h"
#include "domain/temporal/longitudinal.h"
#include "records/opt_text.h"
#include "registers/bef.h"


namespace plenrow::cli::processors {

inline constexpr std::string_view kPipelineTarget = "plenrow::cli::processors::pipeline";

struct PipelineConfig {
  std::uint32_t start_year = 0;
  std::uint32_t end_year = 0;
  std::uint32_t max_scd_age = 0;
  std::uint32_t min_followup_years = 0;
  // Birth years outside both this range and 1850-2050 fail the quality check.
  std::uint32_t min_birth_year = 1900;
  std::uint32_t max_birth_year = 2030;
  // Whether a PNR must be exactly ten ASCII digits.
  bool validate_pnr_format = false;
  // Carried, consulted by no step.
  bool include_extended_family = false;
};

// One status line on standard error: the icon in its colour, a blank and the
// message. A diagnostic (console::write_err): it cannot fail the command.
void print_info_status(std::string_view message);  // blue bold "ℹ"
void print_step_status(std::string_view message);  // cyan "⏳"
void print_done_status(std::string_view message);  // green bold "✓"
void print_pipeline_complete();                    // bright green "🎉"

// A date by the patterns "%Y-%m-%d", "%d/%m/%Y", "%m/%d/%Y", "%d%m%Y",
// "%Y%m%d" (first that fits) after trimming; none for "", "null" or no fit.
std::optional<domain::temporal::Date> parse_flexible_date(std::string_view text);

// The year of local time now.
std::int32_t current_local_year();

class DataProcessingPipeline {
 public:
  // `current_year` fixes the year that follow-up and ages are measured in;
  // without it the local clock is read once when the run starts.
  explicit DataProcessingPipeline(PipelineConfig config, std::optional<std::int32_t> current_year = std::nullopt)
      : config_(config), fixed_current_year_(current_year) {}

  // The six steps over the register directories "bef", "mfr", "lpr_adm" and
  // "lpr_diag" of `data_dir`. A failing step ends the run with its error.
  Result<domain::study::StudyCohortResult> run(const std::string& data_dir);

  // The steps one by one (run calls them in order and prints their lines).
  Status load_core_register_data(const std::string& data_dir);
  Status build_family_linkages(const std::string& data_dir);
  Status enrich_parent_data(const std::string& data_dir);
  Status create_longitudinal_timelines(const std::string& data_dir);
  // The eligible children in PNR order. Each child's person moves out of the
  // persons into its record, so that it is not held twice.
  std::vector<domain::study::EligibleChild> identify_eligible_children();
  // Splits the eligible children into cases and controls; fails without the
  // timelines of step 4.
  Status perform_scd_analysis(std::vector<domain::study::EligibleChild> eligible,
                              domain::study::StudyCohortResult& result);
  // The case and control families and their members. The members are taken
  // out of the pipeline's persons, or copied from the records of the result's
  // eligible children; the run's last use of the persons, which it frees.
  void create_final_cohort(domain::study::StudyCohortResult& result);

  const PipelineConfig& config() const { return config_; }
  const domain::IndividualMap& individuals() const { return individuals_; }
  domain::IndividualMap& individuals() { return individuals_; }
  const std::optional<domain::family::FamilyData>& family_data() const { return family_data_; }
  std::optional<domain::family::FamilyData>& family_data() { return family_data_; }
  const std::optional<domain::temporal::LongitudinalAnalyzer>& longitudinal_analyzer() const {
    return longitudinal_analyzer_;
  }
  std::optional<domain::temporal::LongitudinalAnalyzer>& longitudinal_analyzer() { return longitudinal_analyzer_; }
  std::int32_t current_year();

 private:
  // What parent enrichment needs of BEF, gathered while step 1 reads it so
  // that BEF is read once. Enrichment fills only the fields a person lacks,
  // from the last record of its PNR, so those values are kept only for
  // persons that lack one of the fields after that record; a PNR that became
  // no person keeps its last whole record, from which a missing parent is
  // made. Without persons (BEF read for enrichment alone) every PNR keeps its
  // last record.
  struct BefLookup {
    struct Fillable {
      records::OptText FOED_DAG;
      records::OptText FM_MARK;
      records::OptText OPR_LAND;
      records::OptText STATSB;
      std::optional<std::int32_t> KOM;
    };
    domain::TextMap<Fillable> fillable;
    domain::TextMap<registers::BefRecord> last_records;
    // Whether the persons came from this BEF (their PNRs count as its PNRs).
    bool with_persons = false;
  };

  // Streams BEF into `lookup`, and, when `load_persons`, into the persons.
  Status read_bef(const std::string& directory, BefLookup& lookup, bool load_persons);
  static void keep_fillable(BefLookup& lookup, const domain::Individual& person, const registers::BefRecord& record);

  PipelineConfig config_;
  std::optional<std::int32_t> fixed_current_year_;
  std::optional<std::int32_t> current_year_;
  domain::IndividualMap individuals_;
  std::optional<domain::family::FamilyData> family_data_;
  std::optional<domain::temporal::LongitudinalAnalyzer> longitudinal_analyzer_;
  // Fields that parent enrichment filled, per PNR (the kEnriched bits):
  // the family members of the final cohort are the persons as family linkage
  // saw them, before enrichment.
  domain::TextMap<std::uint8_t> enriched_fields_;
  std::optional<BefLookup> bef_lookup_;

  static constexpr std::uint8_t kEnrichedBirthDate = 1;
  static constexpr std::uint8_t kEnrichedFamilyArrangement = 2;
  static constexpr std::uint8_t kEnrichedMunicipality = 4;
  static constexpr std::uint8_t kEnrichedOrigin = 8;
  static constexpr std::uint8_t kEnrichedCitizenship = 16;

  // The person as it was before parent enrichment filled its fields.
  void undo_enrichment(domain::Individual& person) const;
};

}  // namespace plenrow::cli::processors
