// Typed records to a record batch: the reverse direction of the bridge.
//
// The columns follow from a record type's field walk: `R::trace_fields(v)`
// calls `v(index, name, member_pointer)` once per field, in field order, and
// the member's C++ type alone decides the column:
//
//   std::string                      LargeUtf8, not nullable
//   std::optional<std::string>       LargeUtf8, nullable
//   bool                             Boolean, not nullable
//   std::optional<int32_t>           Int32, nullable
//   std::optional<double>            Float64, nullable
//   std::vector<std::string>         LargeList of a non-nullable LargeUtf8 "element", not nullable
//   std::map<std::string, double>    Map of "entries" {"key" LargeUtf8, "value" Float64}, keys
//                                    not sorted, nothing nullable
//   std::optional<E>, E a named enum Dictionary(UInt32, LargeUtf8) of the variant names, nullable
//
// A named enum is a type with `E::kNames` and `e.name()` giving the text of a
// value. No field or schema carries metadata. An absent optional is a null; an
// empty list or map is an empty list or map, never a null.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "columnar/builder.h"
#include "columnar/record_batch.h"
#include "columnar/type.h"
#include "records/kind.h"

namespace plenrow::records {

template <class E>
concept NamedEnum = requires(const E& e) {
  E::kNames;
  { e.name() } -> std::convertible_to<std::string_view>;
};

// The column of one member type: its Arrow type, nullability and how a value
// is appended to a builder made for that type.
template <class T>
struct ColumnOf;

template <>
struct ColumnOf<std::string> {
  static columnar::TypePtr type() { return columnar::large_utf8(); }
  static constexpr bool nullable = false;
  static void append(columnar::ArrayBuilder& b, const std::string& v) {
    static_cast<columnar::LargeStringBuilder&>(b).append(v);
  }
};

template <>
struct ColumnOf<std::optional<std::string>> {
  static columnar::TypePtr type() { return columnar::large_utf8(); }
  static constexpr bool nullable = true;
  static void append(columnar::ArrayBuilder& b, const std::optional<std::string>& v) {
    if (v) static_cast<columnar::LargeStringBuilder&>(b).append(*v);
    else b.append_null();
  }
};

template <>
struct ColumnOf<bool> {
  static columnar::TypePtr type() { return columnar::boolean(); }
  static constexpr bool nullable = false;
  static void append(columnar::ArrayBuilder& b, bool v) { static_cast<columnar::BooleanBuilder&>(b).append(v); }
};

template <>
struct ColumnOf<std::optional<std::int32_t>> {
  static columnar::TypePtr type() { return columnar::int32(); }
  static constexpr bool nullable = true;
  static void append(columnar::ArrayBuilder& b, const std::optional<std::int32_t>& v) {
    if (v) static_cast<columnar::Int32Builder&>(b).append(*v);
    else b.append_null();
  }
};

template <>
struct ColumnOf<std::optional<double>> {
  static columnar::TypePtr type() { return columnar::float64(); }
  static constexpr bool nullable = true;
  static void append(columnar::ArrayBuilder& b, const std::optional<double>& v) {
    if (v) static_cast<columnar::Float64Builder&>(b).append(*v);
    else b.append_null();
  }
};

template <>
struct ColumnOf<std::vector<std::string>> {
  static columnar::TypePtr type() {
    return columnar::large_list(columnar::Field("element", columnar::large_utf8(), false));
  }
  static constexpr bool nullable = false;
  static void append(columnar::ArrayBuilder& b, const std::vector<std::string>& v) {
    auto& list = static_cast<columnar::LargeListBuilder&>(b);
    list.append();
    auto& items = list.value_builder_as<columnar::LargeStringBuilder>();
    for (const auto& s : v) items.append(s);
  }
};

template <>
struct ColumnOf<std::map<std::string, double>> {
  static columnar::TypePtr type() {
    return columnar::map(columnar::large_utf8(), columnar::Field("value", columnar::float64(), false), false);
  }
  static constexpr bool nullable = false;
  static void append(columnar::ArrayBuilder& b, const std::map<std::string, double>& v) {
    auto& map = static_cast<columnar::MapBuilder&>(b);
    map.append();
    auto& keys = map.key_builder_as<columnar::LargeStringBuilder>();
    auto& items = map.item_builder_as<columnar::Float64Builder>();
    for (const auto& [k, x] : v) {
      keys.append(k);
      items.append(x);
    }
  }
};

template <NamedEnum E>
struct ColumnOf<std::optional<E>> {
  static columnar::TypePtr type() { return columnar::dictionary(columnar::uint32(), columnar::large_utf8()); }
  static constexpr bool nullable = true;
  static void append(columnar::ArrayBuilder& b, const std::optional<E>& v) {
    if (v) static_cast<columnar::DictionaryBuilder&>(b).append(v->name());
    else b.append_null();
  }
};

// The schema of record type R, from its field walk.
template <class R>
columnar::SchemaPtr schema_of() {
  std::vector<columnar::Field> fields;
  R::trace_fields([&](std::size_t, std::string_view name, auto member) {
    using V = typename detail::member_of<decltype(member)>::value;
    fields.emplace_back(std::string(name), ColumnOf<V>::type(), ColumnOf<V>::nullable);
  });
  return columnar::schema(std::move(fields));
}

// One record batch of `schema_of<R>()` with one row per record of `records`
// (any range of R, or of pointers to R), in range order. Fails only when a
// builder cannot hold the data (offsets past their range).
template <class R, class Range>
Result<columnar::RecordBatch> to_record_batch(const Range& records) {
  columnar::SchemaPtr schema = schema_of<R>();
  std::vector<std::unique_ptr<columnar::ArrayBuilder>> builders;
  builders.reserve(static_cast<std::size_t>(schema->num_fields()));
  for (const auto& f : schema->fields()) {
    PLENROW_ASSIGN_OR_RETURN(auto b, columnar::make_builder(f.type));
    builders.push_back(std::move(b));
  }
  const auto deref = [](const auto& r) -> const R& {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(r)>>) return *r;
    else return r;
  };
  int64_t rows = 0;
  for (const auto& b : builders) b->reserve(static_cast<int64_t>(std::size(records)));
  for (const auto& item : records) {
    const R& record = deref(item);
    R::trace_fields([&](std::size_t i, std::string_view, auto member) {
      using V = typename detail::member_of<decltype(member)>::value;
      ColumnOf<V>::append(*builders[i], record.*member);
    });
    ++rows;
  }
  std::vector<columnar::ArrayPtr> columns;
  columns.reserve(builders.size());
  for (auto& b : builders) {
    PLENROW_ASSIGN_OR_RETURN(auto column, b->finish());
    columns.push_back(std::move(column));
  }
  return columnar::RecordBatch::make(std::move(schema), rows, std::move(columns));
}

}  // namespace plenrow::records
