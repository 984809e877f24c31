// Builders: append values one by one or in bulk into growing buffers (text
// goes into one data buffer plus offsets; no allocation per value), then
// `finish` hands over an array and leaves the builder empty for reuse.
//
// Appending never fails. A mistake that only shows in the data (a text past
// the 2 GiB that 32-bit offsets can address, a FixedSizeBinary value of the
// wrong width, nested children left with the wrong length) is remembered and
// reported by `finish`; a builder whose finish failed is to be discarded.
//
// Nested builders own one builder per child, made by `make_builder`; append a
// parent slot first (`append()`), then its values to the children. Concrete
// builders are final, so calls through their own type are not virtual; the
// ArrayBuilder interface is for the generic paths (children, append_null).
#pragma once

#include <limits>
#include <memory>
#include <type_traits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "columnar/array.h"

namespace plenrow::columnar {

class ArrayBuilder {
 public:
  explicit ArrayBuilder(TypePtr type) : type_(std::move(type)) {}
  virtual ~ArrayBuilder() = default;
  ArrayBuilder(const ArrayBuilder&) = delete;
  ArrayBuilder& operator=(const ArrayBuilder&) = delete;

  const TypePtr& type() const { return type_; }
  int64_t length() const { return length_; }
  int64_t null_count() const { return null_count_; }

  virtual void append_null() = 0;
  virtual void append_nulls(int64_t n) = 0;
  // Makes room for `n` more slots.
  virtual void reserve(int64_t n) = 0;
  virtual Result<ArrayPtr> finish() = 0;

 protected:
  void append_validity(bool valid) {
    if (!valid) {
      if (!has_validity_) materialize_validity();
      ++null_count_;
    }
    if (has_validity_) validity_.append(valid);
    ++length_;
  }
  void append_validity_n(int64_t n, bool valid);
  // Takes the validity bitmap (null when there were no nulls) and resets the counts.
  BufferPtr take_validity(int64_t& null_count);
  // Records the first data error, reported by finish().
  void set_error(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }
  // Fails with the recorded error, clearing it.
  Status take_error();

  TypePtr type_;
  int64_t length_ = 0;
  int64_t null_count_ = 0;

 private:
  void materialize_validity();
  BitmapBuilder validity_;
  bool has_validity_ = false;
  std::string error_;
};

// A builder for any supported type (Dictionary only with binary or text values).
Result<std::unique_ptr<ArrayBuilder>> make_builder(const TypePtr& type);

class NullBuilder final : public ArrayBuilder {
 public:
  NullBuilder() : ArrayBuilder(null()) {}
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    length_ += n;
    null_count_ += n;
  }
  void reserve(int64_t) override {}
  Result<ArrayPtr> finish() override;
};

class BooleanBuilder final : public ArrayBuilder {
 public:
  BooleanBuilder() : ArrayBuilder(boolean()) {}
  void append(bool v) {
    values_.append(v);
    append_validity(true);
  }
  void append_n(int64_t n, bool v) {
    values_.append_n(n, v);
    append_validity_n(n, true);
  }
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    values_.append_n(n, false);
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { values_.reserve(length_ + n); }
  Result<ArrayPtr> finish() override;

 private:
  BitmapBuilder values_;
};

// Default type of a storage type, for the parameterless builders.
template <class T>
TypePtr default_type_of() {
  if constexpr (std::is_same_v<T, int8_t>) return int8();
  else if constexpr (std::is_same_v<T, int16_t>) return int16();
  else if constexpr (std::is_same_v<T, int32_t>) return int32();
  else if constexpr (std::is_same_v<T, int64_t>) return int64();
  else if constexpr (std::is_same_v<T, uint8_t>) return uint8();
  else if constexpr (std::is_same_v<T, uint16_t>) return uint16();
  else if constexpr (std::is_same_v<T, uint32_t>) return uint32();
  else if constexpr (std::is_same_v<T, uint64_t>) return uint64();
  else if constexpr (std::is_same_v<T, float>) return float32();
  else if constexpr (std::is_same_v<T, double>) return float64();
  else return nullptr;
}

// Fixed-width values of storage type T (see PrimitiveArray); the type says
// which (Int32Builder(date32()) builds a Date32 array).
template <class T>
class PrimitiveBuilder final : public ArrayBuilder {
 public:
  PrimitiveBuilder() : PrimitiveBuilder(default_type_of<T>()) {}
  explicit PrimitiveBuilder(TypePtr type) : ArrayBuilder(std::move(type)) {
    assert(is_storage_of<T>(type_->id()));
  }
  void append(T v) {
    values_.append_value(v);
    append_validity(true);
  }
  // Bulk append; `valid` is empty (all valid) or holds one byte per value,
  // non-zero meaning valid.
  void append_values(std::span<const T> values, std::span<const uint8_t> valid = {}) {
    values_.append(values.data(), static_cast<int64_t>(values.size_bytes()));
    if (valid.empty()) {
      append_validity_n(static_cast<int64_t>(values.size()), true);
    } else {
      for (uint8_t v : valid) append_validity(v != 0);
    }
  }
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    int64_t at = values_.size();
    values_.resize_zeroed(at + n * static_cast<int64_t>(sizeof(T)));
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { values_.reserve_more(n * static_cast<int64_t>(sizeof(T))); }
  Result<ArrayPtr> finish() override {
    int64_t nulls;
    BufferPtr validity = take_validity(nulls);
    int64_t n = length_;
    length_ = 0;
    return make_array(type_, n, {std::move(validity), values_.finish()}, {}, nullptr, nulls);
  }
  // The values appended so far (nulls read as zero).
  const T* values() const { return reinterpret_cast<const T*>(values_.data()); }

