#include "algorithms/scd.h"

#include <cstring>
#include <regex>
#include <utility>
#include <vector>

#include "unicode/unicode.h"

namespace plenrow::algorithms {
namespace {

// Both forms of one code in one buffer: diag3 is a prefix of diag4, and four
// characters take at most 16 bytes.
struct Forms {
  char buf[16];
  std::uint8_t len3 = 0;
  std::uint8_t len4 = 0;
  std::string_view diag3() const { return {buf, len3}; }
  std::string_view diag4() const { return {buf, len4}; }
};

constexpr bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Any text: trim and upper-case by characters, drop the first character of the
// upper-cased text, keep the next four.
void forms_by_characters(std::string_view code, Forms& f) {
  const std::string_view text = unicode::trim_white_space(code);
  std::size_t produced = 0;  // characters of the upper-cased text, the dropped one included
  std::uint8_t size = 0;
  const auto take = [&](const char* bytes, std::size_t n) {
    if (produced++ == 0) return;
    std::memcpy(f.buf + size, bytes, n);
    size = static_cast<std::uint8_t>(size + n);
    if (produced == 4) f.len3 = size;
    if (produced == 5) f.len4 = size;
  };
  char bytes[4];
  for (std::size_t pos = 0; pos < text.size() && produced < 5;) {
    const unicode::Decoded d = unicode::decode(text, pos);
    if (!d.valid) {
      take(text.data() + pos, 1);
    } else {
      const unicode::UpperCase up = unicode::to_upper(d.code_point);
      for (std::uint8_t i = 0; i < up.count && produced < 5; ++i)
        take(bytes, unicode::encode(up.code_points[i], bytes));
    }
    pos += d.length;
  }
  if (produced < 4) f.len3 = size;
  if (produced < 5) f.len4 = size;
}

// Register codes are ASCII; they are cut without decoding. Anything that might
// involve a character beyond ASCII within the cut or at either end goes the
// long way.
Forms forms_of(std::string_view code) {
  Forms f;
  const char* p = code.data();
  std::size_t b = 0;
  std::size_t e = code.size();
  while (b < e && is_ascii_space(static_cast<unsigned char>(p[b]))) ++b;
  while (e > b && is_ascii_space(static_cast<unsigned char>(p[e - 1]))) --e;
  if (e - b < 2) return f;  // at most one character: no forms
  if ((static_cast<unsigned char>(p[b]) | static_cast<unsigned char>(p[e - 1])) & 0x80) {
    forms_by_characters(code, f);
    return f;
  }
  const std::size_t k = std::min<std::size_t>(e - b - 1, 4);
  for (std::size_t i = 0; i < k; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[b + 1 + i]);
    if (c & 0x80) {
      f.len3 = f.len4 = 0;
      forms_by_characters(code, f);
      return f;
    }
    f.buf[i] = static_cast<char>((c >= 'a' && c <= 'z') ? c - 0x20 : c);
  }
  f.len4 = static_cast<std::uint8_t>(k);
  f.len3 = static_cast<std::uint8_t>(std::min<std::size_t>(k, 3));
  return f;
}

// ---- The rule table, compiled once at build time ----
//
// Every pattern of the table is "^", a literal prefix and one bracket class of
// ASCII characters, so it holds exactly when the form starts with the prefix and
// the next byte is in the class (a character beyond ASCII is never in it).

struct CompiledTest {
  CodeForm form;
  ScdTest::Kind kind;
  std::uint8_t value_count;
  std::array<std::string_view, 3> values;  // range: lo, hi; pattern: its literal prefix
  std::array<std::uint64_t, 2> klass;      // pattern: bit c set for every ASCII byte c of the class
  // The same values as short keys (below); a pattern keeps its prefix bytes as
  // a plain number.
  std::array<std::uint64_t, 3> keys;
};

// A text of at most four bytes as one number: its bytes from the top, padded
// with zero bytes, then its length. The numbers order exactly like the texts
// byte-wise (a zero pad can tie only with real zero bytes, and then the
// shorter text is smaller), so a form of an ASCII code is tested with a few
// integer comparisons.
constexpr std::uint64_t short_key(std::uint32_t padded, std::size_t length) {
  return (std::uint64_t{padded} << 8) | length;
}

constexpr std::uint32_t padded_bytes(std::string_view s) {
  std::uint32_t p = 0;
  for (std::size_t i = 0; i < 4; ++i) p = (p << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
  return p;
}

constexpr std::uint64_t short_key(std::string_view s) {
  if (s.size() > 4) throw "rule values hold at most four bytes";
  return short_key(padded_bytes(s), s.size());
}

struct CompiledRule {
  std::array<CompiledTest, 3> tests;
  std::uint8_t count;
};

constexpr bool is_meta(char c) { return std::string_view("\\.+*?()|{}[]^$").find(c) != std::string_view::npos; }

constexpr void add_to_class(std::array<std::uint64_t, 2>& klass, char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) throw "pattern class must be ASCII";
  klass[u >> 6] |= std::uint64_t{1} << (u & 63);
}

constexpr CompiledTest compile_test(const ScdTest& t) {
  CompiledTest c{t.form, t.kind, t.arg_count, t.args, {0, 0}, {0, 0, 0}};
  if (t.kind != ScdTest::Kind::Pattern) {
    for (std::size_t i = 0; i < t.arg_count; ++i) c.keys[i] = short_key(t.args[i]);
    return c;
  }
  const std::string_view p = t.args[0];
  const std::size_t open = p.find('[');
  if (p.size() < 4 || p[0] != '^' || open == std::string_view::npos || p.back() != ']')
    throw "pattern must be ^prefix[class]";
  const std::string_view prefix = p.substr(1, open - 1);
  for (const char ch : prefix)
    if (is_meta(ch) || static_cast<unsigned char>(ch) >= 0x80) throw "pattern prefix must be plain ASCII";
  const std::string_view body = p.substr(open + 1, p.size() - open - 2);
  if (body.empty() || body[0] == '^') throw "pattern class must be a plain set";
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' || body[i] == '[' || body[i] == ']') throw "pattern class must be a plain set";
    if (i + 2 < body.size() && body[i + 1] == '-') {
      if (body[i + 2] < body[i]) throw "bad range in pattern class";
      for (char ch = body[i]; ch <= body[i + 2]; ++ch) add_to_class(c.klass, ch);
      i += 2;
    } else {
      add_to_class(c.klass, body[i]);
    }
  }
  if (prefix.size() > 3) throw "pattern must fit a form of four bytes";
  c.values = {prefix, {}, {}};
  c.value_count = 1;
  for (const char ch : prefix) c.keys[0] = (c.keys[0] << 8) | static_cast<unsigned char>(ch);
  return c;
}

