// The direct SCD analysis: severe chronic disease classified straight from the
// LPR admission and diagnosis registers for every person a diagnosis links to,
// with a diagnostic report on the record numbers that do the linking and a
// search for codes that look like a known SCD condition but are not classified.
//
// The tally over all patients and the missed-code search run on the worker
// pool. Partial results are joined in chunk (list) order, so what they return
// does not depend on the number of workers or on thread timing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "model/health/utils.h"
#include "registers/lpr_adm.h"
#include "registers/lpr_diag.h"

namespace plenrow::examples {

// One sample SCD patient. Categories and codes are listed in byte order.
struct ScdPatientSample {
  std::string pnr;
  std::vector<std::string> categories;
  std::vector<std::string> codes;
};

// The tally of one chunk, of several, or of all patients. A patient counts
// once per distinct category. Categories are kept by name so that the order
// of equal counts in a report never depends on how the work was divided.
struct ScdChunkTally {
  std::map<std::string, std::uint64_t, std::less<>> category_counts;
  std::int32_t scd_patients = 0;
  std::vector<ScdPatientSample> samples;  // the first five SCD patients
};

inline constexpr std::size_t kMaxPatientSamples = 5;
inline constexpr std::size_t kMinChunkSize = 1000;

// Consecutive chunks of n ÷ workers PNRs, but at least kMinChunkSize.
std::size_t scd_chunk_size(std::size_t pnr_count, std::size_t workers);

// Left then right: counts added, samples of the left first, cut to five.
ScdChunkTally merge_chunk_tallies(ScdChunkTally left, ScdChunkTally right);

// Classifies each PNR's code list (PNRs without an entry are skipped) in
// chunks on the worker pool and merges the chunk tallies in list order.
ScdChunkTally tally_scd_chunks(std::span<const std::string> pnrs, const model::health::DiagnosesByPnr& diagnoses);

// A code that contains the pattern of a known SCD condition but is not
// classified as SCD; match_info is (pattern, description).
struct MissedCodeCandidate {
  std::string code;
  std::array<std::string, 2> match_info;
};

struct MissedCodePattern {
  std::string_view pattern;
  std::string_view description;
};
inline constexpr std::array<MissedCodePattern, 5> MISSED_CODE_PATTERNS = {{
    {"C", "Cancer/malignancy"},
    {"E10", "Diabetes type 1"},
    {"G80", "Cerebral palsy"},
    {"K50", "Crohn's disease"},
    {"K51", "Ulcerative colitis"},
}};

// Examines each distinct code once, in parallel; the candidates sorted by code
// (byte order). Each carries the first pattern in table order it contains.
std::vector<MissedCodeCandidate> find_missed_scd_codes(std::span<const std::string> codes);

// --- Pieces of the report, each the text it prints. ---

// The first six characters of a PNR (all of it when shorter), then "...".
std::string short_pnr(std::string_view pnr);

// A list of texts in list notation, each quoted and escaped: ["a", "b"].
std::string text_list(std::span<const std::string> items);

// Record-number format classes with their counts, kept in first-seen order
// so that classes of equal count are listed the same way on every run.
class RecnumFormatCounts {
 public:
  void add(std::string_view recnum);
  // At most ten lines "  {class}: {count} records", largest count first.
  std::string lines();

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, std::uint64_t>> counts_;
};

// The sample and format blocks of the admission register, gathered record by
// record; `index` numbers the records over the whole register from 0.
class AdmissionOverview {
 public:
  void add(std::size_t index, const registers::LprAdmRecord& record);
  std::string text();

 private:
  std::string samples_;
  std::size_t taken_ = 0;
  RecnumFormatCounts formats_;
};

// The same for the diagnosis register; keeps the (RECNUM, C_DIAG) pairs shown
// for the matching test.
class DiagnosisOverview {
 public:
  void add(std::size_t index, const registers::LprDiagRecord& record);
  std::string text();
  const std::vector<std::pair<std::string, std::string>>& samples() const { return samples_; }

 private:
  std::vector<std::pair<std::string, std::string>> samples_;
  RecnumFormatCounts formats_;
};

// Both overviews of whole registers at once.
std::string admission_overview(const std::vector<registers::LprAdmRecord>& admissions);
std::string diagnosis_overview(const std::vector<registers::LprDiagRecord>& diagnoses,
                               std::vector<std::pair<std::string, std::string>>* samples = nullptr);

// Whether each sample's record number links to a person, as read and through
// its variants.
// `is_key` tells whether a text is, exactly, a key of the record-number map.
std::string recnum_matching_test(const std::vector<std::pair<std::string, std::string>>& samples,
                                 const std::function<bool(std::string_view)>& is_key);

// A code containing "C", "E10", "G80" or "K50".
bool is_probe_code(std::string_view code);

using DiagnosisEntry = model::health::DiagnosesByPnr::value_type;
// At most five entries to probe: first those with more than five codes and a
// probe code, in map order; then the entries with the most codes, which may
// repeat one already chosen.
std::vector<const DiagnosisEntry*> choose_probe_entries(const model::health::DiagnosesByPnr& diagnoses);
// The code lines of the chosen entries.
std::string probe_report(std::span<const DiagnosisEntry* const> entries);

// The sample patients, the totals and every category by frequency.
std::string tally_report(const ScdChunkTally& tally, std::size_t patients);

// The distinct codes of the first `limit` entries of the map, in map order.
std::vector<std::string> codes_for_missed_search(const model::health::DiagnosesByPnr& diagnoses,
                                                 std::size_t limit = 1000);
// The candidate list (at most twenty shown), or the line saying there is none.
std::string missed_codes_report(std::span<const MissedCodeCandidate> candidates);

// The whole run over `data_dir`/lpr_adm and `data_dir`/lpr_diag, printed on
// standard output as it goes. With `transcript`, everything printed is also
// appended to it.
Status run_direct_scd_analysis(const std::string& data_dir, std::string* transcript = nullptr);

}  // namespace plenrow::examples
