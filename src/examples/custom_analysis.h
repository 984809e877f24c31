// The family-changes analysis of the `analyze` command: how family type,
// family id and municipality differ between the first and the last BEF
// period, and the age distribution in the last one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/temporal/longitudinal.h"
#include "registers/bef.h"

namespace plenrow::examples {

// Destinations of the moves counted from Copenhagen (101), in print order.
inline constexpr std::array<std::int32_t, 4> kMoveDestinations = {147, 151, 153, 185};
inline constexpr std::int32_t kCopenhagen = 101;

struct FamilyChanges {
  std::string first_period;
  std::string last_period;
  // Persons with a record in both periods, and those of them whose
  // FAMILIE_TYPE is present in both and differs.
  std::size_t in_both = 0;
  std::size_t changed_family_type = 0;
  std::size_t changed_family_id = 0;
  // Per destination of kMoveDestinations, persons moving there from 101.
  std::array<std::size_t, kMoveDestinations.size()> moves_from_copenhagen{};
  // Ages in the last period: group i holds 10*i to 10*i+9, the last 90 and
  // above; -1 to -9 truncate into group 0.
  std::array<std::size_t, 10> age_groups{};
  // Ages of -10 and below fit no group; they are counted here instead.
  std::size_t ages_below_groups = 0;

  // changed_family_type as a share of in_both, 0 when nobody is in both.
  double changed_family_type_percent() const;
};

// An ALDER text read whole as a signed 32-bit decimal: an optional sign,
// then digits only.
std::optional<std::int32_t> parse_age(std::string_view text);

// The figures of a dataset with at least two periods, comparing the first
// and the last.
FamilyChanges count_family_changes(const model::temporal::LongitudinalDataset<registers::BefRecord>& bef);

// The printed report of those figures, after the title.
std::string format_family_changes(const FamilyChanges& changes);

// Loads "{data_dir}/bef" and prints the analysis on standard output.
Status run_family_changes_analysis(const std::string& data_dir);

}  // namespace plenrow::examples
