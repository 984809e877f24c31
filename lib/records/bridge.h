// The record-to-columns bridge: turns record batches into typed records.
//
// A record type declares its fields once, in its field order, each with the
// column name it is read from, its member, its kind (kind.h) and whether its
// column is required:
//
//   const records::FieldTable<DodRecord>& DodRecord::fields() {
//     static const records::FieldTable<DodRecord> table{
//         records::field<&DodRecord::PNR, records::PlainText>("PNR"),
//         records::field<&DodRecord::DODDATO, LenientDate>("DODDATO", records::kRequired)};
//     return table;
//   }
//
// `records_from_batches<R>` then makes one record per row, batch after batch.
// Per batch it checks every column's type once, binds columns to fields by
// exact, case-sensitive name, and converts column by column. Columns that name
// no field are ignored. Errors carry the batch's position and where they arose;
// the first failing cell in row order (then column order) is the one reported,
// and a duplicate field or a missing required column fails the first row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "columnar/array.h"
#include "columnar/record_batch.h"
#include "records/kind.h"
#include "records/opt_text.h"

namespace plenrow::records {

inline constexpr bool kRequired = true;

// One field of record type R, type-erased: its column name, whether the
// column is required, its kind's check and conversion bound to the member,
// and the member's value as bytes, so that a store can keep values without
// knowing their types.
template <class R>
struct FieldDesc {
  std::string_view name;
  bool required = false;
  std::optional<CellError> (*check)(const columnar::ArrayPtr& column) = nullptr;
  // Converts rows [begin, end) into records[begin, end).
  void (*convert)(const columnar::ArrayPtr& column, int64_t begin, int64_t end, R* records) = nullptr;
  // The member's value as bytes (an OptText's text, the object bytes of an
  // optional's value), or nothing when absent.
  std::optional<std::string_view> (*value_bytes)(const R& record) = nullptr;
  // Sets the member to the value whose bytes value_bytes gave.
  void (*set_value_bytes)(R& record, std::string_view bytes) = nullptr;
  // The size of every present value's bytes, or 0 when it varies (texts).
  std::size_t fixed_bytes = 0;
};

// How a member's value becomes bytes and back: the text of an OptText, the
// object bytes of a std::optional of a trivially copyable type, so that every
// value (NaN payloads and -0.0 included) comes back exactly.
template <class V>
struct ValueBytes {
  static_assert(sizeof(V) == 0, "a field's member must be an OptText or a std::optional of a trivially copyable type");
};

template <>
struct ValueBytes<OptText> {
  static constexpr std::size_t kFixedBytes = 0;
  static std::optional<std::string_view> get(const OptText& value) { return value.opt(); }
  static void set(OptText& value, std::string_view bytes) { value.assign(bytes); }
};

template <class T>
struct ValueBytes<std::optional<T>> {
  static_assert(std::is_trivially_copyable_v<T>, "an optional field's value must be trivially copyable");
  static constexpr std::size_t kFixedBytes = sizeof(T);
  static std::optional<std::string_view> get(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(&*value), sizeof(T));
  }
  static void set(std::optional<T>& value, std::string_view bytes) {
    T v;
    std::memcpy(&v, bytes.data(), sizeof(T));
    value = v;
  }
};

namespace detail {

template <auto Member>
std::optional<std::string_view> member_bytes(const typename member_of<decltype(Member)>::record& record) {
  return ValueBytes<typename member_of<decltype(Member)>::value>::get(record.*Member);
}

template <auto Member>
void set_member_bytes(typename member_of<decltype(Member)>::record& record, std::string_view bytes) {
  ValueBytes<typename member_of<decltype(Member)>::value>::set(record.*Member, bytes);
}

template <auto Member, class Kind>
void convert_member(const columnar::ArrayPtr& column, int64_t begin, int64_t end,
                    typename member_of<decltype(Member)>::record* records) {
  using R = typename member_of<decltype(Member)>::record;
  auto* first = reinterpret_cast<std::byte*>(&(records->*Member));
  Kind::convert(column, begin, end, OutSpan<typename Kind::Value>(first, sizeof(R)));
}

// What the non-template part needs of a field.
struct FieldInfo {
  std::string_view name;
  bool required;
  std::optional<CellError> (*check)(const columnar::ArrayPtr& column);
};

// How one batch is read: the field each column fills (-1 for none), and the
// first failure in row order, if any. When there is a failure, rows before
// `failure_row`, and the cells of `failure_row` before `failure_column`, are
// still converted so that their warnings appear as they would row by row.
struct BatchPlan {
  std::vector<int> column_field;
  bool failed = false;
  int64_t failure_row = 0;
  int64_t failure_column = 0;
  Error error;
};

// Step one of a batch: every column's type must be one the bridge can read.
Status check_column_types(const columnar::RecordBatch& batch);

// Asks the system to back a large block of records with huge pages, which
// saves most of the page faults of filling it. Only a hint.
void prefer_huge_pages(void* data, std::size_t bytes);

// Binds columns to fields and finds the first failure.
BatchPlan plan_batch(const columnar::RecordBatch& batch, std::span<const FieldInfo> fields);

// The error of batch `index` under its two contexts.
Error batch_error(int64_t index, bool reader, Error cause);

}  // namespace detail

