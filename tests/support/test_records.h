// A small record type for testing the temporal model without Parquet files:
// a person key, two values and a tag that tells records apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/temporal/longitudinal.h"

namespace plenrow::model::temporal::testing {

struct TestRecord {
  std::optional<std::string> PNR;
  std::optional<int> KOM;
  std::optional<double> INCOME;
  std::string tag;
};

// A timeline's period keys as a plain list.
template <class Timeline>
std::vector<std::string> periods_of(const Timeline& timeline) {
  std::vector<std::string> out;
  for (const auto& p : timeline.time_periods()) out.emplace_back(p);
  return out;
}

}  // namespace plenrow::model::temporal::testing

namespace plenrow::model::temporal {

template <>
struct LongitudinalRecord<testing::TestRecord> {
  static constexpr RegisterKind register_kind = RegisterKind::Bef;
  static std::optional<std::string_view> person_key(const testing::TestRecord& r) {
    if (!r.PNR) return std::nullopt;
    return std::string_view(*r.PNR);
  }
};

}  // namespace plenrow::model::temporal
