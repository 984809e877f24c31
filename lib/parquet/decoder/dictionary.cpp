#include "parquet/decoder/dictionary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace plenrow::parquet {

Status Dictionary::load(std::span<const uint8_t> bytes, int64_t n, int width, bool boolean) {
  if (n < 0) return fail(fmt::format("the dictionary page announces {} values", n));
  auto count = static_cast<size_t>(n);
  // Every value takes at least a bit (booleans), its bytes, or a 4-byte
  // length: a count beyond that is refused before anything is allocated.
  size_t room = boolean ? bytes.size() * 8 : width > 0 ? bytes.size() / static_cast<size_t>(width) : bytes.size() / 4;
  if (count > room) return fail(fmt::format("the dictionary page announces {} values in {} bytes", n, bytes.size()));
  PlainDecoder plain(bytes, width);
  width_ = boolean ? 1 : width;
  if (width == 0 && !boolean) {
    offsets_.assign(1, 0);
    bytes_.clear();
    struct Sink {
      Dictionary& d;
      void reserve(int64_t values, int64_t total) {
        d.offsets_.reserve(static_cast<size_t>(values) + 1);
        d.bytes_.reserve(static_cast<size_t>(total) + 16);
      }
      void append_reserved(const uint8_t* p, size_t len, const uint8_t*) {
        d.bytes_.insert(d.bytes_.end(), p, p + len);
        d.offsets_.push_back(static_cast<int64_t>(d.bytes_.size()));
      }
    } sink{*this};
    PLENROW_TRY(with_context(plain.decode_binary(count, sink), [] { return "dictionary page"; }));
    bytes_.resize(bytes_.size() + 16, 0);
  } else if (boolean) {
    fixed_.resize(count);
    PLENROW_TRY(with_context(plain.decode_bool(count, fixed_.data()), [] { return "dictionary page"; }));
  } else {
    fixed_.resize(count * static_cast<size_t>(width));
    PLENROW_TRY(with_context(plain.decode_fixed(count, fixed_.data()), [] { return "dictionary page"; }));
  }
  size_ = n;
  return {};
}

Status Dictionary::start_page(std::span<const uint8_t> data, RleBitPackedDecoder& indices) const {
  if (!present()) return fail("a dictionary-encoded page, but the column chunk has no dictionary page");
  if (data.empty()) {
    indices = RleBitPackedDecoder(data, 0);
    return {};
  }
  int bw = data[0];
  if (bw > 32) return fail(fmt::format("dictionary index bit width {} exceeds 32", bw));
  indices = RleBitPackedDecoder(data.subspan(1), bw);
  return {};
}

Status Dictionary::read_indices(RleBitPackedDecoder& indices, size_t n, std::vector<uint32_t>& scratch) const {
  scratch.resize(n);
  size_t got = indices.get_batch(scratch.data(), n);
  if (got < n)
    return fail(fmt::format("dictionary indices end after {} of {} values{}{}", got, n, indices.ok() ? "" : ": ",
                            indices.error()));
  uint32_t hi = 0;
  for (uint32_t v : scratch) hi = std::max(hi, v);
  if (static_cast<int64_t>(hi) >= size_)
    return fail(fmt::format("dictionary index {} out of range (dictionary has {} values)", hi, size_));
  return {};
}

void Dictionary::gather_fixed(std::span<const uint32_t> idx, uint8_t* out) const {
  const uint8_t* src = fixed_.data();
  const size_t n = idx.size();
  switch (width_) {
    case 4: {
      auto* d = reinterpret_cast<uint32_t*>(out);
      const auto* s = reinterpret_cast<const uint32_t*>(src);
      for (size_t i = 0; i < n; ++i) d[i] = s[idx[i]];
      break;
    }
    case 8: {
      auto* d = reinterpret_cast<uint64_t*>(out);
      const auto* s = reinterpret_cast<const uint64_t*>(src);
      for (size_t i = 0; i < n; ++i) d[i] = s[idx[i]];
      break;
    }
    default: {
      auto w = static_cast<size_t>(width_);
      for (size_t i = 0; i < n; ++i) std::memcpy(out + i * w, src + idx[i] * w, w);
      break;
    }
  }
}

}  // namespace plenrow::parquet
