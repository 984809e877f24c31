// Text helpers shared by every layer: showing arbitrary bytes (paths, values
// read from files) as valid UTF-8, the quoted, escaped form used in
// structural (debug) texts, ASCII case-insensitive comparison, and the hash
// that lets maps keyed by text be searched with a view.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plenrow {

// `bytes` with every maximal ill-formed UTF-8 subsequence replaced by one
// U+FFFD, so the result is always valid UTF-8. Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// The same written to `out`: as much as `capacity` bytes hold, never part
// of a character. Returns the bytes written. Allocates nothing, so a signal
// handler may call it.
std::size_t utf8_lossy_into(std::string_view bytes, char* out, std::size_t capacity) noexcept;

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` in double quotes with backslash escapes: \" \\ \n \r \t \0, other
// ASCII control characters and DEL as \u{..}, and bytes that are not part of
// well-formed UTF-8 as \xNN. Printable characters stay as they are.
std::string debug_quoted(std::string_view bytes);

// True when `a` and `b` are equal once ASCII capitals are lowered; every
// other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// Hash for unordered containers keyed by std::string that are searched by
// std::string_view without making a string (with std::equal_to<>).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace plenrow