// The field table of record type R, in field order.
template <class R>
class FieldTable {
 public:
  FieldTable(std::initializer_list<FieldDesc<R>> fields) : fields_(fields) {
    infos_.reserve(fields_.size());
    for (const auto& f : fields_) infos_.push_back({f.name, f.required, f.check});
  }
  std::span<const FieldDesc<R>> fields() const { return fields_; }
  std::span<const detail::FieldInfo> infos() const { return infos_; }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<FieldDesc<R>> fields_;
  std::vector<detail::FieldInfo> infos_;
};

// Declares a field of the record that `Member` belongs to.
template <auto Member, FieldKind Kind>
constexpr auto field(std::string_view name, bool required = false) {
  using M = detail::member_of<decltype(Member)>;
  static_assert(std::is_same_v<typename M::value, typename Kind::Value>,
                "the member's type must be the kind's value type");
  return FieldDesc<typename M::record>{name,
                                       required,
                                       &Kind::check,
                                       &detail::convert_member<Member, Kind>,
                                       &detail::member_bytes<Member>,
                                       &detail::set_member_bytes<Member>,
                                       ValueBytes<typename M::value>::kFixedBytes};
}

// Converts batch number `index` into `records`, its num_rows() records
// (default-constructed). The errors are those of records_from_batches; on a
// failure the rows before the failing cell are converted, so that their
// warnings appear.
template <class R>
Status records_from_batch(const columnar::RecordBatch& batch, std::size_t index, R* records) {
  if (auto st = detail::check_column_types(batch); !st)
    return std::unexpected(detail::batch_error(static_cast<int64_t>(index), true, std::move(st.error())));
  const int64_t rows = batch.num_rows();
  if (rows == 0) return {};
  detail::BatchPlan plan = detail::plan_batch(batch, R::fields().infos());
  const auto fields = R::fields().fields();
  const int64_t ncols = static_cast<int64_t>(plan.column_field.size());
  for (int64_t c = 0; c < ncols; ++c) {
    int f = plan.column_field[static_cast<std::size_t>(c)];
    if (f < 0) continue;
    int64_t end = !plan.failed ? rows : plan.failure_row + (c < plan.failure_column ? 1 : 0);
    if (end > 0) fields[static_cast<std::size_t>(f)].convert(batch.column(static_cast<int>(c)), 0, end, records);
  }
  if (plan.failed) return std::unexpected(detail::batch_error(static_cast<int64_t>(index), false, std::move(plan.error)));
  return {};
}

// One record per row of `batches`, batch after batch and row after row.
// Errors: "Failed to deserialize record batch {i}" over "Failed to create
// deserializer from record batch" (a column type the bridge cannot read) or
// "Failed to deserialize record batch into structs" (a row that fails), over
// the bridge's own message.
template <class R>
Result<std::vector<R>> records_from_batches(std::span<const columnar::RecordBatch> batches) {
  int64_t total = 0;
  for (const auto& b : batches) total += b.num_rows();
  std::vector<R> out;
  out.reserve(static_cast<std::size_t>(total));
  detail::prefer_huge_pages(out.data(), out.capacity() * sizeof(R));
  for (std::size_t bi = 0; bi < batches.size(); ++bi) {
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(batches[bi].num_rows()));
    if (Status st = records_from_batch(batches[bi], bi, out.data() + base); !st) return std::unexpected(std::move(st.error()));
  }
  return out;
}

template <class R>
Result<std::vector<R>> records_from_batches(const std::vector<columnar::RecordBatch>& batches) {
  return records_from_batches<R>(std::span<const columnar::RecordBatch>(batches));
}

}  // namespace plenrow::records