 private:
  BufferBuilder values_;
};

using Int8Builder = PrimitiveBuilder<int8_t>;
using Int16Builder = PrimitiveBuilder<int16_t>;
using Int32Builder = PrimitiveBuilder<int32_t>;
using Int64Builder = PrimitiveBuilder<int64_t>;
using UInt8Builder = PrimitiveBuilder<uint8_t>;
using UInt16Builder = PrimitiveBuilder<uint16_t>;
using UInt32Builder = PrimitiveBuilder<uint32_t>;
using UInt64Builder = PrimitiveBuilder<uint64_t>;
using Float32Builder = PrimitiveBuilder<float>;
using Float64Builder = PrimitiveBuilder<double>;
using Decimal128Builder = PrimitiveBuilder<Decimal128Value>;

// Text and binary: Utf8 and Binary with int32_t offsets, LargeUtf8 and
// LargeBinary with int64_t offsets.
template <TypeId Id>
class BinaryLikeBuilder final : public ArrayBuilder {
 public:
  static_assert(is_binary_like(Id));
  using offset_type = std::conditional_t<Id == TypeId::Utf8 || Id == TypeId::Binary, int32_t, int64_t>;

  BinaryLikeBuilder() : ArrayBuilder(primitive(Id)) { offsets_.append_value<offset_type>(0); }
  void append(std::string_view v) {
    data_.append(v.data(), static_cast<int64_t>(v.size()));
    push_offset();
    append_validity(true);
  }
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    for (int64_t i = 0; i < n; ++i) push_offset();
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { offsets_.reserve_more(n * static_cast<int64_t>(sizeof(offset_type))); }
  void reserve_data(int64_t bytes) { data_.reserve_more(bytes); }
  Result<ArrayPtr> finish() override {
    PLENROW_TRY(take_error());
    int64_t nulls;
    BufferPtr validity = take_validity(nulls);
    int64_t n = length_;
    length_ = 0;
    ArrayPtr out = make_array(type_, n, {std::move(validity), offsets_.finish(), data_.finish()}, {}, nullptr, nulls);
    offsets_.append_value<offset_type>(0);
    return out;
  }

 private:
  void push_offset() {
    int64_t end = data_.size();
    if (static_cast<uint64_t>(end) > static_cast<uint64_t>(std::numeric_limits<offset_type>::max()))
      set_error("Text or binary data exceeds the 32-bit offsets of " + type_->to_string());
    offsets_.append_value(static_cast<offset_type>(end));
  }
  BufferBuilder offsets_;
  BufferBuilder data_;
};

using StringBuilder = BinaryLikeBuilder<TypeId::Utf8>;
using LargeStringBuilder = BinaryLikeBuilder<TypeId::LargeUtf8>;
using BinaryBuilder = BinaryLikeBuilder<TypeId::Binary>;
using LargeBinaryBuilder = BinaryLikeBuilder<TypeId::LargeBinary>;

class FixedSizeBinaryBuilder final : public ArrayBuilder {
 public:
  explicit FixedSizeBinaryBuilder(TypePtr type) : ArrayBuilder(std::move(type)), width_(type_->byte_width()) {}
  // `v` must hold exactly byte_width() bytes.
  void append(std::string_view v);
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    data_.resize_zeroed(data_.size() + n * width_);
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { data_.reserve_more(n * width_); }
  Result<ArrayPtr> finish() override;

 private:
  int64_t width_;
  BufferBuilder data_;
};

// List (int32_t offsets) and LargeList (int64_t).
template <class O>
class BaseListBuilder final : public ArrayBuilder {
 public:
  // Fails (through make_builder) when the item type has no builder.
  static Result<std::unique_ptr<BaseListBuilder>> make(TypePtr type);

  // Starts a valid list; the values appended to value_builder() until the next
  // append belong to it.
  void append() {
    push_offset();
    append_validity(true);
  }
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    for (int64_t i = 0; i < n; ++i) push_offset();
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { offsets_.reserve_more(n * static_cast<int64_t>(sizeof(O))); }
  ArrayBuilder& value_builder() { return *values_; }
  template <class B>
  B& value_builder_as() { return static_cast<B&>(*values_); }
  Result<ArrayPtr> finish() override;

