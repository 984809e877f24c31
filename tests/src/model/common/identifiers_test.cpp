/*
 * Pins down how person and record numbers are normalised, expanded and classified, and how texts
 * get dense ids. The first three tests run tables of input and expected output. The last fills one
 * id table, reads it back and then clears it, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/common/identifiers.h"
#include "model/common/text_ids.h"

namespace plenrow::model {
namespace {

using common::classify_id_format;
using common::normalize_pnr;
using common::recnum_variants;

TEST(Identifiers, NormalizePnr) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  010203-1234  ", "0102031234"}, {"010203 1234", "0102031234"}, {"\t0102031234\n", "0102031234"},
      {"\u00a00102031234\u3000", "0102031234"}, {"- -  -", ""}, {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalize_pnr(in), out) << in;
    // A second pass must change nothing, so a value that is already normalised can be passed in
    // again.
    EXPECT_EQ(normalize_pnr(normalize_pnr(in)), out) << in;
  }
}

TEST(Identifiers, RecnumVariants) {
  using V = std::vector<std::string>;
  // Variants are listed in lookup order: the trimmed text, the text with LPR added or removed,
  // then its digits alone. A repeated one is dropped, so LPR12345 gives 12345 once although two
  // rules yield it.
  const std::vector<std::pair<std::string, V>> cases = {
      {"12345", {"12345", "LPR12345"}},
      {"LPR12345", {"LPR12345", "12345"}},
      {"LPR", {"LPR"}},
      {"A-123", {"A-123", "LPRA-123", "123"}},
      {"LPRA1", {"LPRA1", "A1", "1"}},
      {"lpr123", {"lpr123", "LPRlpr123", "123"}},
      {" 42 ", {"42", "LPR42"}},
      {"", {"", "LPR"}},
      {"  ", {"", "LPR"}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(recnum_variants(in), out) << in;
}

TEST(Identifiers, ClassifyIdFormat) {
  // Nothing is trimmed here and lengths count bytes: " 12 " is mixed_4, and æ, two bytes in UTF-8,
  // is mixed_2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty"},           {"LPR", "LPR_only"},      {"LPR00123", "LPR+5_digits"}, {"LPR12A", "LPR+mixed_3"},
      {"0012345", "7_digits"}, {"A-123", "mixed_5"},     {" 12 ", "mixed_4"},          {"æ", "mixed_2"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(classify_id_format(in), out) << in;
}

TEST(TextIds, GivesDenseIdsThatSurviveGrowth) {
  common::TextIds ids;
  std::vector<std::string> texts = {"", "a", "LPR1", "ÆØÅ", std::string(40, 'x')};
  // With the five texts above this makes 5005 distinct entries, so ids run from 0 to 5004.
  for (int i = 0; i < 5000; ++i) texts.push_back(std::to_string(i * 7919));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto [id, fresh] = ids.insert(texts[i]);
    EXPECT_EQ(id, i);
    EXPECT_TRUE(fresh);
  }
  EXPECT_EQ(ids.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(ids.find(texts[i]), i);
    EXPECT_EQ(ids.text(static_cast<std::uint32_t>(i)), texts[i]);
    EXPECT_EQ(ids.insert(texts[i]), std::make_pair(static_cast<std::uint32_t>(i), false));
  }
  EXPECT_EQ(ids.find("not there"), common::TextIds::kNone);
  ids.clear();
  EXPECT_EQ(ids.size(), 0u);
  EXPECT_EQ(ids.find("a"), common::TextIds::kNone);
  EXPECT_EQ(ids.insert("b").first, 0u);
}

}  // namespace
}  // namespace plenrow::model
