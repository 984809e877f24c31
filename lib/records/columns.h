// Walking the cells of a column: valid rows, and the text of text-like
// columns (Utf8, LargeUtf8, and Dictionary of either with any integer key).
#pragma once

#include <cstdint>
#include <string_view>

#include "columnar/array.h"

namespace plenrow::records {

inline bool is_text_type(const columnar::DataType& type) {
  using columnar::TypeId;
  switch (type.id()) {
    case TypeId::Utf8:
    case TypeId::LargeUtf8: return true;
    case TypeId::Dictionary: {
      auto v = type.value_type()->id();
      return v == TypeId::Utf8 || v == TypeId::LargeUtf8;
    }
    default: return false;
  }
}

// The fixed-width value at `row` of a column whose values are of type T; the
// caller has checked the column's type and that the row is in range.
template <class T>
T raw_value(const columnar::ArrayData& a, int64_t row) {
  return a.buffers[1]->data_as<T>()[a.offset + row];
}

// Calls fn(row) for every valid row in [begin, end).
template <class Fn>
void for_each_valid(const columnar::ArrayData& column, int64_t begin, int64_t end, Fn&& fn) {
  if (column.type->id() == columnar::TypeId::Null) return;
  const uint8_t* v = column.validity();
  if (!v) {
    if (column.null_count == column.length && column.length > 0) return;
    for (int64_t i = begin; i < end; ++i) fn(i);
    return;
  }
  for (int64_t i = begin; i < end; ++i)
    if (columnar::bits::get(v, column.offset + i)) fn(i);
}

// Calls fn(row, text) for every valid row in [begin, end) of a text-like column.
template <class Fn>
void for_each_text(const columnar::ArrayPtr& column, int64_t begin, int64_t end, Fn&& fn) {
  using columnar::TypeId;
  switch (column->type->id()) {
    case TypeId::Utf8: {
      columnar::StringArray a(column);
      for_each_valid(*column, begin, end, [&](int64_t i) { fn(i, a.value(i)); });
      return;
    }
    case TypeId::LargeUtf8: {
      columnar::LargeStringArray a(column);
      for_each_valid(*column, begin, end, [&](int64_t i) { fn(i, a.value(i)); });
      return;
    }
    case TypeId::Dictionary: {
      columnar::DictionaryArray d(column);
      const auto& values = d.dictionary();
      if (values->type->id() == TypeId::Utf8) {
        columnar::StringArray a(values);
        for_each_valid(*column, begin, end, [&](int64_t i) { fn(i, a.value(d.index(i))); });
      } else {
        columnar::LargeStringArray a(values);
        for_each_valid(*column, begin, end, [&](int64_t i) { fn(i, a.value(d.index(i))); });
      }
      return;
    }
    default: return;
  }
}

inline int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace plenrow::records
