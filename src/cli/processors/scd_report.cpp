/*
 * Turns the per-child SCD results into printable text. One pass over the map counts the children
 * with SCD, and a second tallies the categories of those children alone. The tally is then sorted
 * twice, by name and by count, because the map's own order is unspecified and would otherwise show
 * in the rows.
 */
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "cli/processors/scd_analysis.h"
#include "domain/study/format.h"

namespace plenrow::cli::processors {

using domain::study::percent_of;

void sort_counts_desc(std::vector<std::pair<std::string, std::uint64_t>>& pairs) {
  if (pairs.size() < 2) return;
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

std::string format_scd_report(const ScdResultMap& results) {
  const std::uint64_t total = results.size();
  std::uint64_t scd = 0;
  for (const auto& [pnr, child] : results) scd += child.has_scd ? 1 : 0;

  // The keys are views into the category strings held by `results`, so nothing is copied per
  // child; the names become owned strings once per distinct category.
  std::unordered_map<std::string_view, std::uint64_t> table;
  for (const auto& [pnr, child] : results) {
    if (!child.has_scd) continue;
    for (const std::string& category : child.categories) ++table[category];
  }
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  counts.reserve(table.size());
  for (const auto& [name, count] : table) counts.emplace_back(std::string(name), count);
  // Listing the table by name first makes the order among equal counts the
  // same in every run; the stable sort by count keeps it.
  std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  sort_counts_desc(counts);

  std::string out;
  auto it = std::back_inserter(out);
  fmt::format_to(it, "=== Severe Chronic Disease (SCD) Analysis Results ===\n\n");
  fmt::format_to(it, "Total children analyzed: {}\n", total);
  fmt::format_to(it, "Children with SCD: {} ({:.1f}%)\n\n", scd, percent_of(scd, total));
  fmt::format_to(it, "SCD Categories by Frequency:\n");
  // The share is of all children analysed: 5 of 200 gives 2.5%. A child counts under each of its
  // categories, so the shares need not add up to 100.
  for (const auto& [name, count] : counts)
    fmt::format_to(it, "  - {}: {} children ({:.1f}% of cohort)\n", name, count, percent_of(count, total));
  return out;
}

}  // namespace plenrow::cli::processors
