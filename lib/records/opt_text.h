// OptText: the optional text of a register record field, in 16 bytes.
//
// Register records are the largest objects of the system (tens of millions of
// rows, a few dozen text fields each), and nearly every text they hold is
// short: a ten-character PNR, a date written "%Y-%m-%d", a code of one to
// seven characters. Texts of up to 15 bytes are kept inline, without a heap
// allocation; longer ones are owned on the heap. An OptText is either absent
// or holds a text, possibly empty.
//
// Reads like std::optional<std::string_view>: `if (rec.PNR) use(*rec.PNR);`.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plenrow::records {

class OptText {
 public:
  static constexpr std::size_t kInlineCapacity = 15;

  OptText() noexcept { tag() = kAbsent; }
  OptText(std::nullopt_t) noexcept : OptText() {}
  explicit OptText(std::string_view text) { init(text); }
  OptText(const char* text) { init(std::string_view(text)); }
  OptText(const std::string& text) { init(text); }
  OptText(const std::optional<std::string>& text) {
    if (text) init(*text); else tag() = kAbsent;
  }

  OptText(const OptText& other) {
    if (other.on_heap()) init(other.view());
    else std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
  OptText(OptText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.tag() = kAbsent;
  }
  OptText& operator=(const OptText& other) {
    if (this != &other) {
      OptText copy(other);
      swap(copy);
    }
    return *this;
  }
  OptText& operator=(OptText&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.tag() = kAbsent;
    }
    return *this;
  }
  OptText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  OptText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~OptText() { release(); }

  // The new text is made before the old one goes: a failed allocation keeps
  // the old text, and `text` may be a part of it.
  void assign(std::string_view text) {
    OptText next(text);
    swap(next);
  }
  void reset() noexcept {
    release();
    tag() = kAbsent;
  }
  void swap(OptText& other) noexcept {
    unsigned char tmp[sizeof bytes_];
    std::memcpy(tmp, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, tmp, sizeof bytes_);
  }

  bool has_value() const noexcept { return tag() != kAbsent; }
  explicit operator bool() const noexcept { return has_value(); }

  // The text; empty when absent.
  std::string_view view() const noexcept {
    unsigned char t = tag();
    if (t <= kInlineCapacity) return {reinterpret_cast<const char*>(bytes_), t};
    if (t == kHeap) return {heap_ptr(), heap_size()};
    return {};
  }
  std::string_view operator*() const noexcept { return view(); }
  std::string_view value_or(std::string_view fallback) const noexcept {
    return has_value() ? view() : fallback;
  }
  std::string str() const { return std::string(view()); }
  std::optional<std::string_view> opt() const noexcept {
    if (!has_value()) return std::nullopt;
    return view();
  }
  std::optional<std::string> to_optional() const {
    if (!has_value()) return std::nullopt;
    return std::string(view());
  }

  // Bytes owned on the heap by this value (0 for inline and absent texts).
  std::size_t heap_bytes() const noexcept { return on_heap() ? heap_size() : 0; }

  friend bool operator==(const OptText& a, const OptText& b) noexcept {
    return a.has_value() == b.has_value() && a.view() == b.view();
  }
  friend bool operator==(const OptText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const OptText& a, std::string_view b) noexcept {
    return a.has_value() && a.view() == b;
  }
  friend bool operator==(const OptText& a, const char* b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const OptText& a, const std::optional<std::string>& b) noexcept {
    return b ? a == std::string_view(*b) : !a.has_value();
  }

 private:
  // Last byte: the inline length (0 to 15), or one of these.
  static constexpr unsigned char kHeap = 0x80;
  static constexpr unsigned char kAbsent = 0xFF;
  // Heap layout: pointer in bytes 0-7, size in bytes 8-14 (little endian,
  // 56 bits), tag kHeap in byte 15.

  unsigned char& tag() noexcept { return bytes_[15]; }
  unsigned char tag() const noexcept { return bytes_[15]; }
  bool on_heap() const noexcept { return tag() == kHeap; }

  const char* heap_ptr() const noexcept {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::uint64_t n = 0;
    std::memcpy(&n, bytes_ + 8, 7);
    return static_cast<std::size_t>(n);
  }

  void init(std::string_view text) {
    if (text.size() <= kInlineCapacity) {
      if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
      tag() = static_cast<unsigned char>(text.size());
      return;
    }
    char* p = new char[text.size()];
    std::memcpy(p, text.data(), text.size());
    std::memcpy(bytes_, &p, sizeof p);
    std::uint64_t n = text.size();
    std::memcpy(bytes_ + 8, &n, 7);
    tag() = kHeap;
  }
  void release() noexcept {
    if (on_heap()) delete[] heap_ptr();
  }

  alignas(8) unsigned char bytes_[16] = {};
};

static_assert(sizeof(OptText) == 16);
static_assert(std::endian::native == std::endian::little, "OptText keeps its heap size in little-endian order");

}  // namespace plenrow::records
