/*
 * Checks how diagnoses reach persons through the record numbers of their admissions. Admissions
 * are turned into a map from record number variants to normalised PNRs, and diagnoses are then
 * looked up in that map by their own variants. The first tests fix the linking rules with small
 * examples. The last two compare faster paths, the direct lookup and the compact linker, with a
 * plain reference result, so a change to the linking rules has to be made on both sides to keep
 * them passing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/common/identifiers.h"
#include "model/health/utils.h"
#include "unicode/unicode.h"
#include "support/columns.h"

namespace plenrow::model {
namespace {

// Either value may be missing, which lets the tests build admissions that cannot link.
registers::LprAdmRecord adm(std::optional<std::string> recnum, std::optional<std::string> pnr) {
  registers::LprAdmRecord r;
  r.RECNUM = recnum;
  r.PNR = pnr;
  return r;
}
registers::LprDiagRecord diag(std::optional<std::string> recnum, std::optional<std::string> code) {
  registers::LprDiagRecord r;
  r.RECNUM = recnum;
  r.C_DIAG = code;
  return r;
}

TEST(RecnumLinking, ExactRecordNumbersWinOverDerivedVariants) {
  // 12345 and LPR12345 are two admissions of two persons: each keeps its own
  // diagnoses, whichever comes first.
  for (bool reversed : {false, true}) {
    // Each number is also a derived variant of the other: 12345 yields LPR12345 and LPR12345
    // yields 12345. Only the rule that an exact number beats a derived one keeps the two persons
    // apart.
    std::vector<registers::LprAdmRecord> adms = {adm("12345", "111111-1111"), adm("LPR12345", "2222222222")};
    if (reversed) std::swap(adms[0], adms[1]);
    auto map = health::build_recnum_to_pnr_map(adms);
    EXPECT_EQ(map.at("12345"), "1111111111");
    EXPECT_EQ(map.at("LPR12345"), "2222222222");
    auto by_pnr = health::map_diagnoses_to_pnrs({diag("LPR12345", "DE10"), diag(" 12345 ", "DC50")}, map);
    EXPECT_EQ(by_pnr.at("2222222222"), std::vector<std::string>{"DE10"});
    EXPECT_EQ(by_pnr.at("1111111111"), std::vector<std::string>{"DC50"});
  }
}

TEST(RecnumLinking, AmbiguousDerivedVariantsAreLeftOutWithAWarning) {
  std::string log = plenrow::testing::captured_log([] {
    // A-99 and B-99 both derive 99 but belong to persons 1 and 2, so 99 would link to an arbitrary
    // one of them and is dropped. C-7 and D-7 both derive 7 for person 3, which is no conflict.
    auto map = health::build_recnum_to_pnr_map({adm("A-99", "1"), adm("B-99", "2"), adm("C-7", "3"), adm("D-7", "3")});
    EXPECT_EQ(map.count("99"), 0u);
    EXPECT_EQ(map.at("7"), "3");  // shared by admissions of one person: kept
    EXPECT_EQ(map.at("A-99"), "1");
    health::DiagnosisMappingCounts counts;
    auto by_pnr = health::map_diagnoses_to_pnrs({diag("99", "DX")}, map, &counts);
    EXPECT_TRUE(by_pnr.empty());
    EXPECT_EQ(counts.unmatched, 1u);
  });
  EXPECT_NE(log.find("WARN  plenrow::model::health::utils] Left out 1 RECNUM variants shared by admissions of "
                     "different persons"),
            std::string::npos)
      << log;
}

TEST(RecnumLinking, SkipsRecordsThatCannotLink) {
  // Only the last admission can link. The others have a PNR that normalises to nothing, no record
  // number, no PNR, or a blank record number.
  auto map = health::build_recnum_to_pnr_map({adm("1", "-"), adm(std::nullopt, "5"), adm("2", std::nullopt),
                                              adm("  ", "6"), adm("99", "7")});
  EXPECT_EQ(map.size(), 2u);  // 99 and LPR99
  health::DiagnosisMappingCounts counts;
  std::string log = plenrow::testing::captured_log([&] {
    // A-99 reaches person 7 through its digits, 99. Only record number 5 counts as unmatched; rows
    // without a code or a usable record number are counted neither as mapped nor as unmatched.
    auto by_pnr = health::map_diagnoses_to_pnrs({diag("A-99", "DA"), diag("99", "DB"), diag("99", "DA"),
                                                 diag(std::nullopt, "DC"), diag("99", std::nullopt), diag(" ", "DD"),
                                                 diag("5", "DE")},
                                                map, &counts);
    // Codes keep the order of the diagnosis records, and a repeated code stays repeated.
    EXPECT_EQ(by_pnr.at("7"), (std::vector<std::string>{"DA", "DB", "DA"}));
  });
  EXPECT_EQ(counts.mapped, 3u);
  EXPECT_EQ(counts.unmatched, 1u);
  EXPECT_NE(log.find("INFO  plenrow::model::health::utils] Mapped 3 diagnosis codes to PNRs (couldn't match 1 "
                     "diagnosis records)"),
            std::string::npos)
      << log;
  // The counts still hold 1 unmatched from the call before. Expecting 1 again, not 2, means that
  // each call sets them afresh.
  auto none = health::map_diagnoses_to_pnrs({diag("1", "DA")}, {}, &counts);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(counts.unmatched, 1u);
}


// find_recnum_pnr tries the variants as it forms them; it must find what the
// first listed variant present in the map finds.
TEST(RecnumLinking, FindRecnumPnrAgreesWithTheListedVariants) {
  // Variants longer than a short buffer holds, as well.
  const std::string long_a(70, '4'), long_b(66, '6');
  // Some keys compete on purpose: 55 and LPR55 are both present, so the order in which variants
  // are tried decides the answer. The input 5-5 matches neither directly and gets f through its
  // digits, 55.
  const health::RecnumMap map = {{"LPR12345", "a"}, {"99", "b"},    {"A-7", "c"},         {"LPR", "d"},
                                 {"LPRX1", "e"},    {"55", "f"},    {"LPR55", "g"},       {"X", "h"},
                                 {"LPR" + long_a, "i"}, {long_b, "j"}};
  const std::string recnums[] = {"12345", "LPR12345", " LPR12345 ", "99",   "A-99",  "LPR99", "A-7",  "7",
                                 "LPR",   "LPRLPR",   "X1",         "LPRX1", "55",   "LPR55", "5-5",  "LPR5-5",
                                 "X",     "LPRX",     "",           "  ",    "0099", "١٢",    "LPR 55", "x55y",
                                 long_a,  "Q-" + long_b, "LPR-" + long_b, "LPR" + long_a};
  for (const std::string& r : recnums) {
    SCOPED_TRACE(r);
    const std::string* expected = nullptr;
    // A blank number must find nothing. Its listed variants include LPR, which is a key of this
    // map, so without this check the reference would wrongly expect d.
    if (!unicode::trim_white_space(r).empty()) {
      for (const auto& v : common::recnum_variants(r)) {
        if (auto it = map.find(v); it != map.end()) {
          expected = &it->second;
          break;
        }
      }
    }
    // Compares addresses, not texts: the result has to point at the value stored in this map, or
    // be null.
    EXPECT_EQ(health::find_recnum_pnr(map, r), expected);
  }
}


// The compact linker links exactly as the map and its lookup do, also where
// admissions share record numbers or their variants.
TEST(RecnumLinking, CompactLinkerAgreesWithTheMap) {
  const std::string long_a(70, '4'), long_b(66, '6');
  // The lists cover conflicts between exact and derived numbers, variants shared by one person or
  // by several, admissions that cannot link, a record number repeated for different persons, and
  // very long numbers.
  const std::vector<std::vector<registers::LprAdmRecord>> admission_lists = {
      {adm("LPR12345", "0101011234"), adm("12345", "0202021234"), adm("A-99", "3"), adm("B-99", "4")},
      {adm("C-7", "5"), adm("D-7", "5"), adm("7", "6"), adm("LPR", "7"), adm("LPR8", "7"), adm("8", "8")},
      {adm("1", "-"), adm(std::nullopt, "5"), adm("2", std::nullopt), adm("  ", "6"), adm(" 99 ", "77-7"),
       adm("99", "777")},
      {adm("x1", "1"), adm("y1", "2"), adm("x1", "3"), adm("LPRx1", "4"), adm("1", "1")},
      {adm(long_a, "1"), adm("Q-" + long_b, "2"), adm("LPR" + long_b, "3")},
  };
  const std::string recnums[] = {"12345", "LPR12345", "99",  "A-99", "B-99", "LPR99", "7",  "C-7", "LPR7",
                                 "LPR",   "LPR8",     "8",   "x1",   "y1",   "1",     "LPRy1", " ", "LPRLPR8", "Q",
                                 long_a,  "LPR" + long_a, long_b, "R-" + long_b};
  for (std::size_t i = 0; i < admission_lists.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& adms = admission_lists[i];
    health::RecnumMap map;
    health::RecnumLinker linker;
    // Both sides are built from the same admissions. The linker gets them one at a time and is
    // finished before the first query; the capture keeps warnings out of the test output.
    plenrow::testing::captured_log([&] {
      map = health::build_recnum_to_pnr_map(adms);
      for (const auto& a : adms) linker.add(a);
      linker.finish();
    });
    EXPECT_EQ(linker.size(), map.size());
    std::set<std::string> linked_pnrs;
    for (const auto& [variant, pnr] : map) linked_pnrs.insert(pnr);
    EXPECT_EQ(linker.linked_pnrs(), linked_pnrs.size());
    for (const auto& pnr : linked_pnrs) EXPECT_TRUE(linker.linked(linker.pnr_id(pnr))) << pnr;
    // The admissions' own record numbers, trimmed, whether they link or not.
    std::set<std::string, std::less<>> own;
    // In the third list this gives four numbers: 1, 2, the empty text and 99, since " 99 " and 99
    // trim to the same.
    for (const auto& a : adms)
      if (a.RECNUM) own.emplace(unicode::trim_white_space(*a.RECNUM));
    EXPECT_EQ(linker.admission_recnums(), own.size());
    for (const std::string& r : recnums) {
      SCOPED_TRACE(r);
      const std::string* expected = health::find_recnum_pnr(map, r);
      const std::uint32_t id = linker.find(r);
      // Stops here on a mismatch, so that kNone is not passed on to pnr below.
      ASSERT_EQ(id == health::RecnumLinker::kNone, expected == nullptr);
      if (expected) {
        EXPECT_EQ(linker.pnr(id), *expected);
      }
      // An admission can be found without a person: in the third list the blank record number
      // belongs to an admission, yet links to nobody.
      const health::RecnumLinker::Found found = linker.lookup(unicode::trim_white_space(r));
      EXPECT_EQ(found.pnr, id);
      EXPECT_EQ(found.admission != health::RecnumLinker::kNone, own.contains(unicode::trim_white_space(r)));
    }
  }
}

}  // namespace
}  // namespace plenrow::model
