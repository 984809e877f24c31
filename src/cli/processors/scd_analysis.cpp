#include "cli/processors/scd_analysis.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "io/reader.h"
#include "log/log.h"
#include "model/common/identifiers.h"
#include "model/health/utils.h"
#include "parquet/file_reader.h"
#include "records/bridge.h"
#include "registers/lpr3_diagnoser.h"
#include "registers/lpr3_kontakter.h"
#include "registers/lpr_adm.h"
#include "registers/lpr_diag.h"
#include "unicode/unicode.h"

namespace plenrow::cli::processors {
namespace {

constexpr std::string_view kTarget = "plenrow::cli::processors::scd_analysis";

using model::common::normalize_pnr;
namespace fs = std::filesystem;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

template <class Texts>
std::string debug_list(const Texts& texts, char open, char close) {
  std::string out(1, open);
  bool first = true;
  for (const auto& t : texts) {
    if (!first) out += ", ";
    first = false;
    out += quoted(std::string_view(t));
  }
  out.push_back(close);
  return out;
}

std::string debug_category(const std::optional<std::string_view>& category) {
  return category ? "Some(" + quoted(*category) + ")" : std::string("None");
}

// Members of a result set in byte order, so that lists and log lines do not
// depend on hashing.
std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Every Parquet file of a register directory, joined in file-name order.
Result<io::Batches> read_dir(const fs::path& dir) {
  PLENROW_TRY(io::validate_directory(dir, "reading parquet directory"));
  PLENROW_ASSIGN_OR_RETURN(auto files, io::find_parquet_files(dir));
  if (files.empty()) {
    log::warn("plenrow::io::reader", "No parquet files found in directory: {}", io::display(dir));
    return io::Batches{};
  }
  auto read_one = [](const fs::path& file) -> Result<io::Batches> {
    PLENROW_ASSIGN_OR_RETURN(auto reader, parquet::FileReader::open(file.string()));
    return reader->read_all();
  };
  return io::combine_file_results(files, io::for_each_file_parallel(files, read_one, "Failed to read parquet file"));
}

template <class R>
Result<std::vector<R>> load(const fs::path& dir, std::string_view what) {
  auto batches = read_dir(dir);
  if (!batches) {
    return fail(std::move(batches).error().context(fmt::format("Failed to load {} records from {}", what, io::display(dir))));
  }
  auto records = records::records_from_batches<R>(*batches);
  if (!records) return fail(std::move(records).error().context(fmt::format("Failed to deserialize {} records", what)));
  return std::move(*records);
}

double share(std::int64_t count, std::int64_t n) {
  return n == 0 ? 0.0 : static_cast<double>(count) * 100.0 / static_cast<double>(n);
}

}  // namespace

void verify_scd_algorithm() {
  using algorithms::ScdAlgorithm;
  log::info(kTarget, "Verifying SCD algorithm functionality...");
  log::info(kTarget, "Testing SCD algorithm with known SCD codes");
  // Register codes carry a leading character that the classifier drops.
  for (std::string_view code : {"DC00", "DD610", "DD80", "DE10", "DG80", "DK50"}) {
    const auto flag = ScdAlgorithm::flag_code(code);
    if (flag.is_scd) {
      log::info(kTarget, "✅ Test SCD code '{}' identified as {}", code, debug_category(flag.category));
    } else {
      log::warn(kTarget, "❌ Test SCD code '{}' was NOT identified as SCD", code);
    }
  }
  const auto result = ScdAlgorithm::flag_codes({"DC001", "DZ123", "DE101"});
  log::info(kTarget, "Test diagnosis list contains {} SCD codes: {}", result.codes.size(),
            debug_list(sorted(result.codes), '[', ']'));
  if (result.has_scd) {
    log::info(kTarget, "✅ SCD algorithm correctly identified diagnoses in test list");
  } else {
    log::error(kTarget, "❌ SCD algorithm failed to identify diagnoses in test list");
  }
}

Result<ScdResultMap> run_scd_analysis(const domain::Population& population, const fs::path& lpr_diag_dir,
                                      const std::optional<fs::path>& lpr3_diagnoser_dir, const fs::path& lpr_adm_dir,
                                      const std::optional<fs::path>& lpr3_kontakter_dir) {
  using algorithms::ScdAlgorithm;
  using unicode::trim_white_space;
  verify_scd_algorithm();

  // Admissions.
  log::info(kTarget, "Loading LPR admission records from {}", io::display(lpr_adm_dir));
  PLENROW_ASSIGN_OR_RETURN(auto admissions, load<registers::LprAdmRecord>(lpr_adm_dir, "LPR admission"));
  log::info(kTarget, "Loaded {} LPR admission records", admissions.size());
  log::info(kTarget, "RECNUM format analysis:");
  {
    // Samples in read order, each once.
    std::vector<std::string> samples;
    for (std::size_t i = 0; i < admissions.size() && i < 10; ++i) {
      if (!admissions[i].RECNUM) continue;
      std::string r(*admissions[i].RECNUM);
      if (std::find(samples.begin(), samples.end(), r) == samples.end()) samples.push_back(std::move(r));
    }
    log::info(kTarget, "Admission RECNUM samples: {}", debug_list(samples, '{', '}'));
  }
  const model::health::RecnumMap recnum_to_pnr = model::health::build_recnum_to_pnr_map(admissions);
  log::info(kTarget, "Created mapping for {} RECNUM to PNR relations", recnum_to_pnr.size());

  // LPR3 contacts.
  std::unordered_map<std::string, std::string> contact_to_pnr;
  if (lpr3_kontakter_dir) {
    log::info(kTarget, "Loading LPR3 contact records from {}", io::display(*lpr3_kontakter_dir));
    PLENROW_ASSIGN_OR_RETURN(auto contacts,
                             load<registers::Lpr3KontakterRecord>(*lpr3_kontakter_dir, "LPR3 contact"));
    log::info(kTarget, "Loaded {} LPR3 contact records", contacts.size());
    contact_to_pnr.reserve(contacts.size());
    for (const auto& c : contacts) {
      if (!c.DW_EK_KONTAKT || !c.CPR) continue;
      contact_to_pnr.insert_or_assign(std::string(trim_white_space(*c.DW_EK_KONTAKT)), normalize_pnr(*c.CPR));
    }
  } else {
    log::info(kTarget, "LPR3 contacts not available, skipping LPR3 kontakter to PNR mapping");
  }

  // Diagnoses, with their record numbers trimmed in place.
  log::info(kTarget, "Loading LPR diagnosis records from {}", io::display(lpr_diag_dir));
  PLENROW_ASSIGN_OR_RETURN(auto diagnoses, load<registers::LprDiagRecord>(lpr_diag_dir, "LPR diagnosis"));
  log::info(kTarget, "Loaded {} LPR diagnosis records", diagnoses.size());
  log::info(kTarget, "Normalizing RECNUM values in diagnosis records...");
  for (auto& d : diagnoses) {
    if (!d.RECNUM) continue;
    const std::string_view t = trim_white_space(*d.RECNUM);
    if (t.size() != d.RECNUM.view().size()) d.RECNUM.assign(std::string(t));
  }
  {
    std::vector<std::string> samples;
    for (std::size_t i = 0; i < diagnoses.size() && i < 10; ++i) {
      if (!diagnoses[i].RECNUM) continue;
      std::string r(*diagnoses[i].RECNUM);
      if (std::find(samples.begin(), samples.end(), r) == samples.end()) samples.push_back(std::move(r));
    }
    log::info(kTarget, "Diagnosis RECNUM samples: {}", debug_list(samples, '{', '}'));
  }

  // Record-number matching; "first member" is the first in read order.
  {
    std::unordered_set<std::string_view> adm_set;
    std::optional<std::string_view> adm_first;
    adm_set.reserve(admissions.size());
    for (const auto& a : admissions) {
      if (!a.RECNUM) continue;
      const std::string_view t = trim_white_space(*a.RECNUM);
      if (!adm_first) adm_first = t;
      adm_set.insert(t);
    }
    std::unordered_set<std::string_view> diag_set;
    std::optional<std::string_view> diag_first;
    std::uint64_t common = 0;
    for (const auto& d : diagnoses) {
      if (!d.RECNUM) continue;
      const std::string_view t = *d.RECNUM;
      if (!diag_first) diag_first = t;
      if (diag_set.insert(t).second && adm_set.contains(t)) ++common;
    }
    log::info(kTarget, "RECNUM matching: {} admission RECNUMs, {} diagnosis RECNUMs, {} in common", adm_set.size(),
              diag_set.size(), common);
    if (adm_first && diag_first) {
      const bool a = adm_first->starts_with("LPR");
      const bool d = diag_first->starts_with("LPR");
      if (a && !d) log::warn(kTarget, "Format difference detected: Admission RECNUMs start with 'LPR', diagnosis RECNUMs don't");
      if (d && !a) log::warn(kTarget, "Format difference detected: Diagnosis RECNUMs start with 'LPR', admission RECNUMs don't");
    }
  }
  admissions = {};

  // Diagnoses to PNRs.
  log::info(kTarget, "Creating direct mapping from diagnoses to PNRs...");
  const model::health::DiagnosesByPnr pnr_to_diagnoses = model::health::map_diagnoses_to_pnrs(diagnoses, recnum_to_pnr);
  log::info(kTarget, "Mapped diagnoses to {} unique PNRs", pnr_to_diagnoses.size());
  {
    // PNRs in the order their first diagnosis was read.
    int shown = 0;
    std::unordered_set<std::string_view> seen;
    for (const auto& d : diagnoses) {
      if (shown >= 3) break;
      if (!d.RECNUM || !d.C_DIAG || d.RECNUM.view().empty()) continue;
      const std::string* pnr = nullptr;
      for (const auto& v : model::common::recnum_variants(*d.RECNUM)) {
        if (auto it = recnum_to_pnr.find(v); it != recnum_to_pnr.end()) {
          pnr = &it->second;
          break;
        }
      }
      if (pnr == nullptr || !seen.insert(*pnr).second) continue;
      auto it = pnr_to_diagnoses.find(*pnr);
      if (it == pnr_to_diagnoses.end() || it->second.size() <= 10) continue;
      log::info(kTarget, "PNR {} has {} diagnoses", it->first, it->second.size());
      for (std::size_t i = 0; i < 5; ++i) log::info(kTarget, "  Diagnosis {}: {}", i + 1, it->second[i]);
      ++shown;
    }
  }
  diagnoses = {};

  const auto pnr_to_recnums = model::health::build_pnr_to_recnums_map(recnum_to_pnr);
  log::info(kTarget, "Created PNR to RECNUM mapping with {} unique PNRs", pnr_to_recnums.size());

  // LPR3 diagnoses.
  std::vector<registers::Lpr3DiagnoserRecord> lpr3_diagnoses;
  if (lpr3_diagnoser_dir) {
    log::info(kTarget, "Loading LPR3 diagnosis records from {}", io::display(*lpr3_diagnoser_dir));
    PLENROW_ASSIGN_OR_RETURN(lpr3_diagnoses,
                             load<registers::Lpr3DiagnoserRecord>(*lpr3_diagnoser_dir, "LPR3 diagnosis"));
    log::info(kTarget, "Loaded {} LPR3 diagnosis records", lpr3_diagnoses.size());
  } else {
    log::info(kTarget, "LPR3 diagnoses not available, using only LPR diagnoses");
  }

  // Children, ordered by PNR so that runs repeat.
  log::info(kTarget, "Finding primary children for SCD analysis");
  std::vector<const std::string*> children;
  for (const auto& [key, ind] : population.individuals) {
    if (ind.is_primary_subject) children.push_back(&ind.pnr);
  }
  std::sort(children.begin(), children.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  log::info(kTarget, "Analyzing {} primary children for SCD", children.size());

  std::unordered_map<std::string, std::vector<std::string>> pnr_to_contacts;
  for (const auto& [contact, pnr] : contact_to_pnr) pnr_to_contacts[pnr].push_back(contact);
  contact_to_pnr = {};

  model::health::DiagnosesByContact diagnoses_by_contact;
  if (!lpr3_diagnoses.empty()) diagnoses_by_contact = model::health::group_lpr3_diagnoses_by_contact(lpr3_diagnoses);

  log::info(kTarget, "Building normalized PNR lookup map for better matching...");
  std::unordered_map<std::string, std::string> normalized_pnr_map;
  normalized_pnr_map.reserve(pnr_to_recnums.size() + pnr_to_diagnoses.size());
  for (const auto& [pnr, r] : pnr_to_recnums) normalized_pnr_map.insert_or_assign(normalize_pnr(pnr), pnr);
  for (const auto& [pnr, c] : pnr_to_diagnoses) normalized_pnr_map.insert_or_assign(normalize_pnr(pnr), pnr);
  log::info(kTarget, "Created normalized PNR map with {} entries", normalized_pnr_map.size());

  // Classification.
  const auto n = static_cast<std::int32_t>(children.size());
  const std::int32_t progress_interval = n <= 10000 ? 1000 : (n <= 100000 ? 5000 : 20000);
  ScdResultMap results;
  results.reserve(children.size());
  std::int32_t child_number = 0;
  std::int32_t scd_count = 0;
  std::int32_t format_corrected = 0;
  static const std::vector<std::string> kNoCodes;
  for (const std::string* pnr_ptr : children) {
    const std::string& pnr = *pnr_ptr;
    ++child_number;
    if (child_number % progress_interval == 0) {
      log::info(kTarget, "Checked {} of {} children for SCD ({:.1f}%)...", child_number, n, share(child_number, n));
    }
    const std::string key = normalize_pnr(pnr);
    // An empty key would collect every diagnosis left without a person.
    const bool linkable = !key.empty();

    const std::vector<std::string>* lpr_codes = &kNoCodes;
    auto found = linkable ? pnr_to_diagnoses.find(key) : pnr_to_diagnoses.end();
    if (found != pnr_to_diagnoses.end()) {
      lpr_codes = &found->second;
      if (lpr_codes->size() > 10 && child_number < 10) {
        log::info(kTarget, "Child {} has {} diagnoses. Checking for SCD...", pnr, lpr_codes->size());
        for (std::size_t i = 0; i < 5; ++i) {
          const std::string& code = (*lpr_codes)[i];
          log::info(kTarget, "  Diagnosis {}: {}", i + 1, code);
          const auto flag = ScdAlgorithm::flag_code(code);
          if (flag.is_scd) log::info(kTarget, "  ✅ Diagnosis {} is SCD: {}", code, debug_category(flag.category));
        }
      }
    } else {
      if (linkable && normalized_pnr_map.contains(key)) ++format_corrected;
      log::debug(kTarget, "No diagnoses found for child with PNR: {}", pnr);
    }

    std::vector<std::string> lpr3_codes;
    if (linkable) {
      if (auto it = pnr_to_contacts.find(key); it != pnr_to_contacts.end()) {
        for (const auto& contact : it->second) {
          auto group = diagnoses_by_contact.find(contact);
          if (group == diagnoses_by_contact.end()) continue;
          for (const auto* rec : group->second) {
            if (rec->kode) lpr3_codes.emplace_back(*rec->kode);
          }
        }
      }
    }

    if (child_number < 10 && !lpr_codes->empty()) {
      log::info(kTarget, "Child {} has {} diagnoses. Testing 5 samples with ScdAlgorithm::flag_code():", pnr,
                lpr_codes->size());
      for (std::size_t i = 0; i < lpr_codes->size() && i < 5; ++i) {
        const std::string& code = (*lpr_codes)[i];
        const auto flag = ScdAlgorithm::flag_code(code);
        log::info(kTarget, "  {}: {} = {} {}", i + 1, code, flag.is_scd ? "✅ SCD" : "❌ Not SCD",
                  debug_category(flag.category));
        if (!flag.is_scd && (code.find('C') != std::string::npos || code.find("G80") != std::string::npos ||
                             code.find("E10") != std::string::npos)) {
          log::warn(kTarget, "  ⚠️  Potential match issue: Code {} extracted as diag3='{}', diag4='{}'", code,
                    ScdAlgorithm::diag3(code), ScdAlgorithm::diag4(code));
        }
      }
    }

    algorithms::ScdCodeResult lpr_result = ScdAlgorithm::flag_codes(*lpr_codes);
    algorithms::ScdCodeResult lpr3_result = ScdAlgorithm::flag_codes(lpr3_codes);

    if (child_number < 20 && !lpr_codes->empty()) {
      if (lpr_result.has_scd) {
        log::info(kTarget, "✅ MATCH: Child {} has SCD matches in LPR: categories={}, codes={}", pnr,
                  debug_list(sorted(lpr_result.categories), '[', ']'), debug_list(sorted(lpr_result.codes), '[', ']'));
      } else {
        log::info(kTarget, "❌ NO MATCH: Child {} has {} diagnoses but none match SCD criteria", pnr, lpr_codes->size());
      }
    } else if (lpr_result.has_scd) {
      log::info(kTarget, "✅ MATCH: Child {} has SCD matches in LPR: categories={}, codes={}", pnr,
                debug_list(sorted(lpr_result.categories), '[', ']'), debug_list(sorted(lpr_result.codes), '[', ']'));
    }
    if (lpr3_result.has_scd) {
      log::info(kTarget, "✅ MATCH: Child {} has SCD matches in LPR3: categories={}, codes={}", pnr,
                debug_list(sorted(lpr3_result.categories), '[', ']'), debug_list(sorted(lpr3_result.codes), '[', ']'));
    }

    algorithms::ScdCodeResult merged = std::move(lpr_result);
    merged.codes.insert(lpr3_result.codes.begin(), lpr3_result.codes.end());
    merged.categories.insert(lpr3_result.categories.begin(), lpr3_result.categories.end());
    merged.has_scd = merged.has_scd || lpr3_result.has_scd;

    std::vector<std::string> categories = sorted(merged.categories);
    std::vector<std::string> codes = sorted(merged.codes);
    if (merged.has_scd) {
      ++scd_count;
      log::info(kTarget, "SCD FOUND: Child {} has severe chronic disease - categories: {}, codes: {}", pnr,
                debug_list(categories, '[', ']'), debug_list(codes, '[', ']'));
    }
    ScdChildResult entry;
    entry.pnr = pnr;
    entry.categories = std::move(categories);
    entry.codes = std::move(codes);
    entry.has_scd = merged.has_scd;
    entry.scd_result = std::move(merged);
    results.insert_or_assign(pnr, std::move(entry));
  }

  log::info(kTarget, "SCD Analysis complete: {} of {} children have SCD ({:.1f}%)", scd_count, n, share(scd_count, n));
  log::info(kTarget, "PNR format differences detected and corrected: {} of {} children ({:.1f}%)", format_corrected, n,
            share(format_corrected, n));
  std::int64_t mapped = 0;
  for (const std::string* pnr : children) {
    const std::string key = normalize_pnr(*pnr);
    if (!key.empty() && pnr_to_diagnoses.contains(key)) ++mapped;
  }
  const std::int64_t unmapped = n - mapped;
  log::info(kTarget, "{} of {} children ({:.1f}%) had no mapped diagnoses - they may be healthy or have no hospital visits",
            unmapped, n, share(unmapped, n));
  return results;
}

}  // namespace plenrow::cli::processors
