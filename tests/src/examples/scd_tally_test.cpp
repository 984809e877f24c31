// The parallel SCD tally and the missed-code search: what they return, and
// that it does not depend on how many workers share the work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/direct_scd_analysis.h"
#include "support/threads.h"

namespace plenrow::examples {
namespace {

using model::health::DiagnosesByPnr;

// Reduces the samples to their PNRs and keeps their order, which the tests on merging and on
// worker counts compare.
std::vector<std::string> sample_pnrs(const ScdChunkTally& t) {
  std::vector<std::string> out;
  for (const auto& s : t.samples) out.push_back(s.pnr);
  return out;
}

TEST(ScdChunkSize, AtLeastAThousandOtherwiseOnePerWorker) {
  struct Case {
    std::size_t pnrs, workers, size;
  };
  // The size is the larger of 1000 and the PNRs per worker: 2500 / 8 is 312 and is raised to 1000,
  // while 80000 / 8 = 10000 stands. Zero workers must give a size as well, not a division by zero.
  for (const Case& c : {Case{2500, 8, 1000}, Case{80000, 8, 10000}, Case{0, 8, 1000}, Case{5000, 1, 5000},
                        Case{999, 0, 1000}}) {
    EXPECT_EQ(scd_chunk_size(c.pnrs, c.workers), c.size) << c.pnrs << " PNRs, " << c.workers << " workers";
  }
}

TEST(TallyScdChunks, EmptyListGivesEmptyTally) {
  const ScdChunkTally t = tally_scd_chunks({}, DiagnosesByPnr{});
  EXPECT_TRUE(t.category_counts.empty());
  EXPECT_EQ(t.scd_patients, 0);
  EXPECT_TRUE(t.samples.empty());
}

// P1 has two epilepsy codes but adds one to that category. P3 adds one to each of two categories
// and is still one patient, so the category counts sum to 3 while scd_patients is 2. P2 has no SCD
// code and GHOST has no entry in the map; neither leaves a sample.
TEST(TallyScdChunks, PatientCountsOncePerCategoryAndUnknownPnrsAreSkipped) {
  const DiagnosesByPnr map = {{"P1", {"DG409", "DG401", "DZ001"}}, {"P2", {"DZ001"}}, {"P3", {"DE109", "DC509"}}};
  const std::vector<std::string> pnrs = {"P1", "P2", "GHOST", "P3"};
  const ScdChunkTally t = tally_scd_chunks(pnrs, map);
  EXPECT_EQ(t.scd_patients, 2);
  // Spelled with the same comparator as the tally's own map, since two maps can only be compared
  // when their types match.
  const std::map<std::string, std::uint64_t, std::less<>> expected = {
      {"Epilepsy", 1}, {"Insulin-dependent diabetes mellitus", 1}, {"Malignant neoplasms", 1}};
  EXPECT_EQ(t.category_counts, expected);
  ASSERT_EQ(t.samples.size(), 2u);
  EXPECT_EQ(t.samples[0].pnr, "P1");
  EXPECT_EQ(t.samples[0].categories, std::vector<std::string>{"Epilepsy"});
  // Only the codes that matched are kept, without DZ001, and they come back sorted although the
  // map lists DG409 first.
  EXPECT_EQ(t.samples[0].codes, (std::vector<std::string>{"DG401", "DG409"}));
  EXPECT_EQ(t.samples[1].pnr, "P3");
}

// Builds a tally by hand, with consecutive PNRs from `first` on, so a merge can be checked without
// classifying any code.
ScdChunkTally tally_of(int first, int count, const std::string& category) {
  ScdChunkTally t;
  for (int i = 0; i < count; ++i) t.samples.push_back({"P" + std::to_string(first + i), {category}, {}});
  t.scd_patients = count;
  t.category_counts[category] = static_cast<std::uint64_t>(count);
  return t;
}

TEST(MergeChunkTallies, LeftSamplesFirstCutToFiveAndCountsAdded) {
  // Three and four samples make seven, cut to P1 to P5. The cut touches the samples only: the
  // patient count still adds up to 7.
  const ScdChunkTally merged = merge_chunk_tallies(tally_of(1, 3, "Epilepsy"), tally_of(4, 4, "Kernicterus"));
  EXPECT_EQ(sample_pnrs(merged), (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5"}));
  EXPECT_EQ(merged.scd_patients, 7);
  EXPECT_EQ(merged.category_counts.at("Epilepsy"), 3u);
  EXPECT_EQ(merged.category_counts.at("Kernicterus"), 4u);

  // The same category on both sides must become one entry holding the sum, 2 + 1 = 3.
  const ScdChunkTally same = merge_chunk_tallies(tally_of(1, 2, "Epilepsy"), tally_of(3, 1, "Epilepsy"));
  EXPECT_EQ(same.category_counts.at("Epilepsy"), 3u);
  EXPECT_EQ(same.category_counts.size(), 1u);
}

// 5000 patients: every seventh has SCD, in a category that cycles, so each
// chunk contributes to several categories and samples come from the front.
struct Fixture {
  DiagnosesByPnr map;
  std::vector<std::string> pnrs;
  Fixture() {
    const char* scd_codes[] = {"DG409", "DE109", "DC509", "DK509", "DQ909"};
    for (int i = 0; i < 5000; ++i) {
      // Starting at 100000 gives all the PNRs the same length.
      std::string pnr = "P" + std::to_string(100000 + i);
      std::vector<std::string> codes = {"DZ001", "DJ180"};
      // The hits are i = 3, 10, 17 and so on up to 4994, which is 714 patients. i / 7 numbers them
      // from zero, so the remainder by 5 steps through the codes in turn.
      if (i % 7 == 3) codes.push_back(scd_codes[(i / 7) % 5]);
      map.emplace(pnr, codes);
      pnrs.push_back(pnr);
    }
  }
};

TEST(TallyScdChunks, SameResultWithOneWorkerAndWithMany) {
  const Fixture f;
  ScdChunkTally one;
  testing::on_threads(1, [&] { one = tally_scd_chunks(f.pnrs, f.map); });
  // The run with one worker is pinned to known numbers first; otherwise the loop below could pass
  // with all runs equally wrong.
  EXPECT_EQ(one.scd_patients, 714);
  EXPECT_EQ(sample_pnrs(one),
            (std::vector<std::string>{"P100003", "P100010", "P100017", "P100024", "P100031"}));
  // For 5000 PNRs scd_chunk_size gives 2500 with two workers and the minimum of 1000 with eight,
  // so the list is cut in different places while the result has to stay the same.
  for (int workers : {2, 3, 4, 8}) {
    ScdChunkTally many;
    testing::on_threads(workers, [&] { many = tally_scd_chunks(f.pnrs, f.map); });
    EXPECT_EQ(many.category_counts, one.category_counts) << workers << " workers";
    EXPECT_EQ(many.scd_patients, one.scd_patients) << workers << " workers";
    EXPECT_EQ(sample_pnrs(many), sample_pnrs(one)) << workers << " workers";
  }
}

TEST(TallyScdChunks, SamplesFollowTheListOrderAcrossChunks) {
  // Two chunks of 1000 with two workers: three SCD patients at the end of the
  // first and four at the start of the second.
  DiagnosesByPnr map;
  std::vector<std::string> pnrs;
  for (int i = 0; i < 2000; ++i) {
    std::string pnr = "Q" + std::to_string(i);
    // The two ranges meet at 1000, the border between the chunks, so the first five samples must
    // be taken from both sides of it.
    const bool scd = (i >= 997 && i < 1000) || (i >= 1000 && i < 1004);
    map.emplace(pnr, std::vector<std::string>{scd ? "DG409" : "DZ001"});
    pnrs.push_back(pnr);
  }
  ScdChunkTally t;
  testing::on_threads(2, [&] { t = tally_scd_chunks(pnrs, map); });
  // Three samples from the first chunk and two from the second. Merging in the order in which
  // workers finish could put Q1000 first, and so would sorting by text, where "Q1000" comes before
  // "Q997".
  EXPECT_EQ(sample_pnrs(t), (std::vector<std::string>{"Q997", "Q998", "Q999", "Q1000", "Q1001"}));
  EXPECT_EQ(t.scd_patients, 7);
}

TEST(FindMissedScdCodes, CandidatesCarryTheFirstPatternAndAreSortedByCode) {
  struct Case {
    std::string code;
    std::optional<std::string> pattern;  // none: no candidate
  };
  const std::vector<Case> cases = {
      {"E109", "E10"},     // its first character is dropped: "109" is no rule
      {"DE109", {}},       // diabetes, classified
      {"DC509", {}},       // cancer, classified
      {"DZ001", {}},       // no pattern
      {"C", "C"},          // too short to classify
      {"E10K51", "E10"},   // E10 comes before K51 in the table
      {"XK50C", {}},       // contains C, but K50 classifies as SCD
      {"dc509", {}},       // lower case contains no pattern
      {"G80", "G80"},      // "80" is no rule
  };
  // The codes are passed in the order of the table, which is not sorted, so the sorting has to be
  // done by the search itself.
  std::vector<std::string> codes;
  for (const auto& c : cases) codes.push_back(c.code);
  const auto found = find_missed_scd_codes(codes);
  std::vector<std::string> expected_order;
  for (const auto& c : cases)
    if (c.pattern) expected_order.push_back(c.code);
  std::sort(expected_order.begin(), expected_order.end());
  // Stops the test on a different length, because the loop below uses one index for both lists.
  ASSERT_EQ(found.size(), expected_order.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].code, expected_order[i]);
    const auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.code == found[i].code; });
    // match_info holds the pattern first and its description second.
    EXPECT_EQ(found[i].match_info[0], *it->pattern) << found[i].code;
  }
  EXPECT_EQ(found.front().code, "C");
  EXPECT_EQ(found.front().match_info[1], "Cancer/malignancy");
}

