#include "cli/processors/cohort.h"

#include <gtest/gtest.h>

#include <set>

#include "support/columns.h"

namespace plenrow::cli::processors {
namespace {

using testing::Cells;

TEST(CohortYears, OnlyYearsThatCanMatchTheCenturyRule) {
  struct Case {
    std::uint32_t start, end;
    bool empty;
    std::uint32_t first, last;
  };
  const Case cases[] = {
      {2000, 2018, false, 2000, 2018},
      {2005, 2005, false, 2005, 2005},
      {0, 4294967295u, false, 1900, 2099},
      {1899, 1900, false, 1900, 1900},
      {2099, 4294967295u, false, 2099, 2099},
      {2010, 2005, true, 0, 0},
      {0, 1899, true, 0, 0},
      {2100, 3000, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << "-" << c.end);
    const YearRange r = cohort_years(c.start, c.end);
    EXPECT_EQ(r.empty, c.empty);
    if (!c.empty) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

std::set<std::string> kept(const model::query::FilterExpr& filter, const Cells<std::string>& dates) {
  auto batch = testing::batch({{"FOEDSELSDATO", testing::utf8(dates)}});
  auto filtered = model::query::filter_batch(batch, filter);
  EXPECT_TRUE(filtered) << filtered.error().chain_text();
  std::set<std::string> out;
  if (!filtered) return out;
  columnar::StringArray column(filtered->column(0));
  for (int64_t i = 0; i < filtered->num_rows(); ++i) out.insert(std::string(column.value(i)));
  return out;
}

TEST(BirthYearFilter, KeepsDatesStartingWithAYearOfTheRange) {
  const Cells<std::string> dates = {"2005-01-01", "2004-12-31", "2006x",     std::nullopt, "20071",
                                    "1905-02-03", "2100-01-01", "1899-12-31", "",          "05-01-2005"};
  struct Case {
    std::uint32_t start, end;
    std::set<std::string> kept;
  };
  const Case cases[] = {
      {2005, 2006, {"2005-01-01", "2006x"}},
      {2007, 2007, {"20071"}},
      {0, 4294967295u, {"2005-01-01", "2004-12-31", "2006x", "20071", "1905-02-03"}},
      {2010, 2005, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << "-" << c.end);
    EXPECT_EQ(kept(birth_year_filter(cohort_years(c.start, c.end)), dates), c.kept);
  }
}

TEST(BirthYearFilter, NamesTheBirthDateColumnEvenWhenNoYearQualifies) {
  for (const YearRange& years : {cohort_years(2010, 2005), cohort_years(2005, 2005)}) {
    std::set<std::string> columns;
    birth_year_filter(years).collect_columns(columns);
    EXPECT_EQ(columns, std::set<std::string>{"FOEDSELSDATO"});
  }
}

}  // namespace
}  // namespace plenrow::cli::processors
