// Little-endian loads and LSB-first bit unpacking over untrusted buffers.
// Reads never go past `end`: near the end the bytes are copied into a
// zero-padded word first.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace plenrow::parquet::bits {

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// Up to 8 bytes from p, zero-padded past `end`.
inline uint64_t load_le64_bounded(const uint8_t* p, const uint8_t* end) {
  if (end - p >= 8) return load_le64(p);
  uint8_t buf[8] = {};
  if (end > p) std::memcpy(buf, p, static_cast<size_t>(end - p));
  return load_le64(buf);
}

inline uint64_t mask(int width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// Groups of eight W-bit values (W bytes each) from byte-aligned `p`; the
// loads read up to 8 bytes past the last group.
template <int W, class T>
void unpack_groups(const uint8_t* p, size_t groups, T* out) {
  constexpr uint64_t m = (uint64_t{1} << W) - 1;
  for (size_t g = 0; g < groups; ++g, p += W, out += 8) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) out[i] = static_cast<T>((load_le64(p + (i * W) / 8) >> ((i * W) % 8)) & m);
  }
}

template <class T, int... W>
constexpr auto group_unpackers(std::integer_sequence<int, W...>) {
  using Fn = void (*)(const uint8_t*, size_t, T*);
  return std::array<Fn, sizeof...(W)>{&unpack_groups<W + 1, T>...};
}

// Unpacks `count` values of `width` bits (0..64), LSB first, starting at bit
// `first_bit` of `data`, into `out`. The caller guarantees that the packed
// bits themselves lie before `end`; the loads may look past them but not
// past `end`.
template <class T>
void unpack(const uint8_t* data, const uint8_t* end, uint64_t first_bit, int width, size_t count, T* out) {
  if (width == 0) {
    for (size_t i = 0; i < count; ++i) out[i] = 0;
    return;
  }
  const uint64_t m = mask(width);
  uint64_t bit = first_bit;
  size_t i = 0;
  if (width <= 32 && count >= 16) {
    // Single values up to a byte boundary, then whole groups of eight with
    // the width fixed at compile time.
    for (; i < count && (bit & 7) != 0; ++i, bit += width) {
      const uint8_t* p = data + (bit >> 3);
      out[i] = static_cast<T>((load_le64_bounded(p, end) >> (bit & 7)) & m);
    }
    const uint8_t* p = data + (bit >> 3);
    if (end - p >= 8) {
      size_t groups = std::min<size_t>((count - i) / 8, static_cast<size_t>(end - p - 8) / static_cast<size_t>(width));
      static constexpr auto kUnpackers = group_unpackers<T>(std::make_integer_sequence<int, 32>());
      kUnpackers[static_cast<size_t>(width - 1)](p, groups, out + i);
      i += groups * 8;
      bit += static_cast<uint64_t>(groups) * 8 * static_cast<uint64_t>(width);
    }
  }
  if (width <= 56) {
    // Fast path: one 8-byte load covers a value (shift <= 7, width <= 56).
    for (; i < count; ++i, bit += width) {
      const uint8_t* p = data + (bit >> 3);
      if (end - p < 8) break;
      out[i] = static_cast<T>((load_le64(p) >> (bit & 7)) & m);
    }
  }
  for (; i < count; ++i, bit += width) {
    const uint8_t* p = data + (bit >> 3);
    int shift = static_cast<int>(bit & 7);
    uint64_t v = load_le64_bounded(p, end) >> shift;
    if (shift + width > 64) v |= static_cast<uint64_t>(p + 8 < end ? p[8] : 0) << (64 - shift);
    out[i] = static_cast<T>(v & m);
  }
}

// Packs `count` values (each fitting in `width` bits) LSB first, appending
// ceil(count * width / 8) bytes to `out` (a byte vector).
template <class T, class Vec>
void pack(const T* values, size_t count, int width, Vec& out) {
  size_t nbytes = (count * static_cast<size_t>(width) + 7) / 8;
  size_t base = out.size();
  out.resize(base + nbytes, 0);
  uint8_t* dst = out.data() + base;
  uint64_t bit = 0;
  for (size_t i = 0; i < count; ++i, bit += width) {
    uint64_t v = static_cast<uint64_t>(values[i]) & mask(width);
    size_t byte = bit >> 3;
    int shift = static_cast<int>(bit & 7);
    int left = width;
    // First (partial) byte, then whole bytes.
    while (left > 0) {
      dst[byte] |= static_cast<uint8_t>(v << shift);
      int used = 8 - shift;
      v >>= used;
      left -= used;
      shift = 0;
      ++byte;
    }
  }
}

// Number of bits needed for values up to `max_value` (0 for 0).
inline int bit_width(uint64_t max_value) { return max_value == 0 ? 0 : 64 - std::countl_zero(max_value); }

// Reads an unsigned LEB128 varint of at most `max_bytes` bytes. Returns
// false on truncation or overlong input.
inline bool read_uleb(const uint8_t*& p, const uint8_t* end, uint64_t& out, int max_bytes = 10) {
  uint64_t v = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (p >= end) return false;
    uint8_t b = *p++;
    if (i == 9 && b > 1) return false;
    v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) {
      out = v;
      return true;
    }
  }
  return false;
}

inline int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

template <class Vec>
void write_uleb(uint64_t v, Vec& out) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace plenrow::parquet::bits