TEST(FindMissedScdCodes, PrefixSortsFirstAndManyWorkersAgree) {
  const std::vector<std::string> codes = {"E109", "C", "E10"};
  // The input is unsorted and holds E109 before its own prefix E10. Comparing as text puts the
  // shorter one first.
  const auto found = find_missed_scd_codes(codes);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].code, "C");
  EXPECT_EQ(found[1].code, "E10");
  EXPECT_EQ(found[2].code, "E109");
  EXPECT_EQ(found[2].match_info[1], "Diabetes type 1");

  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("C" + std::to_string(i));  // "C0".."C2999": diag3 from digits
  std::vector<MissedCodeCandidate> one, eight;
  testing::on_threads(1, [&] { one = find_missed_scd_codes(many); });
  testing::on_threads(8, [&] { eight = find_missed_scd_codes(many); });
  // Has to hold before the loop, which indexes both results up to the size of `one`.
  ASSERT_EQ(one.size(), eight.size());
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i].code, eight[i].code);
  // Text order differs from the numeric order of the input, as "C10" sorts before "C2", so this
  // fails if the input order is merely kept. Since `eight` was compared code by code above, the
  // check covers it as well.
  EXPECT_TRUE(std::is_sorted(one.begin(), one.end(), [](const auto& a, const auto& b) { return a.code < b.code; }));
}

}  // namespace
}  // namespace plenrow::examples
