// The basic lenient field kinds of the register records: 32-bit integer,
// 64-bit float, boolean and text. Each turns a cell into an optional value;
// a value that cannot be converted becomes absent with a warning (target
// kBasicTarget), and only a column type the kind does not take fails the
// record batch, with "invalid type: {}, expected {}".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "columnar/type.h"
#include "records/kind.h"
#include "records/opt_text.h"
#include "records/value_text.h"

namespace plenrow::io::serde::deserializers {

inline constexpr std::string_view kBasicTarget = "plenrow::io::serde::deserializers::basic";

// Text parsers of the kinds. Each trims the text (Unicode White_Space); the
// empty text, "null" and "NULL" are absent without a warning.
std::optional<int32_t> parse_i32_from_text(std::string_view text);
std::optional<double> parse_f64_from_text(std::string_view text);
std::optional<bool> parse_bool_from_text(std::string_view text);
// The shortest round-trip digits of a double in plain notation ("NaN",
// "Infinity", "-Infinity"), and the decimal text of a Decimal128 value.
using records::decimal_text;
using records::float_to_text;

// A float to a 32-bit integer: absent with a warning when NaN, infinite, out
// of range or not a whole number.
std::optional<int32_t> parse_i32_from_float(double value);

// Byte arrays, sequences and maps: no lenient kind takes them.
inline bool is_refused_by_all(columnar::TypeId id) {
  using columnar::TypeId;
  return id == TypeId::Binary || id == TypeId::LargeBinary || id == TypeId::FixedSizeBinary || columnar::is_nested(id);
}

struct LenientI32 {
  using Value = std::optional<int32_t>;
  static constexpr std::string_view kExpected = "a string or an integer";
  static std::optional<records::CellError> check(const columnar::ArrayPtr& column);
  static void convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, records::OutSpan<Value> out);
};

struct LenientF64 {
  using Value = std::optional<double>;
  static constexpr std::string_view kExpected = "a string or a float";
  static std::optional<records::CellError> check(const columnar::ArrayPtr& column);
  static void convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, records::OutSpan<Value> out);
};

struct LenientBool {
  using Value = std::optional<bool>;
  static constexpr std::string_view kExpected = "a string or a boolean";
  static std::optional<records::CellError> check(const columnar::ArrayPtr& column);
  static void convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, records::OutSpan<Value> out);
};

struct LenientString {
  using Value = records::OptText;
  static constexpr std::string_view kExpected = "a string or a value that can be converted to a string";
  static std::optional<records::CellError> check(const columnar::ArrayPtr& column);
  static void convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, records::OutSpan<Value> out);
};

// One cell of a column through a kind: the value, or the kind's type error.
template <class Kind>
Result<typename Kind::Value> deserialize_cell(const columnar::ArrayPtr& column, int64_t row) {
  typename Kind::Value value{};
  if (column->is_null(row)) return value;
  if (auto bad = Kind::check(column); bad && bad->row <= row) return fail(bad->message);
  Kind::convert(column, row, row + 1, records::OutSpan<typename Kind::Value>(reinterpret_cast<std::byte*>(&value), 0));
  return value;
}

inline Result<std::optional<int32_t>> deserialize_lenient_i32(const columnar::ArrayPtr& column, int64_t row) {
  return deserialize_cell<LenientI32>(column, row);
}
inline Result<std::optional<double>> deserialize_lenient_f64(const columnar::ArrayPtr& column, int64_t row) {
  return deserialize_cell<LenientF64>(column, row);
}
inline Result<std::optional<bool>> deserialize_lenient_bool(const columnar::ArrayPtr& column, int64_t row) {
  return deserialize_cell<LenientBool>(column, row);
}
inline Result<records::OptText> deserialize_lenient_string(const columnar::ArrayPtr& column, int64_t row) {
  return deserialize_cell<LenientString>(column, row);
}

}  // namespace plenrow::io::serde::deserializers
