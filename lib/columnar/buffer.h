// Memory of arrays. A Buffer is one 64-byte aligned block with a byte length,
// shared by every array that uses it (`BufferPtr` is a pointer to const: once
// an array refers to a buffer, nobody writes it). The allocation is rounded up
// to a multiple of 64 bytes and the bytes past size() are zero, so bulk loops
// may read whole words at the tail.
//
// BufferBuilder grows such a block while values are appended, without
// zero-filling what the caller is about to overwrite, and hands it over as a
// Buffer without copying.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

namespace plenrow::columnar {

inline constexpr int64_t kBufferAlignment = 64;

class Buffer;
using BufferPtr = std::shared_ptr<const Buffer>;

class Buffer {
 public:
  // A buffer of `size` bytes, all zero. Fails for a negative or unallocatable size.
  static Result<std::shared_ptr<Buffer>> allocate(int64_t size);
  // A buffer holding a copy of `bytes`.
  static BufferPtr copy_of(std::span<const uint8_t> bytes);
  static BufferPtr copy_of(std::string_view bytes) {
    return copy_of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

  // Only for make_shared: the bytes are handed over once the shared buffer,
  // control block and all, exists.
  struct Empty {
   private:
    friend class Buffer;
    friend class BufferBuilder;
    Empty() = default;
  };
  explicit Buffer(Empty);
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }
  int64_t capacity() const { return capacity_; }

  template <class T>
  const T* data_as() const { return reinterpret_cast<const T*>(data_); }

  std::string_view view() const { return {reinterpret_cast<const char*>(data_), static_cast<size_t>(size_)}; }

 private:
  friend class BufferBuilder;
  uint8_t* data_;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
};

// Growable aligned bytes. `finish` leaves the builder empty.
class BufferBuilder {
 public:
  BufferBuilder() = default;
  BufferBuilder(const BufferBuilder&) = delete;
  BufferBuilder& operator=(const BufferBuilder&) = delete;
  BufferBuilder(BufferBuilder&& other) noexcept { swap(other); }
  BufferBuilder& operator=(BufferBuilder&& other) noexcept {
    BufferBuilder tmp(std::move(other));
    swap(tmp);
    return *this;
  }
  ~BufferBuilder();

  int64_t size() const { return size_; }
  int64_t capacity() const { return capacity_; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }

  // Makes room for exactly `capacity` bytes (rounded up to the alignment),
  // for callers that know the final size.
  void reserve(int64_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }
  // Makes room for `n` more bytes; growing doubles the capacity.
  void reserve_more(int64_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
  }
  // Sets the size; new bytes are uninitialised.
  void resize_uninitialized(int64_t size) {
    if (size > capacity_) grow(size);
    size_ = size;
  }
  // Sets the size; new bytes are zero.
  void resize_zeroed(int64_t size) {
    if (size > capacity_) grow(size);
    if (size > size_) std::memset(data_ + size_, 0, static_cast<size_t>(size - size_));
    size_ = size;
  }
  void append(const void* bytes, int64_t n) {
    reserve_more(n);
    if (n > 0) std::memcpy(data_ + size_, bytes, static_cast<size_t>(n));
    size_ += n;
  }
  template <class T>
  void append_value(const T& v) {
    reserve_more(sizeof(T));
    std::memcpy(data_ + size_, &v, sizeof(T));
    size_ += sizeof(T);
  }
  void clear() { size_ = 0; }

  // Hands the bytes over as a Buffer of size() bytes (padding zeroed).
  BufferPtr finish();

 private:
  // At least `min_capacity`: exactly that for an empty builder, else by doubling.
  void grow(int64_t min_capacity);
  void reallocate(int64_t capacity);
  void swap(BufferBuilder& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
};

// Builds a validity or Boolean bitmap one bit at a time.
class BitmapBuilder {
 public:
  int64_t length() const { return length_; }
  void reserve(int64_t nbits) { bytes_.reserve((nbits + 7) / 8); }
  void append(bool v) {
    if ((length_ & 7) == 0) bytes_.append_value<uint8_t>(0);
    if (v) bytes_.data()[length_ >> 3] |= static_cast<uint8_t>(1u << (length_ & 7));
    ++length_;
  }
  void append_n(int64_t n, bool v);
  // Appends `n` bits read from `bitmap` starting at bit `offset`.
  void append_bits(const uint8_t* bitmap, int64_t offset, int64_t n);
  uint8_t* data() { return bytes_.data(); }
  BufferPtr finish() {
    length_ = 0;
    return bytes_.finish();
  }
  void clear() {
    length_ = 0;
    bytes_.clear();
  }

 private:
  BufferBuilder bytes_;
  int64_t length_ = 0;
};

}  // namespace plenrow::columnar