constexpr std::array<CompiledRule, SCD_RULES.size()> kCompiled = [] {
  std::array<CompiledRule, SCD_RULES.size()> out{};
  for (std::size_t r = 0; r < SCD_RULES.size(); ++r) {
    out[r].count = SCD_RULES[r].test_count;
    for (std::size_t t = 0; t < SCD_RULES[r].test_count; ++t) out[r].tests[t] = compile_test(SCD_RULES[r].test_slots[t]);
  }
  return out;
}();

constexpr bool in_class(const std::array<std::uint64_t, 2>& klass, unsigned char c) {
  return c < 0x80 && ((klass[c >> 6] >> (c & 63)) & 1);
}

// Whether a test can hold for a non-empty form whose first byte is c.
constexpr bool admits(const CompiledTest& t, unsigned char c) {
  const auto first = [](std::string_view s) { return static_cast<unsigned char>(s[0]); };
  switch (t.kind) {
    case ScdTest::Kind::Range: {
      const std::string_view lo = t.values[0], hi = t.values[1];
      if (hi.empty() || c > first(hi)) return false;
      return lo.empty() || c >= first(lo);
    }
    case ScdTest::Kind::Exact:
    case ScdTest::Kind::OneOf:
      for (std::size_t i = 0; i < t.value_count; ++i)
        if (!t.values[i].empty() && first(t.values[i]) == c) return true;
      return false;
    case ScdTest::Kind::Pattern:
      return t.values[0].empty() ? in_class(t.klass, c) : first(t.values[0]) == c;
  }
  return false;
}

