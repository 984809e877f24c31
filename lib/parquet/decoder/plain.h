// PLAIN encoding: fixed-width values back to back, booleans bit-packed LSB
// first, byte arrays as a 4-byte little-endian length and the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "base/error.h"
#include "parquet/decoder/bit_util.h"

namespace plenrow::parquet {

class PlainDecoder {
 public:
  PlainDecoder() = default;
  // `width` is the byte width of fixed-width values (0 for byte arrays and
  // booleans).
  PlainDecoder(std::span<const uint8_t> data, int width) : data_(data), width_(width) {}

  // Copies `n` fixed-width values (n * width bytes) to `out`.
  Status decode_fixed(size_t n, uint8_t* out) {
    size_t bytes = n * static_cast<size_t>(width_);
    if (bytes > data_.size() - pos_) return short_data(n);
    if (bytes) std::memcpy(out, data_.data() + pos_, bytes);
    pos_ += bytes;
    return {};
  }

  // Decodes `n` booleans as bytes 0 / 1.
  Status decode_bool(size_t n, uint8_t* out) {
    uint64_t total_bits = static_cast<uint64_t>(data_.size()) * 8;
    if (n > total_bits - bit_pos_) return short_data(n);
    bits::unpack(data_.data(), data_.data() + data_.size(), bit_pos_, 1, n, out);
    bit_pos_ += n;
    return {};
  }

  // Appends `n` byte arrays to `out` (anything with `append_all(count,
  // total bytes, source end, next)`, see BinarySink). A first pass checks
  // every length and sums them, so the second copies into room made once.
  template <class Out>
  Status decode_binary(size_t n, Out& out) {
    const uint8_t* begin = data_.data() + pos_;
    const uint8_t* end = data_.data() + data_.size();
    const uint8_t* p = begin;
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
      if (end - p < 4) return short_data(n);
      uint32_t len;
      std::memcpy(&len, p, 4);
      p += 4;
      if (len > static_cast<size_t>(end - p))
        return fail("PLAIN byte array of " + std::to_string(len) + " bytes runs past the end of the page");
      p += len;
      total += len;
    }
    p = begin;
    out.append_all(n, total, end, [&p] {
      uint32_t len;
      std::memcpy(&len, p, 4);
      const uint8_t* v = p + 4;
      p = v + len;
      return std::pair<const uint8_t*, size_t>(v, len);
    });
    pos_ = static_cast<size_t>(p - data_.data());
    return {};
  }

 private:
  Status short_data(size_t n) const {
    return fail("PLAIN data ends before the " + std::to_string(n) + " values the page announces");
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  uint64_t bit_pos_ = 0;
  int width_ = 0;
};

}  // namespace plenrow::parquet
