// The shared core of the synthetic registers: calendar days, the random
// source, and the table that collects one file's columns in the notations
// real extracts use (typed or text dates, numbers as text).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "columnar/builder.h"
#include "columnar/record_batch.h"

namespace plenrow::gen {

// Days since 1970-01-01.
constexpr int32_t kNever = std::numeric_limits<int32_t>::max();
constexpr int32_t kAlways = std::numeric_limits<int32_t>::min();

int32_t day_of(int y, int m, int d);
std::chrono::year_month_day ymd_of(int32_t d);
int year_of(int32_t d);
std::string iso(int32_t d);

// splitmix64: small, fast and the same everywhere.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int64_t below(int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
  int64_t range(int64_t lo, int64_t hi) { return lo + below(hi - lo + 1); }  // both bounds included
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& a) { return a[static_cast<std::size_t>(below(N))]; }
};

// An independent stream for one purpose and one part (a year, a file).
Rng rng_for(uint64_t seed, std::string_view tag, int64_t part);

// The columns of one file, filled row by row in declaration order.
class Table {
 public:
  enum class T { Text, I32, F64, Date, Bool };

  void col(std::string name, T t);
  // A date column typed as Date32 or held as text.
  void date_col(std::string name, bool typed) { col(std::move(name), typed ? T::Date : T::Text); }

  void s(std::string_view v) { static_cast<columnar::StringBuilder&>(next(T::Text)).append(v); }
  void i(int32_t v) { static_cast<columnar::Int32Builder&>(next(T::I32)).append(v); }
  void f(double v) { static_cast<columnar::Float64Builder&>(next(T::F64)).append(v); }
  void b(bool v) { static_cast<columnar::BooleanBuilder&>(next(T::Bool)).append(v); }
  void null() { next_any().append_null(); }
  // A date in the column's form: Date32, or text in one of four notations.
  void d(int32_t day, int notation = 0);
  // An integer held as text, some with thousands separators.
  void s_num(int64_t v, bool separators);
  void end_row();
  int64_t rows() const { return rows_; }

  Result<columnar::RecordBatch> finish();

 private:
  columnar::ArrayBuilder& next_any();
  columnar::ArrayBuilder& next(T t);
  void set_error(std::string e);

  std::vector<columnar::Field> fields_;
  std::vector<T> kinds_;
  std::vector<std::unique_ptr<columnar::ArrayBuilder>> builders_;
  std::size_t cursor_ = 0;
  int64_t rows_ = 0;
  std::string error_;
};

using T = Table::T;

}  // namespace plenrow::gen
