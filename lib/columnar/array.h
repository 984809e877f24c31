// Arrays in the columnar layout, and cheap typed views over them.
//
// ArrayData is the one representation of every array: a type, a length, an
// offset into its buffers (slices share buffers), a null count, the buffers
// (buffers[0] is always the validity bitmap, null meaning "all valid"), child
// arrays and, for Dictionary, the dictionary. It is immutable once shared
// (`ArrayPtr` points to const).
//
// Buffers by type (after the validity slot):
//   Null, Struct, FixedSizeList            none
//   Boolean                                 bits
//   fixed-width types, FixedSizeBinary      values
//   Utf8, Binary (int32 offsets), LargeUtf8, LargeBinary (int64 offsets)
//                                           offsets (offset + length + 1 entries), data
//   List, Map (int32), LargeList (int64)    offsets; child 0 holds the values
//   Dictionary                              indices (of the index type); `dictionary` holds the values
// Children of Struct and FixedSizeList are indexed by the parent's physical
// position (offset + i), so slicing the parent never touches them.
//
// A typed view (StringArray, PrimitiveArray<T>, ...) caches raw pointers for
// per-value access without virtual calls; it keeps its ArrayData alive. A view
// must only be built over data of a type it accepts (checked in debug builds).
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "columnar/bit_util.h"
#include "columnar/buffer.h"
#include "columnar/type.h"

namespace plenrow::columnar {

struct ArrayData;
using ArrayPtr = std::shared_ptr<const ArrayData>;

inline constexpr int64_t kUnknownNullCount = -1;

struct ArrayData {
  TypePtr type;
  int64_t length = 0;
  int64_t offset = 0;
  int64_t null_count = 0;
  std::vector<BufferPtr> buffers;
  std::vector<ArrayPtr> children;
  ArrayPtr dictionary;

  const uint8_t* validity() const { return buffers.empty() || !buffers[0] ? nullptr : buffers[0]->data(); }
  bool is_null(int64_t i) const {
    const uint8_t* v = validity();
    return v ? !bits::get(v, offset + i) : null_count == length;
  }
  bool is_valid(int64_t i) const { return !is_null(i); }
};

// Builds an array from parts that the caller knows to be consistent (its own
// builders and kernels). A null count of kUnknownNullCount is computed.
ArrayPtr make_array(TypePtr type, int64_t length, std::vector<BufferPtr> buffers,
                    std::vector<ArrayPtr> children = {}, ArrayPtr dictionary = nullptr,
                    int64_t null_count = kUnknownNullCount, int64_t offset = 0);

// The same for parts that come from outside (decoded file data): everything
// is checked with `validate` before the array exists.
Result<ArrayPtr> make_array_checked(TypePtr type, int64_t length, std::vector<BufferPtr> buffers,
                                    std::vector<ArrayPtr> children = {}, ArrayPtr dictionary = nullptr,
                                    int64_t offset = 0);

// Checks the whole layout: buffer counts and sizes, the null count, offsets
// (non-decreasing, within the data or child), child types and lengths,
// dictionary indices within the dictionary. Linear in the array's size.
Status validate(const ArrayData& array);

// An array of `length` nulls of any type (nested and dictionary types included).
ArrayPtr make_null_array(const TypePtr& type, int64_t length);

// Zero-copy slice; `offset` and `length` are clamped to the array.
ArrayPtr slice(const ArrayPtr& array, int64_t offset, int64_t length);

// One array holding the values of all `arrays` in order; all must have the
// same type. Dictionary arrays with different dictionaries get one dictionary
// (the inputs' dictionaries in order) with their indices moved accordingly.
Result<ArrayPtr> concatenate(std::span<const ArrayPtr> arrays);

// Value equality of two arrays (type, length, validity and the values of
// valid slots, nested ones included; dictionary arrays compare their values).
bool array_equals(const ArrayData& a, const ArrayData& b);

// ---------------------------------------------------------------------------
// Fixed-width value types without a C++ built-in.

// A 128-bit two's-complement integer, as a Decimal128 stores its unscaled value.
struct Decimal128Value {
  uint64_t low = 0;
  int64_t high = 0;
  bool operator==(const Decimal128Value&) const = default;
  __int128 to_int128() const { return static_cast<__int128>((static_cast<unsigned __int128>(high) << 64) | low); }
  static Decimal128Value from_int128(__int128 v) {
    return {static_cast<uint64_t>(v), static_cast<int64_t>(static_cast<unsigned __int128>(v) >> 64)};
  }
};

// IEEE half precision bits (Float16 storage) to float, exactly.
float half_to_float(uint16_t bits);

// ---------------------------------------------------------------------------
// Views.

class ArrayView {
 public:
  explicit ArrayView(ArrayPtr data)
      : data_(std::move(data)),
        validity_(data_->validity()),
        offset_(data_->offset),
        length_(data_->length),
        all_null_(data_->length > 0 && data_->null_count == data_->length) {}

