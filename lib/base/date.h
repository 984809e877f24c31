// Calendar dates as day numbers, for differences and comparisons of dates.
#pragma once

#include <chrono>
#include <cstdint>

namespace plenrow {

// Days from 1970-01-01 (negative before it) of a proleptic Gregorian date.
inline std::int64_t day_number(std::chrono::year_month_day date) {
  return std::chrono::sys_days(date).time_since_epoch().count();
}

}  // namespace plenrow