constexpr bool rule_admits(const CompiledRule& r, unsigned char c) {
  for (std::size_t t = 0; t < r.count; ++t)
    if (admits(r.tests[t], c)) return true;
  return false;
}

constexpr std::size_t kMaxBucket = [] {
  std::size_t most = 0;
  for (unsigned c = 0; c < 256; ++c) {
    std::size_t n = 0;
    for (const CompiledRule& r : kCompiled) n += rule_admits(r, static_cast<unsigned char>(c));
    most = std::max(most, n);
  }
  return most;
}();

// For every first byte of a form, the rules that can hold, in table order.
struct Bucket {
  std::uint8_t count;
  std::array<std::uint8_t, kMaxBucket> rules;
};

constexpr std::array<Bucket, 256> kBuckets = [] {
  std::array<Bucket, 256> out{};
  for (unsigned c = 0; c < 256; ++c)
    for (std::size_t r = 0; r < kCompiled.size(); ++r)
      if (rule_admits(kCompiled[r], static_cast<unsigned char>(c)))
        out[c].rules[out[c].count++] = static_cast<std::uint8_t>(r);
  return out;
}();

inline bool holds(const CompiledTest& t, std::string_view d3, std::string_view d4) {
  const std::string_view v = t.form == CodeForm::Diag3 ? d3 : d4;
  switch (t.kind) {
    case ScdTest::Kind::Range:
      return t.values[0] <= v && v <= t.values[1];
    case ScdTest::Kind::Exact:
      return v == t.values[0];
    case ScdTest::Kind::OneOf:
      for (std::size_t i = 0; i < t.value_count; ++i)
        if (v == t.values[i]) return true;
      return false;
    case ScdTest::Kind::Pattern: {
      const std::string_view prefix = t.values[0];
      return v.size() > prefix.size() && v.starts_with(prefix) &&
             in_class(t.klass, static_cast<unsigned char>(v[prefix.size()]));
    }
  }
  return false;
}

// The same tests on the short keys of forms of at most four bytes.
inline bool holds_short(const CompiledTest& t, std::uint64_t k3, std::uint64_t k4) {
  const std::uint64_t v = t.form == CodeForm::Diag3 ? k3 : k4;
  switch (t.kind) {
    case ScdTest::Kind::Range:
      return t.keys[0] <= v && v <= t.keys[1];
    case ScdTest::Kind::Exact:
      return v == t.keys[0];
    case ScdTest::Kind::OneOf:
      for (std::size_t i = 0; i < t.value_count; ++i)
        if (v == t.keys[i]) return true;
      return false;
    case ScdTest::Kind::Pattern: {
      const std::size_t m = t.values[0].size();
      if ((v & 0xFF) <= m) return false;
      const auto padded = static_cast<std::uint32_t>(v >> 8);
      if (m > 0 && (padded >> (32 - 8 * m)) != t.keys[0]) return false;
      return in_class(t.klass, static_cast<unsigned char>(padded >> (24 - 8 * m)));
    }
  }
  return false;
}

// ---- matches_pattern ----
//
// Expressions made of an optional start anchor, literal characters and bracket
// classes (the only kind the rule table uses) are matched here, character by
// character; anything else goes to the standard library's engine.

struct Atom {
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // a literal is one range [c, c]
};

struct SimplePattern {
  bool anchored = false;
  std::vector<Atom> atoms;
};

