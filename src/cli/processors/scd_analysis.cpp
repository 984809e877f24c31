#include "cli/processors/scd_analysis.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "domain/study/format.h"
#include "io/reader.h"
#include "io/record_stream.h"
#include "log/log.h"
#include "model/common/identifiers.h"
#include "model/common/text_ids.h"
#include "model/health/utils.h"
#include "records/bridge.h"
#include "registers/lpr3_diagnoser.h"
#include "registers/lpr3_kontakter.h"
#include "registers/lpr_adm.h"
#include "registers/lpr_diag.h"
#include "unicode/unicode.h"

namespace plenrow::cli::processors {
namespace {

constexpr std::string_view kTarget = "plenrow::cli::processors::scd_analysis";

using domain::study::percent_of;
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

// Every record of a register directory, handed to `consume` one batch at a
// time and released after it: only what the analysis keeps outlives a batch.
// Fails as a whole-directory read followed by one conversion of all batches
// would: any file that cannot be read fails the load ("Failed to load ...
// records from {dir}"), even when an earlier batch could not be converted;
// otherwise the first batch that cannot be converted fails it ("Failed to
// deserialize ... records").
template <class R, class Consume>
Status load_records(const fs::path& dir, std::string_view what, Consume&& consume) {
  std::optional<Error> conversion_error;
  const Status read = io::stream_directory_batches(
      dir,
      [&](const columnar::RecordBatch& batch, std::int64_t index) -> Status {
        if (conversion_error) return {};
        auto records = records::records_from_batches<R>(std::span<const columnar::RecordBatch>(&batch, 1));
        if (!records) {
          conversion_error = io::renumber_batch_error(std::move(records.error()), index);
          return {};
        }
        for (const R& record : *records) consume(record);
        return {};
      },
      // One file consumed while the next is read: more in flight cost memory
      // and gained no time on the benchmark data.
      io::StreamOptions{.window = 2, .as_directory_read = true});
  if (!read) {
    return fail(Error(read.error()).context(fmt::format("Failed to load {} records from {}", what, io::display(dir))));
  }
  if (conversion_error) {
    return fail(std::move(*conversion_error).context(fmt::format("Failed to deserialize {} records", what)));
  }
  return {};
}

// A text added to a list of samples once, in the order first met.
void add_sample(std::vector<std::string>& samples, std::string_view text) {
  if (std::find(samples.begin(), samples.end(), text) == samples.end()) samples.emplace_back(text);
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

  // The registers are read before the children are chosen, but who the
  // children are is known from the start: only their codes are kept whole.
  // An empty key would collect every diagnosis left without a person, so it
  // links to nothing. Record numbers, contacts and PNRs are held once each,
  // in compact tables that name them by dense ids.
  using model::common::TextIds;
  constexpr std::uint32_t kNone = TextIds::kNone;
  TextIds child_keys;
  for (const auto& [key, ind] : population.individuals) {
    if (!ind.is_primary_subject) continue;
    const std::string k = normalize_pnr(ind.pnr);
    if (!k.empty()) child_keys.insert(k);
  }

  // Admissions: the record-number linkage, the trimmed record numbers for the
  // matching line (each marked once a diagnosis names it), and the samples.
  log::info(kTarget, "Loading LPR admission records from {}", io::display(lpr_adm_dir));
  std::uint64_t admission_count = 0;
  std::vector<std::string> admission_samples;
  std::optional<std::string> admission_first;
  TextIds admission_recnums;
  model::health::RecnumLinker linker;
  PLENROW_TRY(load_records<registers::LprAdmRecord>(lpr_adm_dir, "LPR admission", [&](const registers::LprAdmRecord& a) {
    ++admission_count;
    linker.add(a);
    if (!a.RECNUM) return;
    if (admission_count <= 10) add_sample(admission_samples, *a.RECNUM);
    const std::string_view t = trim_white_space(*a.RECNUM);
    if (!admission_first) admission_first.emplace(t);
    admission_recnums.insert(t);
  }));
  log::info(kTarget, "Loaded {} LPR admission records", admission_count);
  log::info(kTarget, "RECNUM format analysis:");
  log::info(kTarget, "Admission RECNUM samples: {}", debug_list(admission_samples, '{', '}'));
  linker.finish();
  log::info(kTarget, "Created mapping for {} RECNUM to PNR relations", linker.size());

  // LPR3 contacts: each contact leads to the child its PNR names, if any.
  // Contacts are marked once an LPR3 diagnosis names them, which counts the
  // grouped contacts without a second table.
  TextIds contacts;
  std::vector<std::uint32_t> contact_child;  // by contact id: child key id or kNone
  std::vector<bool> contact_has_diagnoses;
  if (lpr3_kontakter_dir) {
    log::info(kTarget, "Loading LPR3 contact records from {}", io::display(*lpr3_kontakter_dir));
    std::uint64_t contact_count = 0;
    PLENROW_TRY(load_records<registers::Lpr3KontakterRecord>(
        *lpr3_kontakter_dir, "LPR3 contact", [&](const registers::Lpr3KontakterRecord& c) {
          ++contact_count;
          if (!c.DW_EK_KONTAKT || !c.CPR) return;
          const auto [id, fresh] = contacts.insert(trim_white_space(*c.DW_EK_KONTAKT));
          if (id == kNone) return;
          if (fresh) contact_child.push_back(kNone);
          // A later record of the same contact replaces the earlier PNR.
          contact_child[id] = child_keys.find(normalize_pnr(*c.CPR));
        }));
    log::info(kTarget, "Loaded {} LPR3 contact records", contact_count);
    contact_has_diagnoses.assign(contacts.size(), false);
  } else {
    log::info(kTarget, "LPR3 contacts not available, skipping LPR3 kontakter to PNR mapping");
  }

  // Diagnoses, each linked to its person as it streams by. A person's codes
  // are kept whole only for children; of everyone else the count, and the
  // first five codes while the sample dump still looks for people with more
  // than ten.
  log::info(kTarget, "Loading LPR diagnosis records from {}", io::display(lpr_diag_dir));
  const std::size_t people = linker.pnr_ids();
  std::vector<std::uint32_t> code_counts(people, 0);
  std::vector<std::vector<std::string>> person_codes(people);
  std::vector<bool> person_is_child(people, false);
  for (std::uint32_t id = 0; id < people; ++id) person_is_child[id] = child_keys.find(linker.pnr(id)) != kNone;
  std::size_t people_with_codes = 0;
  std::vector<std::uint32_t> dumped;  // the first three people to pass ten codes
  std::uint64_t diagnosis_count = 0;
  std::vector<std::string> diagnosis_samples;
  std::optional<std::string> diagnosis_first;
  std::vector<bool> admission_recnum_named(admission_recnums.size(), false);
  std::uint64_t common_recnums = 0;
  TextIds diagnosis_only_recnums;  // not among the admissions' record numbers
  model::health::DiagnosisMappingCounts mapping;
  PLENROW_TRY(load_records<registers::LprDiagRecord>(lpr_diag_dir, "LPR diagnosis", [&](const registers::LprDiagRecord& d) {
    ++diagnosis_count;
    if (!d.RECNUM) return;
    const std::string_view t = trim_white_space(*d.RECNUM);
    if (diagnosis_count <= 10) add_sample(diagnosis_samples, t);
    if (!diagnosis_first) diagnosis_first.emplace(t);
    if (const std::uint32_t a = admission_recnums.find(t); a != kNone) {
      if (!admission_recnum_named[a]) ++common_recnums;
      admission_recnum_named[a] = true;
    } else {
      diagnosis_only_recnums.insert(t);
    }

    if (!d.C_DIAG || t.empty()) return;
    const std::uint32_t person = linker.find(t);
    if (person == kNone) {
      ++mapping.unmatched;
      return;
    }
    ++mapping.mapped;
    const std::uint32_t count = ++code_counts[person];
    if (count == 1) ++people_with_codes;
    const bool sampling = dumped.size() < 3;
    std::vector<std::string>& codes = person_codes[person];
    if (person_is_child[person] || (sampling && codes.size() < 5)) codes.emplace_back(*d.C_DIAG);
    if (sampling && count == 11) {
      dumped.push_back(person);
      if (dumped.size() == 3) {
        for (std::uint32_t id = 0; id < people; ++id) {
          if (!person_is_child[id] && code_counts[id] <= 10) person_codes[id] = {};
        }
      }
    }
  }));
  log::info(kTarget, "Loaded {} LPR diagnosis records", diagnosis_count);
  log::info(kTarget, "Normalizing RECNUM values in diagnosis records...");
  log::info(kTarget, "Diagnosis RECNUM samples: {}", debug_list(diagnosis_samples, '{', '}'));

  // Record-number matching; the "first member" of each set is the first
  // record number read.
  log::info(kTarget, "RECNUM matching: {} admission RECNUMs, {} diagnosis RECNUMs, {} in common",
            admission_recnums.size(), common_recnums + diagnosis_only_recnums.size(), common_recnums);
  if (admission_first && diagnosis_first) {
    const bool a = admission_first->starts_with("LPR");
    const bool d = diagnosis_first->starts_with("LPR");
    if (a && !d) log::warn(kTarget, "Format difference detected: Admission RECNUMs start with 'LPR', diagnosis RECNUMs don't");
    if (d && !a) log::warn(kTarget, "Format difference detected: Diagnosis RECNUMs start with 'LPR', admission RECNUMs don't");
  }
  admission_recnums.clear();
  admission_recnum_named = {};
  diagnosis_only_recnums.clear();
  linker.release_variants();

  log::info(kTarget, "Creating direct mapping from diagnoses to PNRs...");
  model::health::log_diagnosis_mapping(mapping);
  log::info(kTarget, "Mapped diagnoses to {} unique PNRs", people_with_codes);
  for (const std::uint32_t person : dumped) {
    log::info(kTarget, "PNR {} has {} diagnoses", linker.pnr(person), code_counts[person]);
    for (std::size_t i = 0; i < 5; ++i) log::info(kTarget, "  Diagnosis {}: {}", i + 1, person_codes[person][i]);
  }
  // Every person some record number leads to: the keys of the PNR to RECNUM
  // mapping. They are normalised already, so they are also the keys of the
  // normalised lookup map, to which the diagnosed persons add nothing.
  log::info(kTarget, "Created PNR to RECNUM mapping with {} unique PNRs", linker.linked_pnrs());

  // LPR3 diagnoses: a child's codes through its contacts, the rest counted.
  std::vector<std::vector<std::string>> lpr3_codes_by_child(child_keys.size());
  std::uint64_t lpr3_count = 0;
  std::uint64_t lpr3_grouped_contacts = 0;
  if (lpr3_diagnoser_dir) {
    log::info(kTarget, "Loading LPR3 diagnosis records from {}", io::display(*lpr3_diagnoser_dir));
    TextIds unlinked_contacts;
    PLENROW_TRY(load_records<registers::Lpr3DiagnoserRecord>(
        *lpr3_diagnoser_dir, "LPR3 diagnosis", [&](const registers::Lpr3DiagnoserRecord& d) {
          ++lpr3_count;
          if (!d.DW_EK_KONTAKT) return;
          const std::string_view contact = trim_white_space(*d.DW_EK_KONTAKT);
          const std::uint32_t id = contacts.find(contact);
          if (id == kNone) {
            unlinked_contacts.insert(contact);
            return;
          }
          if (!contact_has_diagnoses[id]) ++lpr3_grouped_contacts;
          contact_has_diagnoses[id] = true;
          if (d.kode && contact_child[id] != kNone) lpr3_codes_by_child[contact_child[id]].emplace_back(*d.kode);
        }));
    log::info(kTarget, "Loaded {} LPR3 diagnosis records", lpr3_count);
    lpr3_grouped_contacts += unlinked_contacts.size();
  } else {
    log::info(kTarget, "LPR3 diagnoses not available, using only LPR diagnoses");
  }
  contacts.clear();
  contact_child = {};
  contact_has_diagnoses = {};

  // Children, ordered by PNR so that runs repeat.
  log::info(kTarget, "Finding primary children for SCD analysis");
  std::vector<const std::string*> children;
  for (const auto& [key, ind] : population.individuals) {
    if (ind.is_primary_subject) children.push_back(&ind.pnr);
  }
  std::sort(children.begin(), children.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  log::info(kTarget, "Analyzing {} primary children for SCD", children.size());

  if (lpr3_count > 0) {
    log::info("plenrow::model::health::utils", "Grouped {} LPR3 diagnoses across {} unique contacts", lpr3_count,
              lpr3_grouped_contacts);
  }

  log::info(kTarget, "Building normalized PNR lookup map for better matching...");
  log::info(kTarget, "Created normalized PNR map with {} entries", linker.linked_pnrs());

  // Classification.
  const auto n = static_cast<std::int32_t>(children.size());
  const std::int32_t progress_interval = n <= 10000 ? 1000 : (n <= 100000 ? 5000 : 20000);
  ScdResultMap results;
  results.reserve(children.size());
  std::int32_t child_number = 0;
  std::int32_t scd_count = 0;
  std::int32_t format_corrected = 0;
  std::int64_t mapped_children = 0;
  static const std::vector<std::string> kNoCodes;
  for (const std::string* pnr_ptr : children) {
    const std::string& pnr = *pnr_ptr;
    ++child_number;
    if (child_number % progress_interval == 0) {
      log::info(kTarget, "Checked {} of {} children for SCD ({:.1f}%)...", child_number, n, percent_of(child_number, n));
    }
    const std::string key = normalize_pnr(pnr);
    const std::uint32_t person = key.empty() ? kNone : linker.pnr_id(key);

    const std::vector<std::string>* lpr_codes = &kNoCodes;
    if (person != kNone && code_counts[person] > 0) {
      ++mapped_children;
      lpr_codes = &person_codes[person];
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
      if (person != kNone && linker.linked(person)) ++format_corrected;
      log::debug(kTarget, "No diagnoses found for child with PNR: {}", pnr);
    }

    const std::vector<std::string>* lpr3_codes = &kNoCodes;
    if (const std::uint32_t child = key.empty() ? kNone : child_keys.find(key); child != kNone) {
      lpr3_codes = &lpr3_codes_by_child[child];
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
    algorithms::ScdCodeResult lpr3_result = ScdAlgorithm::flag_codes(*lpr3_codes);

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

  log::info(kTarget, "SCD Analysis complete: {} of {} children have SCD ({:.1f}%)", scd_count, n, percent_of(scd_count, n));
  log::info(kTarget, "PNR format differences detected and corrected: {} of {} children ({:.1f}%)", format_corrected, n,
            percent_of(format_corrected, n));
  const std::int64_t unmapped = n - mapped_children;
  log::info(kTarget, "{} of {} children ({:.1f}%) had no mapped diagnoses - they may be healthy or have no hospital visits",
            unmapped, n, percent_of(unmapped, n));
  return results;
}

}  // namespace plenrow::cli::processors