  const ArrayPtr& data() const { return data_; }
  const TypePtr& type() const { return data_->type; }
  int64_t length() const { return length_; }
  int64_t offset() const { return offset_; }
  int64_t null_count() const { return data_->null_count; }
  bool is_null(int64_t i) const { return validity_ ? !bits::get(validity_, offset_ + i) : all_null_; }
  bool is_valid(int64_t i) const { return !is_null(i); }
  // The validity bitmap (null when every slot is valid); bit offset is offset().
  const uint8_t* validity_bitmap() const { return validity_; }

 protected:
  const uint8_t* buffer(size_t i) const {
    return i < data_->buffers.size() && data_->buffers[i] ? data_->buffers[i]->data() : nullptr;
  }

  ArrayPtr data_;
  const uint8_t* validity_;
  int64_t offset_;
  int64_t length_;
  bool all_null_;
};

class NullArray : public ArrayView {
 public:
  explicit NullArray(ArrayPtr data) : ArrayView(std::move(data)) { assert(type()->id() == TypeId::Null); }
};

class BooleanArray : public ArrayView {
 public:
  explicit BooleanArray(ArrayPtr data) : ArrayView(std::move(data)), values_(buffer(1)) {
    assert(type()->id() == TypeId::Boolean);
  }
  bool value(int64_t i) const { return bits::get(values_, offset_ + i); }

 private:
  const uint8_t* values_;
};

// Whether T is the storage type of fixed-width type `id`.
template <class T>
constexpr bool is_storage_of(TypeId id) {
  switch (id) {
    case TypeId::Int8: return std::is_same_v<T, int8_t>;
    case TypeId::Int16: return std::is_same_v<T, int16_t>;
    case TypeId::Int32:
    case TypeId::Date32:
    case TypeId::Time32: return std::is_same_v<T, int32_t>;
    case TypeId::Int64:
    case TypeId::Date64:
    case TypeId::Time64:
    case TypeId::Timestamp:
    case TypeId::Duration: return std::is_same_v<T, int64_t>;
    case TypeId::UInt8: return std::is_same_v<T, uint8_t>;
    case TypeId::UInt16:
    case TypeId::Float16: return std::is_same_v<T, uint16_t>;
    case TypeId::UInt32: return std::is_same_v<T, uint32_t>;
    case TypeId::UInt64: return std::is_same_v<T, uint64_t>;
    case TypeId::Float32: return std::is_same_v<T, float>;
    case TypeId::Float64: return std::is_same_v<T, double>;
    case TypeId::Decimal128: return std::is_same_v<T, Decimal128Value>;
    default: return false;
  }
}

// Fixed-width values of storage type T: the integers, floats (Float16 as its
// uint16_t bits), Decimal128, dates, times, timestamps and durations.
template <class T>
class PrimitiveArray : public ArrayView {
 public:
  explicit PrimitiveArray(ArrayPtr data)
      : ArrayView(std::move(data)), values_(reinterpret_cast<const T*>(buffer(1)) + offset_) {
    assert(is_storage_of<T>(type()->id()));
  }
  T value(int64_t i) const { return values_[i]; }
  // Values of this view, already offset: raw_values()[i] is slot i.
  const T* raw_values() const { return values_; }
  std::span<const T> values() const { return {values_, static_cast<size_t>(length_)}; }

 private:
  const T* values_;
};

using Int8Array = PrimitiveArray<int8_t>;
using Int16Array = PrimitiveArray<int16_t>;
using Int32Array = PrimitiveArray<int32_t>;
using Int64Array = PrimitiveArray<int64_t>;
using UInt8Array = PrimitiveArray<uint8_t>;
using UInt16Array = PrimitiveArray<uint16_t>;
using UInt32Array = PrimitiveArray<uint32_t>;
using UInt64Array = PrimitiveArray<uint64_t>;
using Float32Array = PrimitiveArray<float>;
using Float64Array = PrimitiveArray<double>;
using Decimal128Array = PrimitiveArray<Decimal128Value>;

// Variable-length bytes with offsets of type O: Utf8/Binary (int32_t) and
// LargeUtf8/LargeBinary (int64_t). Text and binary views are the same class.
template <class O>
class BaseBinaryArray : public ArrayView {
 public:
  using offset_type = O;
  explicit BaseBinaryArray(ArrayPtr data)
      : ArrayView(std::move(data)),
        offsets_(reinterpret_cast<const O*>(buffer(1)) + offset_),
        bytes_(reinterpret_cast<const char*>(buffer(2))) {
    assert(sizeof(O) == 4 ? (type()->id() == TypeId::Utf8 || type()->id() == TypeId::Binary)
                          : (type()->id() == TypeId::LargeUtf8 || type()->id() == TypeId::LargeBinary));
  }
  std::string_view value(int64_t i) const {
    return {bytes_ + offsets_[i], static_cast<size_t>(offsets_[i + 1] - offsets_[i])};
  }
  O value_offset(int64_t i) const { return offsets_[i]; }
  O value_length(int64_t i) const { return offsets_[i + 1] - offsets_[i]; }
  // Offsets of this view (length() + 1 entries, already offset) into raw_data().
  const O* raw_offsets() const { return offsets_; }
  const char* raw_data() const { return bytes_; }