std::optional<SimplePattern> parse_simple(std::string_view pattern) {
  SimplePattern out;
  std::size_t pos = 0;
  const auto next = [&](char32_t& cp) {
    const unicode::Decoded d = unicode::decode(pattern, pos);
    pos += d.length;
    cp = d.code_point;
    return d.valid;
  };
  if (!pattern.empty() && pattern[0] == '^') out.anchored = true, pos = 1;
  while (pos < pattern.size()) {
    char32_t cp;
    if (!next(cp)) return std::nullopt;
    if (cp < 0x80 && is_meta(static_cast<char>(cp)) && cp != '[') return std::nullopt;
    Atom atom;
    if (cp != '[') {
      atom.ranges.emplace_back(cp, cp);
      out.atoms.push_back(std::move(atom));
      continue;
    }
    if (pos < pattern.size() && pattern[pos] == '^') atom.negated = true, ++pos;
    if (pos < pattern.size() && pattern[pos] == ']') return std::nullopt;  // empty or "]" first
    bool closed = false;
    while (pos < pattern.size()) {
      char32_t lo;
      if (!next(lo)) return std::nullopt;
      if (lo == ']') {
        closed = true;
        break;
      }
      if (lo == '\\' || lo == '[') return std::nullopt;
      char32_t hi = lo;
      if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
        ++pos;
        if (!next(hi) || hi == '\\' || hi == '[' || hi < lo) return std::nullopt;
      }
      atom.ranges.emplace_back(lo, hi);
    }
    if (!closed) return std::nullopt;
    out.atoms.push_back(std::move(atom));
  }
  return out;
}

bool atom_matches(const Atom& atom, const unicode::Decoded& d) {
  bool in = false;
  if (d.valid)
    for (const auto& [lo, hi] : atom.ranges) in = in || (d.code_point >= lo && d.code_point <= hi);
  return in != atom.negated;
}

bool match_at(const SimplePattern& p, std::string_view value, std::size_t pos) {
  for (const Atom& atom : p.atoms) {
    if (pos >= value.size()) return false;
    const unicode::Decoded d = unicode::decode(value, pos);
    if (!atom_matches(atom, d)) return false;
    pos += d.length;
  }
  return true;
}

}  // namespace

std::string ScdAlgorithm::diag3(std::string_view code) { return std::string(forms_of(code).diag3()); }

std::string ScdAlgorithm::diag4(std::string_view code) { return std::string(forms_of(code).diag4()); }

bool ScdAlgorithm::in_range(std::string_view value, std::string_view lo, std::string_view hi) {
  // string_view compares through char_traits<char>, which orders bytes as unsigned.
  return lo <= value && value <= hi;
}

bool ScdAlgorithm::matches_pattern(std::string_view value, std::string_view pattern) {
  if (const std::optional<SimplePattern> simple = parse_simple(pattern)) {
    if (simple->anchored) return match_at(*simple, value, 0);
    for (std::size_t pos = 0;;) {
      if (match_at(*simple, value, pos)) return true;
      if (pos >= value.size()) return false;
      pos += unicode::decode(value, pos).length;
    }
  }
  try {
    const std::regex expression(pattern.begin(), pattern.end());
    return std::regex_search(value.begin(), value.end(), expression);
  } catch (const std::regex_error&) {
    // Only a pattern that cannot be built matches nothing; running out of
    // memory is no answer about the value.
    return false;
  }
}

ScdFlag ScdAlgorithm::flag_code(std::string_view code) {
  const Forms f = forms_of(code);
  if (f.len4 == 0) return {};
  const Bucket& bucket = kBuckets[static_cast<unsigned char>(f.buf[0])];
  if (f.len4 <= 4) {
    const std::uint32_t padded4 = padded_bytes(f.diag4());
    // diag3 can hold four bytes too when its characters lie beyond ASCII.
    const std::uint32_t padded3 = f.len3 == 4 ? padded4 : padded4 & ~(0xFFFFFFFFu >> (8 * f.len3));
    const std::uint64_t k4 = short_key(padded4, f.len4);
    const std::uint64_t k3 = short_key(padded3, f.len3);
    for (std::size_t i = 0; i < bucket.count; ++i) {
      const std::uint8_t r = bucket.rules[i];
      const CompiledRule& rule = kCompiled[r];
      for (std::size_t t = 0; t < rule.count; ++t)
        if (holds_short(rule.tests[t], k3, k4)) return {true, SCD_RULES[r].category};
    }
    return {};
  }
  const std::string_view d3 = f.diag3();
  const std::string_view d4 = f.diag4();
  for (std::size_t i = 0; i < bucket.count; ++i) {
    const std::uint8_t r = bucket.rules[i];
    const CompiledRule& rule = kCompiled[r];
    for (std::size_t t = 0; t < rule.count; ++t)
      if (holds(rule.tests[t], d3, d4)) return {true, SCD_RULES[r].category};
  }
  return {};
}

}  // namespace plenrow::algorithms
