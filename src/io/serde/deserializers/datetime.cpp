// The lenient date kind, column by column.
#include "io/serde/deserializers/datetime.h"

#include "records/columns.h"
#include "records/value_text.h"

namespace plenrow::io::serde::deserializers {

using columnar::TypeId;
using records::CellError;
using records::floor_div;
using records::for_each_valid;
using records::OutSpan;
using records::raw_value;

namespace {

void put(records::OptText& slot, std::optional<std::string> text) {
  if (text) slot.assign(*text);
}

}  // namespace

std::optional<CellError> LenientDate::check(const columnar::ArrayPtr& column) {
  const TypeId id = column->type->id();
  // Booleans, unsigned integers and floats hold no date.
  const bool unsigned_integer = columnar::is_integer(id) && !columnar::is_signed_integer(id);
  if (id == TypeId::Boolean || unsigned_integer || columnar::is_floating(id) || is_refused_by_all(id))
    return records::refuse_first_present(*column, kExpected);
  return std::nullopt;
}

void LenientDate::convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end, OutSpan<Value> out) {
  const columnar::ArrayData& a = *column;
  switch (a.type->id()) {
    case TypeId::Int8:
      for_each_valid(a, begin, end, [&](int64_t i) { put(out[i], date_from_integer(raw_value<int8_t>(a, i))); });
      return;
    case TypeId::Int16:
      for_each_valid(a, begin, end, [&](int64_t i) { put(out[i], date_from_integer(raw_value<int16_t>(a, i))); });
      return;
    case TypeId::Int32:
      for_each_valid(a, begin, end, [&](int64_t i) { put(out[i], date_from_integer(raw_value<int32_t>(a, i))); });
      return;
    case TypeId::Int64:
      for_each_valid(a, begin, end, [&](int64_t i) { put(out[i], date_from_integer(raw_value<int64_t>(a, i))); });
      return;
    case TypeId::Date32:
      for_each_valid(a, begin, end, [&](int64_t i) {
        put(out[i], date_from_epoch_seconds(static_cast<int64_t>(raw_value<int32_t>(a, i)) * 86400));
      });
      return;
    case TypeId::Date64:
      for_each_valid(a, begin, end,
                     [&](int64_t i) { put(out[i], date_from_epoch_seconds(floor_div(raw_value<int64_t>(a, i), 1000))); });
      return;
    case TypeId::Timestamp: {
      const int64_t tps = records::ticks_per_second(a.type->unit());
      for_each_valid(a, begin, end,
                     [&](int64_t i) { put(out[i], date_from_epoch_seconds(floor_div(raw_value<int64_t>(a, i), tps))); });
      return;
    }
    case TypeId::Time32:
      for_each_valid(a, begin, end, [&](int64_t i) { put(out[i], date_from_unix_seconds(raw_value<int32_t>(a, i))); });
      return;
    case TypeId::Time64:
    case TypeId::Duration:
      for_each_valid(a, begin, end, [&](int64_t i) { put(out[i], date_from_unix_seconds(raw_value<int64_t>(a, i))); });
      return;
    case TypeId::Decimal128: {
      const int32_t scale = a.type->scale();
      for_each_valid(a, begin, end, [&](int64_t i) {
        if (auto text = records::decimal_text(raw_value<columnar::Decimal128Value>(a, i).to_int128(), scale))
          put(out[i], date_from_text(*text));
      });
      return;
    }
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Dictionary:
      records::for_each_text(column, begin, end, [&](int64_t i, std::string_view t) { put(out[i], date_from_text(t)); });
      return;
    default: return;
  }
}

}  // namespace plenrow::io::serde::deserializers
