// The education-and-income analysis of the `analyze` command: BEF, UDDF and
// IND joined by person for the last period, giving the average income per
// education code, a few persons with high education and low income, and the
// municipalities with the highest and lowest average income.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "model/temporal/joined.h"

namespace plenrow::examples {

// The period analysed when the dataset has none.
inline constexpr std::string_view kDefaultAnalysisPeriod = "2022";
inline constexpr std::size_t kMinEducationIncomes = 5;
inline constexpr std::size_t kMinMunicipalityIncomes = 10;
inline constexpr double kLowIncomeBound = 250000.0;  // DKK, exclusive
inline constexpr std::size_t kMaxListedPersons = 5;

using MunicipalityAverage = std::pair<std::int32_t, double>;

// Highest average first; stable, so equal averages keep their order. An
// average that is not a number sorts after all others.
void sort_municipality_averages(std::vector<MunicipalityAverage>& averages);

// Everything the analysis prints after its title, from a dataset joining
// BEF, UDDF and IND.
std::string format_education_income(const model::temporal::JoinedDataset& dataset);

// Loads BEF, UDDF and IND from `data_dir` and prints the analysis on
// standard output.
Status run_education_income_analysis(const std::string& data_dir);

}  // namespace plenrow::examples
