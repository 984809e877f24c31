// Filter expressions over record batches.
#include <gtest/gtest.h>

#include "columnar/compute.h"
#include "model/query/filter.h"
#include "support/columns.h"

namespace plenrow::model::query {
namespace {

using namespace plenrow::testing;
using E = FilterExpr;

// The mask as text: 1, 0 or n (null) per row.
std::string mask_text(const Result<ArrayPtr>& r) {
  // An error becomes text too, so one expected string per case covers both outcomes.
  if (!r) return "error: " + r.error().message();
  columnar::BooleanArray a(*r);
  std::string s;
  for (int64_t i = 0; i < a.length(); ++i) s += a.is_null(i) ? 'n' : (a.value(i) ? '1' : '0');
  return s;
}

FilterExpr starts(std::string c, std::string v) {
  return E::condition({FilterCondition::StartsWith{std::move(c), std::move(v)}});
}

TEST(FilterExpr, EvaluatesToMasksWithNullLogic) {
  // All columns have five rows, and the nulls sit in different rows, so that combined conditions
  // meet a null on either side.
  auto b = batch({
      {"date", utf8({"2019-01-01", "2020-05-05", "2021-01-01", std::nullopt, "201"})},
      {"large", large_utf8({"a", "b", std::nullopt, "a", "ab"})},
      {"dict", dict_utf8({"K", "M"}, {0, 1, std::nullopt, 0, 1})},
      {"i32", i32({1, 5, std::nullopt, 7, -3})},
      {"i64", i64({4294967301LL, 5, std::nullopt, 1, 0})},
      {"d32", date32({-1, 0, 1, std::nullopt, 100})},
      {"d64", prim<int64_t>(columnar::date64(), {0, 0, 0, 0, 0})},
      {"f", f64({1, 2, 3, 4, 5})},
  });
  // This is 4294967301, whose low 32 bits are 5. A comparison that cut it down to 32 bits would
  // behave as if it were 5.
  const uint64_t big = (1ULL << 32) + 5;
  struct Case {
    const char* what;
    FilterExpr expr;
    std::string mask;
  };
  std::vector<Case> cases;
  cases.push_back({"or of starts-with", E::or_(starts("date", "2019"), starts("date", "2020")), "110n0"});
  // The left side is 001n0 and the right side 10n10. Rows 2 and 3 pair a true with a null and come
  // out null.
  cases.push_back({"and keeps null over false", E::and_(starts("date", "2021"), E::equals("large", "a")), "00nn0"});
  // Row 2 is true on the left and null on the right, and the result is null. The three-valued
  // logic of SQL would give true there.
  cases.push_back({"or keeps null over true", E::or_(starts("date", "2"), E::equals("large", "b")), "11nn1"});
  cases.push_back({"not keeps null", E::not_(E::equals("large", "a")), "01n01"});
  // An empty needle is found in every text, but a null cell still gives null.
  cases.push_back({"contains empty", E::condition({FilterCondition::Contains{"date", ""}}), "111n1"});
  cases.push_back({"ends with", E::condition({FilterCondition::EndsWith{"large", "b"}}), "01n01"});
  // The last cell, 201, is shorter than the prefix and must give false without reading past its
  // end.
  cases.push_back({"starts longer than cell", starts("date", "2019"), "100n0"});
  cases.push_back({"not equals on dictionary", E::condition({FilterCondition::NotEquals{"dict", "K"}}), "01n01"});
  cases.push_back({"in", E::in("dict", {"M"}), "01n01"});
  // Nothing is in an empty list, yet the null row stays null and does not turn false.
  cases.push_back({"in empty list", E::in("large", {}), "00n00"});
  // The one expression here that reads no column, so no row can be null.
  cases.push_back({"all", E::all(), "11111"});
  // Row 3 holds 7. Against a limit cut down to 5 it would match, so the expected 0 shows that the
  // column is widened and the limit is not narrowed.
  cases.push_back({"int32 in 64 bits", E::compare("i32", CompareOp::Gt, static_cast<int64_t>(big)), "00n00"});
  cases.push_back({"int32 less equal", E::compare("i32", CompareOp::Le, 5), "11n01"});
  cases.push_back({"int64", E::compare("i64", CompareOp::Ge, static_cast<int64_t>(big)), "10n00"});
  // Values are days since 1970-01-01, so -1 lies before the limit and 0 is included.
  cases.push_back({"date32 from epoch", E::compare("d32", CompareOp::Ge, 0), "011n1"});
  cases.push_back({"date64", E::compare("d64", CompareOp::Eq, 0), "error: Failed to interpret DATE column as Int32Array"});
  cases.push_back({"compare on text", E::compare("date", CompareOp::Eq, 0),
                   "error: Expected Int32Array or Int64Array for column 'date', but found Utf8"});
  cases.push_back({"compare on float", E::compare("f", CompareOp::Eq, 0),
                   "error: Expected Int32Array or Int64Array for column 'f', but found Float64"});
  cases.push_back({"equals on int64", E::equals("i64", "5"), "error: Expected StringArray"});
  cases.push_back({"in on int32", E::in("i32", {"1"}),
                   "error: Column 'i32' is not a StringArray, cannot perform IN operation with string values"});
  cases.push_back({"missing column", E::equals("nope", "x"), "error: Column 'nope' not found in record batch"});
  // The message must be that of the left operand, which is evaluated first.
  cases.push_back({"and stops at the left error", E::and_(E::equals("nope", "x"), E::in("i32", {})),
                   "error: Column 'nope' not found in record batch"});
  for (const auto& c : cases) EXPECT_EQ(mask_text(c.expr.evaluate(b)), c.mask) << c.what;
}

TEST(FilterExpr, CollectsColumnsAndFiltersRows) {
  // Column a is used by two conditions at different depths, but appears once in the collected set.
  auto expr = E::and_(E::or_(starts("a", "x"), E::not_(E::equals("b", "y"))),
                      E::and_(E::in("c", {"z"}), E::compare("a", CompareOp::Eq, 1)));
  std::set<std::string> cols;
  expr.collect_columns(cols);
  EXPECT_EQ(cols, (std::set<std::string>{"a", "b", "c"}));
  std::set<std::string> none;
  E::all().collect_columns(none);
  EXPECT_TRUE(none.empty());

  auto b = batch({{"PNR", utf8({"1", "2", std::nullopt, "4"})}, {"v", i32({1, 2, 3, 4})}});
  // The mask is 10n1. A null does not count as a match, so the third row is dropped along with the
  // second, and the last row of the batch becomes row 1 of the result.
  auto kept = filter_batch(b, E::not_(E::equals("PNR", "2")));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->num_rows(), 2);
  EXPECT_EQ(columnar::Int32Array(kept->column(1)).value(1), 4);
}

}  // namespace
}  // namespace plenrow::model::query
