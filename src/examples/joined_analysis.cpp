/*
 * Relates income to education and municipality for the persons common to the BEF, UDDF and IND
 * registers. The registers are loaded into one joined dataset, the last of its listed periods is
 * chosen, and a single walk over the common persons fills the income lists and the list of
 * persons. The averages are computed after the walk, and the whole report is built as one string
 * before it is written.
 */
#include "examples/joined_analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "cli/console.h"
#include "cli/handlers/register_report.h"
#include "domain/study/format.h"

namespace plenrow::examples {

using model::temporal::JoinedDataset;
using model::temporal::RegisterKind;

namespace {

// Needs at least one value, as an empty list would give 0 / 0. The lists passed here are created
// by their first push_back, so they are never empty.
double mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The same "?" stands for a person without a BEF record and for a record without the value.
std::string_view or_unknown(std::optional<std::string_view> text) { return text ? *text : std::string_view("?"); }

std::string format_average(std::size_t rank, const MunicipalityAverage& entry) {
  return fmt::format("    {}. KOM {}: {} DKK\n", rank, entry.first, domain::study::fixed(entry.second, 2));
}

}  // namespace

// Sorts from highest to lowest with NaN at the end: 3, NaN, 5 becomes 5, 3, NaN. Without the two
// NaN tests a NaN would compare as equal to every number, which breaks the strict weak ordering
// std::stable_sort requires.
void sort_municipality_averages(std::vector<MunicipalityAverage>& averages) {
  std::stable_sort(averages.begin(), averages.end(), [](const MunicipalityAverage& a, const MunicipalityAverage& b) {
    if (std::isnan(a.second)) return false;
    return std::isnan(b.second) || a.second > b.second;
  });
}

std::string format_education_income(const JoinedDataset& dataset) {
  const auto& pnrs = dataset.common_pnrs();
  std::string out = fmt::format("Found {} common PNRs across registers\n", pnrs.size());
  out += fmt::format("Time periods available: {}\n", cli::handlers::debug_list(dataset.time_periods()));
  // back() on an empty list is undefined, so a dataset without periods falls back to the default
  // one.
  const std::string period =
      dataset.time_periods().empty() ? std::string(kDefaultAnalysisPeriod) : dataset.time_periods().back();
  out += fmt::format("\nAnalyzing data for period: {}\n", period);

  // One walk over the common persons gathers the three sections; only the
  // values they use are kept, not the persons' records.
  const model::temporal::PeriodKeys keys = dataset.match_period(period);
  std::unordered_map<std::string, std::vector<double>> by_education;
  std::unordered_map<std::int32_t, std::vector<double>> by_municipality;
  std::string listed_lines;
  std::size_t listed = 0;
  const model::temporal::Field kom(&registers::BefRecord::KOM);
  const model::temporal::Field alder(&registers::BefRecord::ALDER);
  const model::temporal::Field koen(&registers::BefRecord::KOEN);
  const model::temporal::Field hfaudd(&registers::UddfRecord::HFAUDD);
  const model::temporal::Field perindkialt_13(&registers::IndRecord::PERINDKIALT_13);
  for (const auto& pnr : pnrs) {
    const auto bef = dataset.record_at<RegisterKind::Bef>(pnr, keys);
    const auto uddf = dataset.record_at<RegisterKind::UDDF>(pnr, keys);
    const auto ind = dataset.record_at<RegisterKind::IND>(pnr, keys);
    const auto income_value = ind ? ind.value(perindkialt_13) : std::nullopt;
    // Municipality averages need only BEF and an income. This step therefore comes before the
    // checks below, which skip persons without a UDDF record or an education code.
    if (bef && income_value) {
      if (const auto kom_value = bef.value(kom)) by_municipality[*kom_value].push_back(*income_value);
    }
    if (!uddf || !income_value) continue;
    const auto code_value = uddf.value(hfaudd);
    if (!code_value) continue;
    const std::string_view code = *code_value;
    const double income = *income_value;
    by_education[std::string(code)].push_back(income);
    // A full list stops only the listing. The walk goes on, because the averages still need the
    // remaining persons.
    if (listed == kMaxListedPersons) continue;
    // The level is the first character of the code: "60" qualifies, "35" does not. The empty test
    // must come first, since front() needs a character. Writing the bound as a negated "less than"
    // also rejects a NaN income, for which every comparison is false.
    if (code.empty() || code.front() < '5' || code.front() > '9' || !(income < kLowIncomeBound)) continue;
    ++listed;
    listed_lines += fmt::format("  Person {}: Age {}, Gender {}, Income {}\n", listed,
                                or_unknown(bef ? bef.value(alder) : std::nullopt),
                                or_unknown(bef ? bef.value(koen) : std::nullopt), domain::study::fixed(income, 2));
  }

  out += "\nAverage income by education level:\n";
  for (const auto& [code, incomes] : by_education) {
    if (incomes.size() < kMinEducationIncomes) continue;
    out += fmt::format("  {}: {} DKK (n={})\n", code, domain::study::fixed(mean(incomes), 2), incomes.size());
  }

  // The amount is written out in this heading, so it must be changed together with
  // kLowIncomeBound.
  out += "\nPeople with high education (level 5+) and low income (< 250,000 DKK):\n";
  out += listed_lines;

  out += "\nAverage income by municipality:\n";
  std::vector<MunicipalityAverage> averages;
  for (const auto& [kom, incomes] : by_municipality) {
    if (incomes.size() >= kMinMunicipalityIncomes) averages.emplace_back(kom, mean(incomes));
  }
  sort_municipality_averages(averages);
  // Both lists show the same number of entries and may overlap: with four averages the top takes
  // indexes 0, 1, 2 and the bottom 3, 2, 1.
  const std::size_t shown = std::min<std::size_t>(3, averages.size());
  out += "  Top 3 municipalities by average income:\n";
  for (std::size_t i = 0; i < shown; ++i) out += format_average(i + 1, averages[i]);
  out += "  Bottom 3 municipalities by average income:\n";
  // Counts back from the end, so rank 1 is the lowest average, or a NaN if there is one. With no
  // averages the loop does not run and the unsigned index cannot wrap.
  for (std::size_t i = 0; i < shown; ++i) out += format_average(i + 1, averages[averages.size() - 1 - i]);
  return out;
}

Status run_education_income_analysis(const std::string& data_dir) {
  PLENROW_TRY(cli::console::write_out(
      "Analyzing relationship between education and income\n"
      "==================================================\n"));
  // These must cover the kinds that format_education_income asks the dataset for with record_at.
  static constexpr std::array kKinds = {RegisterKind::Bef, RegisterKind::UDDF, RegisterKind::IND};
  PLENROW_ASSIGN_OR_RETURN(JoinedDataset dataset, JoinedDataset::load_registers(data_dir, kKinds));
  return cli::console::write_out(format_education_income(dataset));
}

}  // namespace plenrow::examples
