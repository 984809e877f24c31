// Steps 2 and 4 of the study-cohort pipeline: family linkage with MFR, and
// the hospital-admission timelines from LPR_ADM and LPR_DIAG.

#include <fmt/format.h>

#include "cli/processors/pipeline.h"
#include "cli/processors/pipeline_util.h"
#include "domain/study/format.h"
#include "io/reader.h"
#include "io/record_stream.h"
#include "log/log.h"
#include "registers/lpr_adm.h"
#include "registers/lpr_diag.h"
#include "registers/mfr.h"

namespace plenrow::cli::processors {
namespace {

using domain::study::debug_optional;
using registers::LprAdmRecord;
using registers::LprDiagRecord;
using registers::MfrRecord;

// An LPR_ADM admission that can be filed, with what its event takes from it.
struct FileableAdmission {
  domain::temporal::HealthTimeline* timeline;
  domain::temporal::PartialDate date;
  records::OptText recnum;
  records::OptText hospital;    // C_SGH
  records::OptText speciality;  // C_SPEC
  records::OptText department;  // C_AFD
};

// Born in the study period by FOEDSELSAAR when it is a number, else by
// FOEDSELSDATO.
bool mfr_in_study_period(const PipelineConfig& config, const MfrRecord& record) {
  auto within = [&](std::int64_t year) { return year >= config.start_year && year <= config.end_year; };
  if (auto year = domain::family::read_unsigned_year(record.FOEDSELSAAR.opt())) return within(*year);
  if (!record.FOEDSELSDATO) return false;
  auto date = parse_flexible_date(*record.FOEDSELSDATO);
  return date && within(static_cast<int>(date->year()));
}

}  // namespace

Status DataProcessingPipeline::build_family_linkages(const std::string& data_dir) {
  domain::FamilyNetwork network;
  log::info(kPipelineTarget, "Extracting family relationships from BEF data");
  domain::family::extract_bef_relationships(network, individuals_);
  network.group_children_by_parents();

  const std::string mfr = detail::register_path(data_dir, registers::RegisterKind::MFR);
  if (!io::path_exists(mfr)) {
    log::warn(kPipelineTarget, "MFR directory not found at {}", mfr);
  } else {
    print_info_status(fmt::format("Loading MFR (birth register) data from {}", mfr));
    log::info(kPipelineTarget, "Loading MFR (birth register) data from {} to supplement BEF relationships", mfr);
    print_info_status("Deserializing MFR records...");
    std::uint64_t total = 0, kept = 0;
    std::vector<std::string> sample;
    domain::family::MfrLinkCounts counts;
    // Records are linked as they stream by; the lines about them come after,
    // in the order the whole register would give them.
    auto consume = [&](std::span<MfrRecord> batch) -> Status {
      for (const MfrRecord& r : batch) {
        ++total;
        if (sample.size() < 5)
          sample.push_back(fmt::format("  Record {}: FOEDSELSAAR={}, FOEDSELSDATO={}", total,
                                       debug_optional(r.FOEDSELSAAR.opt()), debug_optional(r.FOEDSELSDATO.opt())));
        if (!mfr_in_study_period(config_, r)) continue;
        ++kept;
        domain::family::add_mfr_relationship(network, r, counts);
      }
      return {};
    };
    PLENROW_TRY(io::stream_directory_records<MfrRecord>(mfr, consume));
    const std::string loaded = fmt::format("Loaded {} MFR records", total);
    print_info_status(loaded);
    log::info(kPipelineTarget, "{}", loaded);
    if (total > 0) {
      log::info(kPipelineTarget, "Sample MFR record birth year data:");
      for (const std::string& line : sample) log::info(kPipelineTarget, "{}", line);
    }
    log::info(kPipelineTarget, "Filtered to {} MFR records in study period", kept);
    log::info(domain::family::kLinkageTarget, "MFR relationships: {} new, {} updated existing BEF links", counts.added,
              counts.updated);
    network.group_children_by_parents();
  }

  family_data_ = domain::family::build_family_data(network, individuals_);
  log::info(kPipelineTarget, "Built family network with {} families and {} relationships",
            family_data_->families.size(), family_data_->relationships.size());
  return {};
}

Status DataProcessingPipeline::create_longitudinal_timelines(const std::string& data_dir) {
  domain::temporal::LongitudinalAnalyzer analyzer(config_.start_year, config_.end_year);
  analyzer.timelines.reserve(individuals_.size());
  for (const auto& [pnr, person] : individuals_) analyzer.add_individual(person);

  // LPR_ADM streams by once, leaving, in the little that their events need,
  // the admissions that can be filed (a timeline under the exact PNR, a
  // readable date) and can count as early (the person aged 0 to max_scd_age).
  const double max_age = static_cast<double>(config_.max_scd_age);
  std::vector<FileableAdmission> admissions;
  const std::string adm = detail::register_path(data_dir, registers::RegisterKind::LprAdm);
  if (io::path_exists(adm)) {
    log::info(kPipelineTarget, "Loading LPR_ADM data from {}", adm);
    std::uint64_t total = 0;
    PLENROW_TRY(io::stream_directory_records<LprAdmRecord>(adm, [&](std::span<LprAdmRecord> batch) -> Status {
      total += batch.size();
      for (LprAdmRecord& r : batch) {
        if (!r.RECNUM || !r.PNR || !r.D_INDDTO) continue;
        auto timeline = analyzer.timelines.find(*r.PNR);
        if (timeline == analyzer.timelines.end()) continue;
        auto date = domain::temporal::parse_partial_date(*r.D_INDDTO);
        if (!date || !timeline->second.at_early_age(*date, max_age)) continue;
        admissions.push_back(FileableAdmission{&timeline->second, *date, std::move(r.RECNUM), std::move(r.C_SGH),
                                               std::move(r.C_SPEC), std::move(r.C_AFD)});
      }
      return {};
    }, {.window = 2, .keys = {"RECNUM", "PNR"}, .release_each_file = true}));
    log::info(kPipelineTarget, "Loaded {} LPR admission records", total);
  }

  // Only admissions with an early-SCD code can make a case, so the timelines
  // hold those alone. LPR_DIAG is read twice, so that such an admission keeps
  // all its codes while only the record numbers that matter are held.
  const std::string diag = detail::register_path(data_dir, registers::RegisterKind::LprDiag);
  domain::TextMap<std::vector<std::string>> codes_by_recnum;
  if (io::path_exists(diag)) {
    log::info(kPipelineTarget, "Loading LPR_DIAG data from {}", diag);
    // Listed once for both reads, so that its lines come out once.
    PLENROW_ASSIGN_OR_RETURN(const io::FolderListing listing, io::list_folder(diag));
    std::uint64_t total = 0;
    PLENROW_TRY(io::stream_directory_records<LprDiagRecord>(listing, [&](std::span<LprDiagRecord> batch) -> Status {
      total += batch.size();
      if (admissions.empty()) return {};
      for (const LprDiagRecord& r : batch)
        if (r.RECNUM && r.C_DIAG && domain::temporal::is_early_scd_code(*r.C_DIAG))
          codes_by_recnum.try_emplace(std::string(*r.RECNUM));
      return {};
    }, {.window = 2, .keys = {"RECNUM", "C_DIAG"}, .release_each_file = true}));
    log::info(kPipelineTarget, "Loaded {} LPR diagnosis records", total);
    if (!codes_by_recnum.empty()) {
      PLENROW_TRY(io::stream_directory_records<LprDiagRecord>(listing, [&](std::span<LprDiagRecord> batch) -> Status {
        for (const LprDiagRecord& r : batch) {
          if (!r.RECNUM || !r.C_DIAG) continue;
          auto codes = codes_by_recnum.find(*r.RECNUM);
          if (codes != codes_by_recnum.end()) codes->second.emplace_back(*r.C_DIAG);
        }
        return {};
      }, {.window = 2, .release_each_file = true}));
    }
  }

  for (FileableAdmission& a : admissions) {
    auto codes = codes_by_recnum.find(*a.recnum);
    if (codes == codes_by_recnum.end()) continue;
    domain::temporal::HealthEvent event;
    event.date = a.date;
    event.description = fmt::format("Hospital admission (RECNUM: {})", *a.recnum);
    event.diagnosis_codes = codes->second;
    event.hospital_code = a.hospital.to_optional();
    if (a.speciality) event.metadata.emplace("speciality", a.speciality.str());
    if (a.department) event.metadata.emplace("department", a.department.str());
    a.timeline->add_event(std::move(event));
  }

  longitudinal_analyzer_ = std::move(analyzer);
  return {};
}

}  // namespace plenrow::cli::processors
