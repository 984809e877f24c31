// The registers of a birth cohort read and turned into its population: MFR
// for the children of the cohort years, BEF for everyone found there, then
// migration (VNDS) and death (DOD, DODSAARS) data.
//
// BEF, VNDS, DOD and DODSAARS are read file by file: every row is converted
// (so every warning and count is that of a whole read), each record is applied
// as it passes and each file's batches are released once converted. Nothing
// of these registers is kept beyond what the population holds.
// Log target: "plenrow::cli::processors::cohort".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/population.h"
#include "model/query/filter.h"

namespace plenrow::cli::processors {

inline constexpr std::string_view kCohortProcessorTarget = "plenrow::cli::processors::cohort";

// The years whose birth dates can make a child of the cohort: only a date
// beginning "19" or "20" counts, so the years from `start_year` to `end_year`
// that lie within 1900-2099. Empty when there are none (end before start, or
// the range lies wholly outside).
struct YearRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool empty = true;
};
YearRange cohort_years(std::uint32_t start_year, std::uint32_t end_year);

// The MFR row filter: FOEDSELSDATO starting with the text of any year of
// `years`, one condition per year joined by Or. For an empty range it still
// names FOEDSELSDATO but keeps no row.
model::query::FilterExpr birth_year_filter(const YearRange& years);

// The same rows for a file that stores FOEDSELSDATO as a date (Date32): the
// days from 1 January of the first year to 31 December of the last. Its text
// would be "%Y-%m-%d", so both filters keep the same births.
model::query::FilterExpr birth_date_range_filter(const YearRange& years);

// The MFR columns a birth cohort reads besides FOEDSELSDATO, in this order.
const std::vector<std::string>& mfr_cohort_columns();

// Reads the registers and builds the enriched population. MFR is read with
// the filter that suits each file's FOEDSELSDATO column (text or date). VNDS, DOD and
// DODSAARS are skipped when absent; DODSAARS is read only together with DOD.
// A register that cannot be read, or whose records cannot be made, fails.
Result<domain::Population> process_birth_cohort(const std::string& mfr_dir, const std::string& bef_dir,
                                                const std::optional<std::string>& vnds_dir,
                                                const std::optional<std::string>& dod_dir,
                                                const std::optional<std::string>& dodsaars_dir,
                                                std::uint32_t start_year, std::uint32_t end_year);

}  // namespace plenrow::cli::processors
