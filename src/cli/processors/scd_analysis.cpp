#include "cli/processors/scd_analysis.h"

#include <algorithm>
#include <atomic>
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

#include "base/worker_pool.h"
#include "domain/study/format.h"
#include "io/reader.h"
#include "io/record_stream.h"
#include "log/log.h"
#include "model/common/identifiers.h"
#include "model/common/text_ids.h"
#include "model/health/utils.h"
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
// A file without one of the `keys` is warned about. `prepare` sees each batch
// first, on a worker, and gives what `consume` looks up for each record (the
// ids and hashes of the tables that stay unchanged while the batch is read),
// one entry per record; `consume` is told which record it has and what was
// made for it, and fetches what the record a few ahead will need with
// `ahead`.
template <class R, class Item, class Prepare, class Consume, class Ahead>
Status load_records(const fs::path& dir, std::string_view what, std::vector<std::string_view> keys,
                    Prepare&& prepare, Consume&& consume, Ahead&& ahead,
                    const std::atomic<bool>* stop = nullptr, std::size_t window = 4) {
  constexpr std::size_t kAhead = 8;
  using Items = std::vector<Item>;
  PLENROW_TRY((io::stream_prepared_records<R, Items>(
      dir,
      [&](std::span<const R> records) {
        Items items;
        items.reserve(records.size());
        for (const R& r : records) items.push_back(prepare(r));
        return items;
      },
      [&](std::span<R> records, Items& items) -> Status {
        if (stop && stop->load(std::memory_order_relaxed)) return fail("The read was stopped");
        for (std::size_t i = 0; i < records.size(); ++i) {
          if (i + kAhead < records.size()) ahead(items[i + kAhead]);
          consume(records[i], items[i]);
        }
        return {};
      },
      // With the records made and looked up on the pool, reading one file at
      // a time is what limits these registers; their files are small.
      {.window = window, .what = what, .name_directory_on_read_failure = true, .keys = std::move(keys)})));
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

namespace {

using algorithms::ScdAlgorithm;
using model::common::TextIds;
using unicode::trim_white_space;
constexpr std::uint32_t kNone = TextIds::kNone;

// The normalised PNRs of the primary children. The registers are read before
// the children are chosen, but who the children are is known from the start:
// only their codes are kept whole. An empty key would collect every diagnosis
// left without a person, so it links to nothing.
TextIds child_keys_of(const domain::Population& population) {
  TextIds keys;
  for (const auto& [key, ind] : population.individuals) {
    if (!ind.is_primary_subject) continue;
    const std::string k = normalize_pnr(ind.pnr);
    if (!k.empty()) keys.insert(k);
  }
  return keys;
}

// The record-number linkage, which also knows the admissions' own (trimmed)
// record numbers for the matching line (each marked once a diagnosis names
// it). Record numbers, contacts and PNRs are held once each, in compact
// tables that name them by dense ids.
struct Admissions {
  model::health::RecnumLinker linker;
  std::optional<std::string> first;
};

Result<Admissions> load_admissions(const fs::path& dir, const std::atomic<bool>* stop = nullptr) {
  log::info(kTarget, "Loading LPR admission records from {}", io::display(dir));
  using Key = model::health::RecnumLinker::Key;
  Admissions out;
  std::uint64_t count = 0;
  std::vector<std::string> samples;
  PLENROW_TRY((load_records<registers::LprAdmRecord, Key>(
      dir, "LPR admission", {"RECNUM", "PNR"},
      [](const registers::LprAdmRecord& a) { return model::health::RecnumLinker::key(a); },
      [&](const registers::LprAdmRecord& a, const Key& key) {
        ++count;
        out.linker.add(key);
        if (!a.RECNUM) return;
        if (count <= 10) add_sample(samples, *a.RECNUM);
        if (!out.first) out.first.emplace(key.recnum);
      },
      // Read while BEF is, so at no more than two files at once: its tables
      // and batches add to the population's peak.
      [&](const Key& key) { out.linker.prefetch(key); }, stop, 2)));
  log::info(kTarget, "Loaded {} LPR admission records", count);
  log::info(kTarget, "RECNUM format analysis:");
  log::info(kTarget, "Admission RECNUM samples: {}", debug_list(samples, '{', '}'));
  out.linker.finish();
  log::info(kTarget, "Created mapping for {} RECNUM to PNR relations", out.linker.size());
  return out;
}

// LPR3 contacts: each contact leads to the child its PNR names, if any.
// Contacts are marked once an LPR3 diagnosis names them, which counts the
// grouped contacts without a second table.
struct Contacts {
  TextIds ids;
  std::vector<std::uint32_t> child;  // by contact id: child key id or kNone
  std::vector<bool> has_diagnoses;
};

Result<Contacts> load_contacts(const std::optional<fs::path>& dir, const TextIds& child_keys) {
  Contacts out;
  if (!dir) {
    log::info(kTarget, "LPR3 contacts not available, skipping LPR3 kontakter to PNR mapping");
    return out;
  }
  log::info(kTarget, "Loading LPR3 contact records from {}", io::display(*dir));
  // A contact's trimmed identifier, its hash and the child its PNR names.
  struct Item {
    std::string_view contact;
    std::uint32_t hash = 0;
    std::uint32_t child = kNone;
  };
  std::uint64_t count = 0;
  PLENROW_TRY((load_records<registers::Lpr3KontakterRecord, Item>(
      *dir, "LPR3 contact", {},
      [&](const registers::Lpr3KontakterRecord& c) {
        Item item;
        if (!c.DW_EK_KONTAKT || !c.CPR) return item;
        item.contact = trim_white_space(*c.DW_EK_KONTAKT);
        item.hash = TextIds::hash(item.contact);
        item.child = child_keys.find(normalize_pnr(*c.CPR));
        return item;
      },
      [&](const registers::Lpr3KontakterRecord& c, const Item& item) {
        ++count;
        if (!c.DW_EK_KONTAKT || !c.CPR) return;
        const auto [id, fresh] = out.ids.insert(item.contact, item.hash);
        if (id == kNone) return;
        if (fresh) out.child.push_back(kNone);
        // A later record of the same contact replaces the earlier PNR.
        out.child[id] = item.child;
      },
      [&](const Item& item) { out.ids.prefetch_hash(item.hash); })));
  log::info(kTarget, "Loaded {} LPR3 contact records", count);
  out.has_diagnoses.assign(out.ids.size(), false);
  return out;
}

// Diagnoses, each linked to its person as it streams by. A person's codes are
// kept whole only for children; of everyone else the count, and the first
// five codes while the sample dump still looks for people with more than ten.
struct Diagnoses {
  std::vector<std::uint32_t> code_counts;             // by person id
  std::vector<std::vector<std::string>> person_codes;  // by person id
  std::size_t people_with_codes = 0;
  std::vector<std::uint32_t> dumped;  // the first three people to pass ten codes
  model::health::DiagnosisMappingCounts mapping;
};

// What the record-number matching line counts while the diagnoses stream by.
struct RecnumMatching {
  std::vector<std::string> samples;
  std::optional<std::string> first;
  std::vector<bool> admission_named;  // by admission record number id
  std::uint64_t common = 0;
  TextIds diagnosis_only;  // not among the admissions' record numbers
};

void add_diagnosis(Diagnoses& out, const std::vector<bool>& person_is_child, std::uint32_t person,
                   std::string_view code) {
  const std::uint32_t count = ++out.code_counts[person];
  if (count == 1) ++out.people_with_codes;
  const bool sampling = out.dumped.size() < 3;
  std::vector<std::string>& codes = out.person_codes[person];
  if (person_is_child[person] || (sampling && codes.size() < 5)) codes.emplace_back(code);
  if (sampling && count == 11) {
    out.dumped.push_back(person);
    if (out.dumped.size() == 3) {
      for (std::uint32_t id = 0; id < out.code_counts.size(); ++id) {
        if (!person_is_child[id] && out.code_counts[id] <= 10) out.person_codes[id] = {};
      }
    }
  }
}

Result<Diagnoses> load_diagnoses(const fs::path& dir, const Admissions& admissions, const TextIds& child_keys,
                                 RecnumMatching& matching) {
  log::info(kTarget, "Loading LPR diagnosis records from {}", io::display(dir));
  const model::health::RecnumLinker& linker = admissions.linker;
  const std::size_t people = linker.pnr_ids();
  Diagnoses out;
  out.code_counts.assign(people, 0);
  out.person_codes.resize(people);
  std::vector<bool> person_is_child(people, false);
  for (std::uint32_t id = 0; id < people; ++id) person_is_child[id] = child_keys.find(linker.pnr(id)) != kNone;
  matching.admission_named.assign(linker.recnum_ids(), false);
  std::uint64_t count = 0;
  using Found = model::health::RecnumLinker::Found;
  PLENROW_TRY((load_records<registers::LprDiagRecord, Found>(
      dir, "LPR diagnosis", {"RECNUM", "C_DIAG"},
      [&](const registers::LprDiagRecord& d) {
        return d.RECNUM ? linker.lookup(trim_white_space(*d.RECNUM)) : Found{};
      },
      [&](const registers::LprDiagRecord& d, const Found& found) {
        ++count;
        if (!d.RECNUM) return;
        const std::string_view t = trim_white_space(*d.RECNUM);
        if (count <= 10) add_sample(matching.samples, t);
        if (!matching.first) matching.first.emplace(t);
        if (const std::uint32_t a = found.admission; a != kNone) {
          if (!matching.admission_named[a]) ++matching.common;
          matching.admission_named[a] = true;
        } else {
          matching.diagnosis_only.insert(t);
        }

        if (!d.C_DIAG || t.empty()) return;
        if (found.pnr == kNone) {
          ++out.mapping.unmatched;
          return;
        }
        ++out.mapping.mapped;
        add_diagnosis(out, person_is_child, found.pnr, *d.C_DIAG);
      },
      [](const Found&) {})));
  log::info(kTarget, "Loaded {} LPR diagnosis records", count);
  log::info(kTarget, "Normalizing RECNUM values in diagnosis records...");
  log::info(kTarget, "Diagnosis RECNUM samples: {}", debug_list(matching.samples, '{', '}'));
  return out;
}

// Record-number matching; the "first member" of each set is the first record
// number read.
void log_recnum_matching(const Admissions& admissions, const RecnumMatching& matching) {
  log::info(kTarget, "RECNUM matching: {} admission RECNUMs, {} diagnosis RECNUMs, {} in common",
            admissions.linker.admission_recnums(), matching.common + matching.diagnosis_only.size(), matching.common);
  if (admissions.first && matching.first) {
    const bool a = admissions.first->starts_with("LPR");
    const bool d = matching.first->starts_with("LPR");
    if (a && !d) log::warn(kTarget, "Format difference detected: Admission RECNUMs start with 'LPR', diagnosis RECNUMs don't");
    if (d && !a) log::warn(kTarget, "Format difference detected: Diagnosis RECNUMs start with 'LPR', admission RECNUMs don't");
  }
}

void log_diagnosis_mapping(const Diagnoses& diagnoses, const model::health::RecnumLinker& linker) {
  log::info(kTarget, "Creating direct mapping from diagnoses to PNRs...");
  model::health::log_diagnosis_mapping(diagnoses.mapping);
  log::info(kTarget, "Mapped diagnoses to {} unique PNRs", diagnoses.people_with_codes);
  for (const std::uint32_t person : diagnoses.dumped) {
    log::info(kTarget, "PNR {} has {} diagnoses", linker.pnr(person), diagnoses.code_counts[person]);
    for (std::size_t i = 0; i < 5; ++i)
      log::info(kTarget, "  Diagnosis {}: {}", i + 1, diagnoses.person_codes[person][i]);
  }
  // Every person some record number leads to: the keys of the PNR to RECNUM
  // mapping. They are normalised already, so they are also the keys of the
  // normalised lookup map, to which the diagnosed persons add nothing.
  log::info(kTarget, "Created PNR to RECNUM mapping with {} unique PNRs", linker.linked_pnrs());
}

// LPR3 diagnoses: a child's codes through its contacts, the rest counted.
struct Lpr3Codes {
  std::vector<std::vector<std::string>> by_child;  // by child key id
  std::uint64_t count = 0;
  std::uint64_t grouped_contacts = 0;
};

Result<Lpr3Codes> load_lpr3_diagnoses(const std::optional<fs::path>& dir, Contacts& contacts,
                                      const TextIds& child_keys) {
  Lpr3Codes out;
  out.by_child.resize(child_keys.size());
  if (!dir) {
    log::info(kTarget, "LPR3 diagnoses not available, using only LPR diagnoses");
    return out;
  }
  log::info(kTarget, "Loading LPR3 diagnosis records from {}", io::display(*dir));
  TextIds unlinked_contacts;
  // A diagnosis's trimmed contact and its id, looked up on the worker.
  struct Item {
    std::string_view contact;
    std::uint32_t id = kNone;
  };
  PLENROW_TRY((load_records<registers::Lpr3DiagnoserRecord, Item>(
      *dir, "LPR3 diagnosis", {},
      [&](const registers::Lpr3DiagnoserRecord& d) {
        Item item;
        if (!d.DW_EK_KONTAKT) return item;
        item.contact = trim_white_space(*d.DW_EK_KONTAKT);
        item.id = contacts.ids.find(item.contact);
        return item;
      },
      [&](const registers::Lpr3DiagnoserRecord& d, const Item& item) {
        ++out.count;
        if (!d.DW_EK_KONTAKT) return;
        const std::uint32_t id = item.id;
        if (id == kNone) {
          unlinked_contacts.insert(item.contact);
          return;
        }
        if (!contacts.has_diagnoses[id]) ++out.grouped_contacts;
        contacts.has_diagnoses[id] = true;
        if (d.kode && contacts.child[id] != kNone) out.by_child[contacts.child[id]].emplace_back(*d.kode);
      },
      [](const Item&) {})));
  log::info(kTarget, "Loaded {} LPR3 diagnosis records", out.count);
  out.grouped_contacts += unlinked_contacts.size();
  return out;
}

// Children, ordered by PNR so that runs repeat.
std::vector<const std::string*> primary_children(const domain::Population& population) {
  log::info(kTarget, "Finding primary children for SCD analysis");
  // Sorted with each PNR's text beside its pointer, so that comparing does
  // not reach into the persons; the order is the same.
  std::vector<std::pair<std::string_view, const std::string*>> by_pnr;
  for (const auto& [key, ind] : population.individuals) {
    if (ind.is_primary_subject) by_pnr.emplace_back(ind.pnr, &ind.pnr);
  }
  std::sort(by_pnr.begin(), by_pnr.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const std::string*> children;
  children.reserve(by_pnr.size());
  for (const auto& [pnr, ptr] : by_pnr) children.push_back(ptr);
  log::info(kTarget, "Analyzing {} primary children for SCD", children.size());
  return children;
}

// The sample lines of one of the first children with LPR codes.
void log_child_samples(std::int32_t child_number, const std::string& pnr, const std::vector<std::string>& lpr_codes) {
  if (lpr_codes.size() > 10 && child_number < 10) {
    log::info(kTarget, "Child {} has {} diagnoses. Checking for SCD...", pnr, lpr_codes.size());
    for (std::size_t i = 0; i < 5; ++i) {
      const std::string& code = lpr_codes[i];
      log::info(kTarget, "  Diagnosis {}: {}", i + 1, code);
      const auto flag = ScdAlgorithm::flag_code(code);
      if (flag.is_scd) log::info(kTarget, "  ✅ Diagnosis {} is SCD: {}", code, debug_category(flag.category));
    }
  }
}

void log_code_tests(std::int32_t child_number, const std::string& pnr, const std::vector<std::string>& lpr_codes) {
  if (child_number >= 10 || lpr_codes.empty()) return;
  log::info(kTarget, "Child {} has {} diagnoses. Testing 5 samples with ScdAlgorithm::flag_code():", pnr,
            lpr_codes.size());
  for (std::size_t i = 0; i < lpr_codes.size() && i < 5; ++i) {
    const std::string& code = lpr_codes[i];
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

// Both registers' results of one child, logged, and merged into its entry.
ScdChildResult classify_child(std::int32_t child_number, const std::string& pnr,
                              const std::vector<std::string>& lpr_codes, const std::vector<std::string>& lpr3_codes) {
  algorithms::ScdCodeResult lpr_result = ScdAlgorithm::flag_codes(lpr_codes);
  algorithms::ScdCodeResult lpr3_result = ScdAlgorithm::flag_codes(lpr3_codes);

  if (child_number < 20 && !lpr_codes.empty()) {
    if (lpr_result.has_scd) {
      log::info(kTarget, "✅ MATCH: Child {} has SCD matches in LPR: categories={}, codes={}", pnr,
                debug_list(sorted(lpr_result.categories), '[', ']'), debug_list(sorted(lpr_result.codes), '[', ']'));
    } else {
      log::info(kTarget, "❌ NO MATCH: Child {} has {} diagnoses but none match SCD criteria", pnr, lpr_codes.size());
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

  ScdChildResult entry;
  entry.pnr = pnr;
  entry.categories = sorted(merged.categories);
  entry.codes = sorted(merged.codes);
  entry.has_scd = merged.has_scd;
  if (merged.has_scd) {
    log::info(kTarget, "SCD FOUND: Child {} has severe chronic disease - categories: {}, codes: {}", pnr,
              debug_list(entry.categories, '[', ']'), debug_list(entry.codes, '[', ']'));
  }
  entry.scd_result = std::move(merged);
  return entry;
}

// One child classified, and what it adds to the closing counts.
struct Classified {
  ScdChildResult entry;
  bool mapped = false;
  bool format_corrected = false;
};

Classified classify_one(std::int32_t child_number, std::int32_t n, std::int32_t progress_interval,
                        const std::string& pnr, const TextIds& child_keys, const Admissions& admissions,
                        const Diagnoses& diagnoses, const Lpr3Codes& lpr3) {
  static const std::vector<std::string> kNoCodes;
  const model::health::RecnumLinker& linker = admissions.linker;
  Classified out;
  if (child_number % progress_interval == 0) {
    log::info(kTarget, "Checked {} of {} children for SCD ({:.1f}%)...", child_number, n, percent_of(child_number, n));
  }
  const std::string key = normalize_pnr(pnr);
  const std::uint32_t person = key.empty() ? kNone : linker.pnr_id(key);

  const std::vector<std::string>* lpr_codes = &kNoCodes;
  if (person != kNone && diagnoses.code_counts[person] > 0) {
    out.mapped = true;
    lpr_codes = &diagnoses.person_codes[person];
    log_child_samples(child_number, pnr, *lpr_codes);
  } else {
    out.format_corrected = person != kNone && linker.linked(person);
    log::debug(kTarget, "No diagnoses found for child with PNR: {}", pnr);
  }
  const std::vector<std::string>* lpr3_codes = &kNoCodes;
  if (const std::uint32_t child = key.empty() ? kNone : child_keys.find(key); child != kNone) {
    lpr3_codes = &lpr3.by_child[child];
  }
  log_code_tests(child_number, pnr, *lpr_codes);
  out.entry = classify_child(child_number, pnr, *lpr_codes, *lpr3_codes);
  return out;
}

// Children are classified in chunks on the worker pool, each chunk's lines
// held and written in chunk order, and entered into the map in child order:
// the log and the map are those of one pass.
ScdResultMap classify_children(const std::vector<const std::string*>& children, const TextIds& child_keys,
                               const Admissions& admissions, const Diagnoses& diagnoses, const Lpr3Codes& lpr3) {
  const auto n = static_cast<std::int32_t>(children.size());
  const std::int32_t progress_interval = n <= 10000 ? 1000 : (n <= 100000 ? 5000 : 20000);
  constexpr std::size_t kChunk = 2048;
  const std::size_t chunks = (children.size() + kChunk - 1) / kChunk;
  std::vector<std::vector<Classified>> classified(chunks);
  std::vector<log::HeldLines> lines(chunks);
  parallel_for(chunks, [&](std::size_t c) {
    log::HoldLines hold(lines[c]);
    const std::size_t end = std::min(children.size(), (c + 1) * kChunk);
    classified[c].reserve(end - c * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i) {
      classified[c].push_back(classify_one(static_cast<std::int32_t>(i + 1), n, progress_interval, *children[i],
                                           child_keys, admissions, diagnoses, lpr3));
    }
  });

  ScdResultMap results;
  results.reserve(children.size());
  std::int32_t scd_count = 0;
  std::int32_t format_corrected = 0;
  std::int64_t mapped_children = 0;
  for (std::size_t c = 0; c < chunks; ++c) {
    lines[c].release();
    for (Classified& one : classified[c]) {
      if (one.mapped) ++mapped_children;
      if (one.format_corrected) ++format_corrected;
      if (one.entry.has_scd) ++scd_count;
      std::string pnr = one.entry.pnr;
      results.insert_or_assign(std::move(pnr), std::move(one.entry));
    }
    classified[c] = {};
  }

  log::info(kTarget, "SCD Analysis complete: {} of {} children have SCD ({:.1f}%)", scd_count, n, percent_of(scd_count, n));
  log::info(kTarget, "PNR format differences detected and corrected: {} of {} children ({:.1f}%)", format_corrected, n,
            percent_of(format_corrected, n));
  const std::int64_t unmapped = n - mapped_children;
  log::info(kTarget, "{} of {} children ({:.1f}%) had no mapped diagnoses - they may be healthy or have no hospital visits",
            unmapped, n, percent_of(unmapped, n));
  return results;
}

// The step a load is, for an allocation that fails in it.
std::string loading(std::string_view what, const fs::path& dir) {
  return fmt::format("loading {} records from {}", what, io::display(dir));
}

Result<Admissions> load_admissions_guarded(const fs::path& dir, const std::atomic<bool>* stop = nullptr) {
  return guard_step([&] { return loading("LPR admission", dir); }, [&] { return load_admissions(dir, stop); });
}

}  // namespace

struct AdmissionsAhead::Impl {
  explicit Impl(fs::path d) : dir(std::move(d)), load([this] { return load_admissions_guarded(dir, &stop); }) {}

  fs::path dir;
  std::atomic<bool> stop{false};
  log::Ahead<Result<Admissions>> load;  // last: it starts reading at once
};

AdmissionsAhead::AdmissionsAhead(fs::path lpr_adm_dir) : impl_(std::make_unique<Impl>(std::move(lpr_adm_dir))) {}

AdmissionsAhead::~AdmissionsAhead() { impl_->stop = true; }

Result<ScdResultMap> run_scd_analysis(const domain::Population& population, const fs::path& lpr_diag_dir,
                                      const std::optional<fs::path>& lpr3_diagnoser_dir, const fs::path& lpr_adm_dir,
                                      const std::optional<fs::path>& lpr3_kontakter_dir,
                                      AdmissionsAhead* admissions_ahead) {
  return guard_step("analysing the children for SCD", [&]() -> Result<ScdResultMap> {
    verify_scd_algorithm();
    const TextIds child_keys = child_keys_of(population);

    const bool ahead = admissions_ahead && admissions_ahead->impl().dir == lpr_adm_dir;
    PLENROW_ASSIGN_OR_RETURN(Admissions admissions,
                             ahead ? admissions_ahead->impl().load.take() : load_admissions_guarded(lpr_adm_dir));
    PLENROW_ASSIGN_OR_RETURN(
        Contacts contacts,
        guard_step([&] { return loading("LPR3 contact", lpr3_kontakter_dir.value_or(fs::path())); },
                   [&] { return load_contacts(lpr3_kontakter_dir, child_keys); }));
    RecnumMatching matching;
    PLENROW_ASSIGN_OR_RETURN(const Diagnoses diagnoses,
                             guard_step([&] { return loading("LPR diagnosis", lpr_diag_dir); },
                                        [&] { return load_diagnoses(lpr_diag_dir, admissions, child_keys, matching); }));
    log_recnum_matching(admissions, matching);
    // Only the linkage itself is needed from here on.
    matching = {};
    admissions.linker.release_variants();
    log_diagnosis_mapping(diagnoses, admissions.linker);

    PLENROW_ASSIGN_OR_RETURN(
        const Lpr3Codes lpr3,
        guard_step([&] { return loading("LPR3 diagnosis", lpr3_diagnoser_dir.value_or(fs::path())); },
                   [&] { return load_lpr3_diagnoses(lpr3_diagnoser_dir, contacts, child_keys); }));
    contacts = {};

    const std::vector<const std::string*> children = primary_children(population);
    if (lpr3.count > 0) {
      log::info("plenrow::model::health::utils", "Grouped {} LPR3 diagnoses across {} unique contacts", lpr3.count,
                lpr3.grouped_contacts);
    }
    log::info(kTarget, "Building normalized PNR lookup map for better matching...");
    log::info(kTarget, "Created normalized PNR map with {} entries", admissions.linker.linked_pnrs());
    return classify_children(children, child_keys, admissions, diagnoses, lpr3);
  });
}

}  // namespace plenrow::cli::processors
