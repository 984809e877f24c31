// Dictionary encoding: the dictionary page's values (PLAIN), and data pages
// of indices (a bit-width byte, then the RLE / bit-packing hybrid) gathered
// from it. Every index is checked against the dictionary's size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "parquet/decoder/plain.h"
#include "parquet/decoder/rle.h"

namespace plenrow::parquet {

class Dictionary {
 public:
  bool present() const { return size_ >= 0; }
  int64_t size() const { return size_; }

  // Decodes `n` PLAIN values of a dictionary page: fixed-width values of
  // `width` bytes, booleans (`boolean`), or byte arrays (`width` 0).
  Status load(std::span<const uint8_t> bytes, int64_t n, int width, bool boolean);

  // Reads the bit-width byte of a data page of indices and prepares `indices`.
  Status start_page(std::span<const uint8_t> data, RleBitPackedDecoder& indices) const;

  // Decodes `n` indices into `scratch`, checked against the size.
  Status read_indices(RleBitPackedDecoder& indices, size_t n, std::vector<uint32_t>& scratch) const;

  // Copies the values of `idx` to `out` (fixed-width values).
  void gather_fixed(std::span<const uint32_t> idx, uint8_t* out) const;

  // Appends the byte arrays of `idx` to `out` (see BinarySink).
  template <class Out>
  void gather_binary(std::span<const uint32_t> idx, Out& out) const {
    const int64_t* offs = offsets_.data();
    const uint8_t* bytes = bytes_.data();
    const uint8_t* end = bytes + bytes_.size();
    int64_t total = 0;
    for (uint32_t i : idx) total += offs[i + 1] - offs[i];
    const uint32_t* it = idx.data();
    out.append_all(idx.size(), total, end, [&] {
      uint32_t i = *it++;
      return std::pair<const uint8_t*, size_t>(bytes + offs[i], static_cast<size_t>(offs[i + 1] - offs[i]));
    });
  }

 private:
  int64_t size_ = -1;            // -1: no dictionary page yet
  int width_ = 0;
  std::vector<uint8_t> fixed_;   // size * width bytes
  std::vector<int64_t> offsets_;  // byte arrays: size + 1 offsets into bytes_
  std::vector<uint8_t> bytes_;  // followed by zero padding, so short values copy as one block
};

}  // namespace plenrow::parquet
