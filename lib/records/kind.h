// Field kinds: how one column of a record batch becomes one member of every
// record. The bridge (bridge.h) binds a column to a field once per batch and
// then hands the whole column to the field's kind, so a kind works on a column
// at a time and never looks a name up per cell.
//
// A kind is a type K with
//   using Value = ...;   the member's type; a default-constructed Value is absent
//   static std::optional<CellError> check(const columnar::ArrayPtr& column);
//       the first row the kind cannot read (a refused column type fails at its
//       first present cell), or nothing when every row can be read;
//   static void convert(const columnar::ArrayPtr& column, int64_t begin, int64_t end,
//                       OutSpan<Value> out);
//       converts rows [begin, end) of a column that `check` passed, writing
//       out[row]; a null cell leaves the value absent. It may log warnings but
//       cannot fail.
// Kinds are open: the lenient kinds of the register readers live outside this
// library.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "columnar/array.h"

namespace plenrow::records {

// Row `i` of a batch's records: one member of records laid out `stride` bytes apart.
template <class T>
class OutSpan {
 public:
  OutSpan(std::byte* first, std::size_t stride) : first_(first), stride_(stride) {}
  T& operator[](int64_t row) const {
    return *reinterpret_cast<T*>(first_ + static_cast<std::size_t>(row) * stride_);
  }

 private:
  std::byte* first_;
  std::size_t stride_;
};

// A cell that cannot be read: its row within the batch and the core message
// ("invalid type: boolean `true`, expected a string or an integer").
struct CellError {
  int64_t row = 0;
  std::string message;
};

template <class K>
concept FieldKind = requires(const columnar::ArrayPtr& column, int64_t row, OutSpan<typename K::Value> out) {
  typename K::Value;
  { K::check(column) } -> std::same_as<std::optional<CellError>>;
  { K::convert(column, row, row, out) } -> std::same_as<void>;
};

namespace detail {

// The record and value types of a pointer to a record member.
template <class M>
struct member_of;
template <class R, class V>
struct member_of<V R::*> {
  using record = R;
  using value = V;
};

}  // namespace detail

// The common refusal of a kind: "invalid type: {found}, expected {expected}"
// at the first present cell, or nothing when every cell is null.
std::optional<CellError> refuse_first_present(const columnar::ArrayData& column, std::string_view expected);

}  // namespace plenrow::records