 private:
  const O* offsets_;
  const char* bytes_;
};

using StringArray = BaseBinaryArray<int32_t>;
using LargeStringArray = BaseBinaryArray<int64_t>;
using BinaryArray = BaseBinaryArray<int32_t>;
using LargeBinaryArray = BaseBinaryArray<int64_t>;

class FixedSizeBinaryArray : public ArrayView {
 public:
  explicit FixedSizeBinaryArray(ArrayPtr data)
      : ArrayView(std::move(data)), width_(type()->byte_width()) {
    assert(type()->id() == TypeId::FixedSizeBinary);
    bytes_ = reinterpret_cast<const char*>(buffer(1)) + offset_ * width_;
  }
  int32_t byte_width() const { return width_; }
  std::string_view value(int64_t i) const { return {bytes_ + i * width_, static_cast<size_t>(width_)}; }
  const char* raw_data() const { return bytes_; }

 private:
  int32_t width_;
  const char* bytes_;
};

// List (int32_t offsets) and LargeList (int64_t). Slot i holds
// values()[value_offset(i), value_offset(i) + value_length(i)).
template <class O>
class BaseListArray : public ArrayView {
 public:
  explicit BaseListArray(ArrayPtr data)
      : ArrayView(std::move(data)), offsets_(reinterpret_cast<const O*>(buffer(1)) + offset_) {
    assert(sizeof(O) == 4 ? (type()->id() == TypeId::List || type()->id() == TypeId::Map)
                          : type()->id() == TypeId::LargeList);
  }
  // The whole child array; offsets index into it directly.
  const ArrayPtr& values() const { return data_->children[0]; }
  O value_offset(int64_t i) const { return offsets_[i]; }
  O value_length(int64_t i) const { return offsets_[i + 1] - offsets_[i]; }
  const O* raw_offsets() const { return offsets_; }

 private:
  const O* offsets_;
};

using ListArray = BaseListArray<int32_t>;
using LargeListArray = BaseListArray<int64_t>;

class FixedSizeListArray : public ArrayView {
 public:
  explicit FixedSizeListArray(ArrayPtr data) : ArrayView(std::move(data)), size_(type()->list_size()) {
    assert(type()->id() == TypeId::FixedSizeList);
  }
  int32_t list_size() const { return size_; }
  // The whole child array; slot i holds values()[value_offset(i), + list_size()).
  const ArrayPtr& values() const { return data_->children[0]; }
  int64_t value_offset(int64_t i) const { return (offset_ + i) * size_; }

 private:
  int32_t size_;
};

class StructArray : public ArrayView {
 public:
  explicit StructArray(ArrayPtr data) : ArrayView(std::move(data)) { assert(type()->id() == TypeId::Struct); }
  int num_fields() const { return static_cast<int>(data_->children.size()); }
  // Child j cut to this view's slots (slot i of the view is slot i of the result).
  ArrayPtr field(int j) const { return slice(data_->children[static_cast<size_t>(j)], offset_, length_); }
  // Position of the first child field with exactly this name, or -1.
  int field_index(std::string_view name) const;
};

// A map is a list of non-null (key, value) entries.
class MapArray : public ListArray {
 public:
  explicit MapArray(ArrayPtr data) : ListArray(std::move(data)) {
    assert(type()->id() == TypeId::Map);
    const auto& entries = data_->children[0];
    keys_ = slice(entries->children[0], entries->offset, entries->length);
    items_ = slice(entries->children[1], entries->offset, entries->length);
  }
  // Keys and values of all entries; value_offset(i) indexes into both.
  const ArrayPtr& keys() const { return keys_; }
  const ArrayPtr& items() const { return items_; }

 private:
  ArrayPtr keys_;
  ArrayPtr items_;
};

class DictionaryArray : public ArrayView {
 public:
  explicit DictionaryArray(ArrayPtr data);
  const ArrayPtr& dictionary() const { return data_->dictionary; }
  // The indices as an array of the index type (same buffers, no copy).
  const ArrayPtr& indices() const { return indices_; }
  // Index of slot i, whatever the index type (valid slots only).
  int64_t index(int64_t i) const {
    const uint8_t* p = indices_bytes_ + (offset_ + i) * index_bytes_;
    switch (index_kind_) {
      case TypeId::Int8: return *reinterpret_cast<const int8_t*>(p);
      case TypeId::Int16: return *reinterpret_cast<const int16_t*>(p);
      case TypeId::Int32: return *reinterpret_cast<const int32_t*>(p);
      case TypeId::Int64: return *reinterpret_cast<const int64_t*>(p);
      case TypeId::UInt8: return *p;
      case TypeId::UInt16: return *reinterpret_cast<const uint16_t*>(p);
      case TypeId::UInt32: return *reinterpret_cast<const uint32_t*>(p);
      default: return static_cast<int64_t>(*reinterpret_cast<const uint64_t*>(p));
    }
  }

 private:
  ArrayPtr indices_;
  const uint8_t* indices_bytes_;
  int64_t index_bytes_;
  TypeId index_kind_;
};

}  // namespace plenrow::columnar
