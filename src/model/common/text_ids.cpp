#include "model/common/text_ids.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace plenrow::model::common {

std::uint64_t TextIds::hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

void TextIds::reserve(std::size_t n, std::size_t bytes_each) {
  chars_.reserve(n * bytes_each);
  starts_.reserve(n + 1);
  hashes_.reserve(n);
  // At most half the slots are taken.
  const std::size_t want = std::bit_ceil(std::max<std::size_t>(16, n * 2));
  if (want > slots_.size()) {
    slots_.assign(want, 0);
    const std::size_t mask = want - 1;
    for (std::uint32_t id = 0; id < hashes_.size(); ++id) {
      std::size_t i = hashes_[id] & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = id + 1;
    }
  }
}

void TextIds::grow() { reserve(std::max<std::size_t>(16, hashes_.size() * 2)); }

std::uint32_t TextIds::find(std::string_view text) const {
  if (slots_.empty()) return kNone;
  const auto h = static_cast<std::uint32_t>(hash(text));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return kNone;
    const std::uint32_t id = slot - 1;
    if (hashes_[id] == h && this->text(id) == text) return id;
  }
}

std::pair<std::uint32_t, bool> TextIds::insert(std::string_view text) {
  if ((hashes_.size() + 1) * 2 > slots_.size()) grow();
  const auto h = static_cast<std::uint32_t>(hash(text));
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  for (;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) break;
    const std::uint32_t id = slot - 1;
    if (hashes_[id] == h && this->text(id) == text) return {id, false};
  }
  if (hashes_.size() >= kNone - 1) return {kNone, false};  // full: 2^32 - 2 texts
  const auto id = static_cast<std::uint32_t>(hashes_.size());
  chars_.insert(chars_.end(), text.begin(), text.end());
  starts_.push_back(chars_.size());
  hashes_.push_back(h);
  slots_[i] = id + 1;
  return {id, true};
}

void TextIds::clear() {
  chars_ = {};
  starts_ = {0};
  hashes_ = {};
  slots_ = {};
}

}  // namespace plenrow::model::common
