// The basic lenient kinds, column by column.
#include "io/serde/deserializers/basic.h"

#include <charconv>

#include "io/serde/deserializers/text_rules.h"
#include "log/log.h"
#include "records/columns.h"
#include "records/value_text.h"

namespace plenrow::io::serde::deserializers {

using columnar::TypeId;
using records::CellError;
using records::for_each_text;
using records::for_each_valid;
using records::OutSpan;
using records::raw_value;

namespace {

// Byte arrays, sequences and maps: no lenient kind takes them.
bool is_refused_by_all(TypeId id) {
  switch (id) {
    case TypeId::Binary:
    case TypeId::LargeBinary:
    case TypeId::FixedSizeBinary:
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::FixedSizeList:
    case TypeId::Struct:
    case TypeId::Map: return true;
    default: return false;
  }
}

// Calls on_signed(row, int64), on_unsigned(row, uint64), on_float(row, double)
// or on_text(row, text) for every valid row in [begin, end), by column type.
// Temporal cells are their raw counts; Decimal128 is its decimal text.
template <class S, class U, class F, class T>
void visit_cells(const columnar::ArrayPtr& column, int64_t begin, int64_t end, S&& on_signed, U&& on_unsigned,
                 F&& on_float, T&& on_text) {
  // The reference spares the row loops a shared_ptr dereference per cell; column itself is still
  // needed for for_each_text, which takes the pointer.
  const columnar::ArrayData& a = *column;
  // The type is examined once per call, so each case runs its own tight loop with a fixed cell
  // width. Rows that are null get no callback, and their output slot stays as the caller set it.
  switch (a.type->id()) {
    case TypeId::Int8:
      for_each_valid(a, begin, end, [&](int64_t i) { on_signed(i, raw_value<int8_t>(a, i)); });
      return;
    case TypeId::Int16:
      for_each_valid(a, begin, end, [&](int64_t i) { on_signed(i, raw_value<int16_t>(a, i)); });
      return;
    case TypeId::Int32:
    case TypeId::Date32:
    case TypeId::Time32:
      for_each_valid(a, begin, end, [&](int64_t i) { on_signed(i, raw_value<int32_t>(a, i)); });
      return;
    case TypeId::Int64:
    case TypeId::Date64:
    case TypeId::Time64:
    case TypeId::Timestamp:
    case TypeId::Duration:
      for_each_valid(a, begin, end, [&](int64_t i) { on_signed(i, raw_value<int64_t>(a, i)); });
      return;
    // Unsigned widths go to their own callback rather than being widened to int64, because a
    // UInt64 above INT64_MAX would turn negative there and slip past the range checks.
    case TypeId::UInt8:
      for_each_valid(a, begin, end, [&](int64_t i) { on_unsigned(i, raw_value<uint8_t>(a, i)); });
      return;
    case TypeId::UInt16:
      for_each_valid(a, begin, end, [&](int64_t i) { on_unsigned(i, raw_value<uint16_t>(a, i)); });
      return;
    case TypeId::UInt32:
      for_each_valid(a, begin, end, [&](int64_t i) { on_unsigned(i, raw_value<uint32_t>(a, i)); });
      return;
    case TypeId::UInt64:
      for_each_valid(a, begin, end, [&](int64_t i) { on_unsigned(i, raw_value<uint64_t>(a, i)); });
      return;
    case TypeId::Float16:
      // Half floats are stored as 16 raw bits, so they are read as uint16 and decoded; a plain
      // numeric cast would give the bit pattern's integer value.
      for_each_valid(a, begin, end, [&](int64_t i) {
        on_float(i, static_cast<double>(columnar::half_to_float(raw_value<uint16_t>(a, i))));
      });
      return;
    case TypeId::Float32:
      for_each_valid(a, begin, end, [&](int64_t i) { on_float(i, static_cast<double>(raw_value<float>(a, i))); });
      return;
    case TypeId::Float64:
      for_each_valid(a, begin, end, [&](int64_t i) { on_float(i, raw_value<double>(a, i)); });
      return;
    case TypeId::Decimal128: {
      // The scale belongs to the column type, so one read serves every row. The text then takes
      // the same path as a string cell, which means that for LenientI32 a decimal point in it
      // counts as an invalid digit.
      const int32_t scale = a.type->scale();
      for_each_valid(a, begin, end, [&](int64_t i) {
        // A scale whose text would run past 80 characters leaves the value absent.
        if (auto text = records::decimal_text(raw_value<columnar::Decimal128Value>(a, i).to_int128(), scale))
          on_text(i, std::string_view(*text));
      });
      return;
    }
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Dictionary: for_each_text(column, begin, end, on_text); return;
    // Boolean ends up here with no callback made. LenientBool and LenientString therefore handle
    // it before calling visit_cells, while LenientI32 and LenientF64 refuse it in check.
    default: return;
  }
}

// Both bounds are inclusive: 2147483647 is kept, 2147483648 is logged and becomes absent instead
// of wrapping to a negative number.
std::optional<int32_t> i32_from_signed(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
  log::warn(kBasicTarget, "Integer value {} out of range for i32", v);
  return std::nullopt;
}

std::optional<int32_t> i32_from_unsigned(uint64_t v) {
  // Only the upper bound matters for an unsigned value. INT32_MAX is cast up so that the
  // comparison is made in 64 bits: a UInt32 cell of 4294967295 becomes absent, not -1.
  if (v <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int32_t>(v);
  log::warn(kBasicTarget, "Unsigned integer value {} out of range for i32", v);
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<CellError> LenientI32::check(const columnar::ArrayPtr& column) {
  // Only the column type is judged here; single values that do not fit are left to convert, which
  // makes them absent without failing the batch.
  TypeId id = column->type->id();
  if (id == TypeId::Boolean || is_refused_by_all(id)) return records::refuse_first_present(*column, kExpected);
  return std::nullopt;
}

void LenientI32::convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, OutSpan<Value> out) {
  const columnar::ArrayData& a = *column;
  // The common case of an Int32 column: a straight copy.
  if (a.type->id() == TypeId::Int32 || a.type->id() == TypeId::Date32 || a.type->id() == TypeId::Time32) {
    // Adding the array's offset to the pointer once lets the loop index by logical row, as a
    // sliced array starts partway into its buffer. No range check is needed because the cells are
    // already 32 bits wide.
    const int32_t* values = a.buffers[1]->data_as<int32_t>() + a.offset;
    for_each_valid(a, begin, end, [&](int64_t i) { out[i] = values[i]; });
    return;
  }
  // Each callback writes the slot of the same row number it read, so out is indexed by column row
  // and not from begin. The helpers return nullopt after warning, which clears the slot.
  visit_cells(
      column, begin, end, [&](int64_t i, int64_t v) { out[i] = i32_from_signed(v); },
      [&](int64_t i, uint64_t v) { out[i] = i32_from_unsigned(v); },
      [&](int64_t i, double v) { out[i] = parse_i32_from_float(v); },
      [&](int64_t i, std::string_view t) { out[i] = parse_i32_from_text(t); });
}

// ---------------------------------------------------------------------------

std::optional<CellError> LenientF64::check(const columnar::ArrayPtr& column) {
  // Boolean has to be refused here, since visit_cells would otherwise pass over such a column and
  // leave its rows without a value or an error.
  TypeId id = column->type->id();
  if (id == TypeId::Boolean || is_refused_by_all(id)) return records::refuse_first_present(*column, kExpected);
  return std::nullopt;
}

void LenientF64::convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, OutSpan<Value> out) {
  // Integers beyond 2^53 are rounded to the nearest double without a warning: 9007199254740993
  // becomes 9007199254740992. Float cells pass unchanged, NaN and infinities included; only text
  // can fail to convert.
  visit_cells(
      column, begin, end, [&](int64_t i, int64_t v) { out[i] = static_cast<double>(v); },
      [&](int64_t i, uint64_t v) { out[i] = static_cast<double>(v); },
      [&](int64_t i, double v) { out[i] = v; },
      [&](int64_t i, std::string_view t) { out[i] = parse_f64_from_text(t); });
}

// ---------------------------------------------------------------------------

std::optional<CellError> LenientBool::check(const columnar::ArrayPtr& column) {
  TypeId id = column->type->id();
  // Floating columns are refused by type, even if their cells hold just 0.0 and 1.0. Integers,
  // decimals and text are let through and judged value by value.
  if (columnar::is_floating(id) || is_refused_by_all(id)) return records::refuse_first_present(*column, kExpected);
  return std::nullopt;
}

void LenientBool::convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, OutSpan<Value> out) {
  const columnar::ArrayData& a = *column;
  if (a.type->id() == TypeId::Boolean) {
    // Booleans are packed one per bit, so the array's offset counts bits and is added to the row
    // index below, not to this byte pointer.
    const uint8_t* bits = a.buffers[1]->data();
    for_each_valid(a, begin, end, [&](int64_t i) { out[i] = columnar::bits::get(bits, a.offset + i); });
    return;
  }
  visit_cells(
      column, begin, end,
      [&](int64_t i, int64_t v) {
        // A value such as 2 is logged and its slot is not written, so the result is absent only if
        // the caller passed in an empty slot.
        if (v == 0 || v == 1) out[i] = v == 1;
        else log::warn(kBasicTarget, "Integer value {} not valid as boolean (expected 0 or 1)", v);
      },
      [&](int64_t i, uint64_t v) {
        // The same rule as for signed cells, with a warning that names the value as unsigned.
        if (v == 0 || v == 1) out[i] = v == 1;
        else log::warn(kBasicTarget, "Unsigned integer value {} not valid as boolean (expected 0 or 1)", v);
      },
      [&](int64_t, double) {}, [&](int64_t i, std::string_view t) { out[i] = parse_bool_from_text(t); });
}

// ---------------------------------------------------------------------------

std::optional<CellError> LenientString::check(const columnar::ArrayPtr& column) {
  // Boolean and floating columns are accepted here, unlike in the other kinds, because convert has
  // a text form for both.
  if (is_refused_by_all(column->type->id())) return records::refuse_first_present(*column, kExpected);
  return std::nullopt;
}

void LenientString::convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, OutSpan<Value> out) {
  const columnar::ArrayData& a = *column;
  // Boolean cells become the words "true" and "false"; this must come before visit_cells, which
  // has no callback for them.
  if (a.type->id() == TypeId::Boolean) {
    const uint8_t* bits = a.buffers[1]->data();
    for_each_valid(a, begin, end,
                   [&](int64_t i) { out[i].assign(columnar::bits::get(bits, a.offset + i) ? "true" : "false"); });
    return;
  }
  visit_cells(
      column, begin, end,
      [&](int64_t i, int64_t v) {
        // 24 bytes hold any int64: the longest, -9223372036854775808, takes 20 characters. That is
        // why the error code of to_chars is not looked at.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        // to_chars writes no terminating zero, so the length comes from the end pointer it
        // returns.
        out[i].assign(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
      },
      [&](int64_t i, uint64_t v) {
        // The largest uint64, 18446744073709551615, is also 20 characters long.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out[i].assign(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
      },
      [&](int64_t i, double v) { out[i].assign(float_to_text(v)); },
      [&](int64_t i, std::string_view t) {
        // Text is stored trimmed, so " A1 " becomes "A1". Empty text and the null words leave the
        // slot untouched, without a warning.
        if (auto trimmed = trim_non_null(t)) out[i].assign(*trimmed);
      });
}

}  // namespace plenrow::io::serde::deserializers