  BaseListBuilder(TypePtr type, std::unique_ptr<ArrayBuilder> values)
      : ArrayBuilder(std::move(type)), values_(std::move(values)) {}

 private:
  void push_offset() {
    int64_t at = values_->length();
    if (static_cast<uint64_t>(at) > static_cast<uint64_t>(std::numeric_limits<O>::max()))
      set_error("List values exceed the 32-bit offsets of " + type_->to_string());
    offsets_.append_value(static_cast<O>(at));
  }
  BufferBuilder offsets_;
  std::unique_ptr<ArrayBuilder> values_;
};

using ListBuilder = BaseListBuilder<int32_t>;
using LargeListBuilder = BaseListBuilder<int64_t>;

class FixedSizeListBuilder final : public ArrayBuilder {
 public:
  static Result<std::unique_ptr<FixedSizeListBuilder>> make(TypePtr type);
  // Starts a valid list; exactly list_size() values follow on value_builder().
  void append() { append_validity(true); }
  // A null list; its list_size() child slots are appended as nulls.
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    values_->append_nulls(n * type_->list_size());
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { values_->reserve(n * type_->list_size()); }
  ArrayBuilder& value_builder() { return *values_; }
  template <class B>
  B& value_builder_as() { return static_cast<B&>(*values_); }
  Result<ArrayPtr> finish() override;

  FixedSizeListBuilder(TypePtr type, std::unique_ptr<ArrayBuilder> values)
      : ArrayBuilder(std::move(type)), values_(std::move(values)) {}

 private:
  std::unique_ptr<ArrayBuilder> values_;
};

class StructBuilder final : public ArrayBuilder {
 public:
  static Result<std::unique_ptr<StructBuilder>> make(TypePtr type);
  // Starts a valid slot; append one value to every field builder.
  void append() { append_validity(true); }
  // A null slot; every field builder gets a null too.
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    for (auto& f : fields_) f->append_nulls(n);
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override {
    for (auto& f : fields_) f->reserve(n);
  }
  int num_fields() const { return static_cast<int>(fields_.size()); }
  ArrayBuilder& field_builder(int j) { return *fields_[static_cast<size_t>(j)]; }
  template <class B>
  B& field_builder_as(int j) { return static_cast<B&>(*fields_[static_cast<size_t>(j)]); }
  Result<ArrayPtr> finish() override;

  StructBuilder(TypePtr type, std::vector<std::unique_ptr<ArrayBuilder>> fields)
      : ArrayBuilder(std::move(type)), fields_(std::move(fields)) {}

 private:
  std::vector<std::unique_ptr<ArrayBuilder>> fields_;
};

class MapBuilder final : public ArrayBuilder {
 public:
  static Result<std::unique_ptr<MapBuilder>> make(TypePtr type);
  // Starts a valid map; append its entries as one key and one value each.
  void append() {
    push_offset();
    append_validity(true);
  }
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    for (int64_t i = 0; i < n; ++i) push_offset();
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { offsets_.reserve_more(n * 4); }
  ArrayBuilder& key_builder() { return *keys_; }
  ArrayBuilder& item_builder() { return *items_; }
  template <class B>
  B& key_builder_as() { return static_cast<B&>(*keys_); }
  template <class B>
  B& item_builder_as() { return static_cast<B&>(*items_); }
  Result<ArrayPtr> finish() override;

  MapBuilder(TypePtr type, std::unique_ptr<ArrayBuilder> keys, std::unique_ptr<ArrayBuilder> items)
      : ArrayBuilder(std::move(type)), keys_(std::move(keys)), items_(std::move(items)) {}

 private:
  void push_offset() {
    int64_t at = keys_->length();
    if (at > std::numeric_limits<int32_t>::max()) set_error("Map entries exceed 32-bit offsets");
    offsets_.append_value(static_cast<int32_t>(at));
  }
  BufferBuilder offsets_;
  std::unique_ptr<ArrayBuilder> keys_;
  std::unique_ptr<ArrayBuilder> items_;
};

// Dictionary-encodes text or binary values: each distinct value is stored once
// in the dictionary (in order of first appearance) and every slot holds its index.
class DictionaryBuilder final : public ArrayBuilder {
 public:
  // `type` must be a Dictionary of an integer index type and a binary-like value type.
  static Result<std::unique_ptr<DictionaryBuilder>> make(TypePtr type);
  explicit DictionaryBuilder(TypePtr type) : ArrayBuilder(std::move(type)) {}

  void append(std::string_view v);
  void append_null() override { append_nulls(1); }
  void append_nulls(int64_t n) override {
    indices_.resize_zeroed(indices_.size() + n * 8);
    append_validity_n(n, false);
  }
  void reserve(int64_t n) override { indices_.reserve_more(n * 8); }
  Result<ArrayPtr> finish() override;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int64_t, Hash, std::equal_to<>> memo_;
  std::vector<const std::string*> order_;
  BufferBuilder indices_;  // int64_t per slot, narrowed by finish()
};

}  // namespace plenrow::columnar
