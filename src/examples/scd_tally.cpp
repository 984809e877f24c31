// The two parallel steps of the direct SCD analysis: the tally over every
// patient and the missed-code search.

#include <algorithm>
#include <optional>

#include "algorithms/scd.h"
#include "base/worker_pool.h"
#include "examples/direct_scd_analysis.h"

namespace plenrow::examples {

using algorithms::ScdAlgorithm;

// Zero workers count as one, which avoids a division by zero. With 3 patients and 8 workers the
// quotient is 0 and kMinChunkSize decides, so that constant must stay above zero: tally_scd_chunks
// divides by this result.
std::size_t scd_chunk_size(std::size_t pnr_count, std::size_t workers) {
  return std::max(pnr_count / std::max<std::size_t>(workers, 1), kMinChunkSize);
}

// Counts add up the same in either order, but samples do not: those of the left side come first
// and the right side only fills the room that remains. Callers must therefore merge in input
// order.
ScdChunkTally merge_chunk_tallies(ScdChunkTally left, ScdChunkTally right) {
  for (auto& [name, count] : right.category_counts) {
    auto it = left.category_counts.find(name);
    if (it == left.category_counts.end()) left.category_counts.emplace(name, count);
    else it->second += count;
  }
  left.scd_patients += right.scd_patients;
  for (auto& sample : right.samples) {
    if (left.samples.size() >= kMaxPatientSamples) break;
    left.samples.push_back(std::move(sample));
  }
  return left;
}

namespace {

// A hash set has no dependable order; sorting keeps the sample lists the same from run to run.
std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// A patient without diagnoses or without SCD adds nothing. One with two categories adds 1 to each
// category but only 1 to scd_patients, so the category counts can sum to more than the patients. A
// number repeated in the input is counted again.
ScdChunkTally tally_chunk(std::span<const std::string> pnrs, const model::health::DiagnosesByPnr& diagnoses) {
  ScdChunkTally tally;
  for (const std::string& pnr : pnrs) {
    auto entry = diagnoses.find(pnr);
    if (entry == diagnoses.end()) continue;
    const algorithms::ScdCodeResult result = ScdAlgorithm::flag_codes(entry->second);
    if (!result.has_scd) continue;
    for (const std::string& category : result.categories) {
      auto it = tally.category_counts.find(category);
      if (it == tally.category_counts.end()) tally.category_counts.emplace(category, 1);
      else ++it->second;
    }
    ++tally.scd_patients;
    // Each chunk may fill the whole sample limit, since the chunks before it may hold no SCD
    // patient; merging trims the surplus.
    if (tally.samples.size() < kMaxPatientSamples)
      tally.samples.push_back({pnr, sorted(result.categories), sorted(result.codes)});
  }
  return tally;
}

}  // namespace

ScdChunkTally tally_scd_chunks(std::span<const std::string> pnrs, const model::health::DiagnosesByPnr& diagnoses) {
  if (pnrs.empty()) return {};
  const std::size_t workers = concurrency();
  const std::size_t size = scd_chunk_size(pnrs.size(), workers);
  // Rounded up so the remainder gets its own chunk: 2500 patients at size 1000 make 3 chunks, the
  // last holding 500.
  const std::size_t chunks = (pnrs.size() + size - 1) / size;
  // One slot per chunk, merged in chunk order afterwards: which worker
  // finishes first never shows in the result.
  std::vector<ScdChunkTally> parts(chunks);
  parallel_for(chunks, [&](std::size_t c) {
    const std::size_t begin = c * size;
    parts[c] = tally_chunk(pnrs.subspan(begin, std::min(size, pnrs.size() - begin)), diagnoses);
  });
  ScdChunkTally total;
  for (auto& part : parts) total = merge_chunk_tallies(std::move(total), std::move(part));
  return total;
}

std::vector<MissedCodeCandidate> find_missed_scd_codes(std::span<const std::string> codes) {
  std::vector<std::optional<MissedCodeCandidate>> found(codes.size());
  constexpr std::size_t kBlock = 64;
  // Blocks are rounded up too: 130 codes make 3, the last covering indexes 128 and 129. Each index
  // writes only its own slot, so no lock is needed.
  parallel_for((codes.size() + kBlock - 1) / kBlock, [&](std::size_t block) {
    for (std::size_t i = block * kBlock; i < std::min(codes.size(), (block + 1) * kBlock); ++i) {
      const std::string& code = codes[i];
      std::optional<bool> is_scd;  // classified once, at the first pattern found
      for (const auto& p : MISSED_CODE_PATTERNS) {
        if (code.find(p.pattern) == std::string::npos) continue;
        if (!is_scd) is_scd = ScdAlgorithm::flag_code(code).is_scd;
        if (*is_scd) continue;
        found[i] = MissedCodeCandidate{code, {std::string(p.pattern), std::string(p.description)}};
        // The first matching pattern in table order supplies the description; later matches are
        // ignored.
        break;
      }
    }
  });
  std::vector<MissedCodeCandidate> out;
  for (auto& f : found)
    if (f) out.push_back(std::move(*f));
  // Sorting also puts equal codes side by side, which std::unique below relies on.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  // The caller promises distinct codes; a repeat must not be listed twice.
  out.erase(std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.code == b.code; }),
            out.end());
  return out;
}

}  // namespace plenrow::examples
