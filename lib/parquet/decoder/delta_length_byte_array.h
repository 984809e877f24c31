// DELTA_LENGTH_BYTE_ARRAY: the lengths as DELTA_BINARY_PACKED, then the
// bytes of all values back to back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "parquet/decoder/delta_binary_packed.h"

namespace plenrow::parquet {

class DeltaLengthByteArrayDecoder {
 public:
  // Decodes the lengths and checks that their bytes are all present.
  // `max_values` bounds the value count (the page's value count).
  Status init(std::span<const uint8_t> data, uint64_t max_values);

  size_t remaining() const { return lengths_.size() - index_; }

  template <class Out>
  Status decode(size_t n, Out& out) {
    if (n > remaining())
      return fail("DELTA_LENGTH_BYTE_ARRAY data holds " + std::to_string(remaining()) + " more values, " +
                  std::to_string(n) + " are needed");
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) total += lengths_[index_ + i];
    out.reserve(static_cast<int64_t>(n), total);
    for (size_t i = 0; i < n; ++i) {
      auto len = static_cast<size_t>(lengths_[index_++]);
      out.append(data_, len);
      data_ += len;
    }
    return {};
  }

  // The next value without copying it (for DELTA_BYTE_ARRAY).
  std::span<const uint8_t> next() {
    auto len = static_cast<size_t>(lengths_[index_++]);
    std::span<const uint8_t> v(data_, len);
    data_ += len;
    return v;
  }

 private:
  std::vector<int64_t> lengths_;
  size_t index_ = 0;
  const uint8_t* data_ = nullptr;
};

}  // namespace plenrow::parquet
