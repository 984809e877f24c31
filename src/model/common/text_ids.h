// TextIds: a set of texts that gives each text a dense id (0, 1, 2, ... in the
// order first inserted), for identifier tables of millions of entries where a
// hash map of strings would cost a heap node and a string per entry. Texts are
// held once, back to back in one buffer; lookup is by open addressing over
// slots that hold an id with 32 bits of its text's hash, so that a probe
// touches a text only when the hashes agree and growing never rehashes texts.
// Ids stay valid until clear().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace plenrow::model::common {

class TextIds {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Room for `n` texts of about `bytes_each` bytes without growing.
  void reserve(std::size_t n, std::size_t bytes_each = 16);
  // The hash the table files `text` under; the calls that take it save
  // hashing again, so that it can be worked out on another thread.
  static std::uint32_t hash(std::string_view text);

  // The id of `text`, and whether it was inserted now; kNone when the table
  // already holds 2^32 - 2 texts.
  std::pair<std::uint32_t, bool> insert(std::string_view text) { return insert(text, hash(text)); }
  std::pair<std::uint32_t, bool> insert(std::string_view text, std::uint32_t hash);
  // The id of `text`, or kNone.
  std::uint32_t find(std::string_view text) const { return find(text, hash(text)); }
  std::uint32_t find(std::string_view text, std::uint32_t hash) const;
  // Starts fetching the slot where a lookup of `text` begins, for callers
  // that know a few texts ahead which they will look up.
  void prefetch(std::string_view text) const { prefetch_hash(hash(text)); }
  void prefetch_hash(std::uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  std::string_view text(std::uint32_t id) const {
    return {chars_.data() + starts_[id], static_cast<std::size_t>(starts_[id + 1] - starts_[id])};
  }
  std::size_t size() const { return starts_.size() - 1; }
  // Forgets every text and releases the memory.
  void clear();

 private:
  void grow();

  std::vector<char> chars_;
  std::vector<std::uint64_t> starts_{0};  // text i is chars_[starts_[i], starts_[i + 1])
  std::vector<std::uint64_t> slots_;      // hash << 32 | (id + 1); 0 is empty
};

}  // namespace plenrow::model::common
