/*
 * Follows a requested range of years from the raw start and end numbers to the children of a birth
 * cohort. cohort_years narrows the numbers to a usable YearRange, and two filters apply that range
 * to birth dates stored as text or as dates. The filter tests work on one-column batches in
 * memory. The last test writes parquet files with both kinds of column and runs the whole
 * processor over them, so it also covers the choice of filter for each file.
 */
#include "cli/processors/cohort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "support/columns.h"
#include "support/parquet_file.h"
#include "support/scratch.h"

namespace plenrow::cli::processors {
namespace {

using testing::Cells;

TEST(CohortYears, OnlyYearsThatCanMatchTheCenturyRule) {
  struct Case {
    std::uint32_t start, end;
    bool empty;
    std::uint32_t first, last;
  };
  // The range is cut to 1900 through 2099: 0 to 4294967295 becomes 1900 to 2099, and 1899 to 1900
  // keeps just 1900. A reversed range or one wholly outside these years is empty.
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
    // first and last are not compared for an empty range, so the zeros in the table are only
    // fillers.
    if (!c.empty) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

// Returns the surviving values as a set, so neither their order nor repeated values are checked.
std::set<std::string> kept(const model::query::FilterExpr& filter, const Cells<std::string>& dates) {
  auto batch = testing::batch({{"FOEDSELSDATO", testing::utf8(dates)}});
  auto filtered = model::query::filter_batch(batch, filter);
  // The ASSERT macros return without a value and cannot be used in a function with a result, hence
  // EXPECT here and the separate early return before the batch is read.
  EXPECT_TRUE(filtered) << filtered.error().chain_text();
  std::set<std::string> out;
  if (!filtered) return out;
  columnar::StringArray column(filtered->column(0));
  for (int64_t i = 0; i < filtered->num_rows(); ++i) out.insert(std::string(column.value(i)));
  return out;
}

TEST(BirthYearFilter, KeepsDatesStartingWithAYearOfTheRange) {
  // Only the first four characters count: "2006x" and "20071" pass as 2006 and 2007, while
  // "05-01-2005" does not. Null, empty text, 1899 and 2100 are dropped even under the widest
  // range.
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
  // The first range is empty and the second has one year. A filter that merely answered false
  // without naming its column would fail for the first.
  for (const YearRange& years : {cohort_years(2010, 2005), cohort_years(2005, 2005)}) {
    std::set<std::string> columns;
    birth_year_filter(years).collect_columns(columns);
    EXPECT_EQ(columns, std::set<std::string>{"FOEDSELSDATO"});
  }
}

// Gives the days since 1970-01-01, the number that a 32-bit date column holds.
int32_t days(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return static_cast<int32_t>(sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count());
}

TEST(BirthDateRangeFilter, KeepsTheSameYearsOfADateColumn) {
  // The dates sit on both sides of each limit: the last day of 2004, the first of 2005, the last
  // of 2006 and the first of 2007. The null must be dropped by the widest range too.
  const Cells<int32_t> dates = {days(2004, 12, 31), days(2005, 1, 1), days(2006, 12, 31), days(2007, 1, 1),
                                std::nullopt};
  struct Case {
    std::uint32_t start, end;
    std::set<int32_t> kept;
  };
  const Case cases[] = {
      {2005, 2006, {days(2005, 1, 1), days(2006, 12, 31)}},
      {0, 4294967295u, {days(2004, 12, 31), days(2005, 1, 1), days(2006, 12, 31), days(2007, 1, 1)}},
      {2010, 2005, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << "-" << c.end);
    auto batch = testing::batch({{"FOEDSELSDATO", testing::date32(dates)}});
    auto filtered = model::query::filter_batch(batch, birth_date_range_filter(cohort_years(c.start, c.end)));
    ASSERT_TRUE(filtered) << filtered.error().chain_text();
    std::set<int32_t> kept;
    columnar::PrimitiveArray<int32_t> column(filtered->column(0));
    for (int64_t i = 0; i < filtered->num_rows(); ++i) kept.insert(column.value(i));
    EXPECT_EQ(kept, c.kept);
  }
}

// MFR files that store the birth date as text and as a date give the same
// children; BEF without files gives none of its own.
TEST(ProcessBirthCohort, MfrWithTextAndDateBirthDates) {
  namespace fs = std::filesystem;
  const testing::ScratchDir scratch("plenrow_cohort_processor");
  const fs::path& dir = scratch.path();
  // The BEF directory exists but stays empty.
  fs::create_directories(dir / "bef");
  // Supplies the remaining MFR columns with n null cells each, so that the files have these
  // columns while only the child number and the birth date carry values.
  auto others = [](std::size_t n) {
    std::vector<std::pair<std::string, columnar::ArrayPtr>> columns;
    for (const char* name : {"CPR_MODER", "CPR_FADER", "LEVENDE_ELLER_DOEDFOEDT", "KOEN_BARN", "FLERFOLDSGRAVIDITET"})
      columns.emplace_back(name, testing::utf8(Cells<std::string>(n)));
    columns.emplace_back("GESTATIONSALDER_DAGE", testing::i32(Cells<int32_t>(n)));
    columns.emplace_back("VAEGT_BARN", testing::f64(Cells<double>(n)));
    columns.emplace_back("LAENGDE_BARN", testing::f64(Cells<double>(n)));
    return columns;
  };
  // T1 lies inside 2005 to 2006, and T2 is born on the first day after it.
  auto text = others(2);
  text.emplace_back("CPR_BARN", testing::utf8({"T1", "T2"}));
  text.emplace_back("FOEDSELSDATO", testing::utf8({"2005-06-01", "2007-01-01"}));
  testing::write_parquet(dir / "mfr" / "2005.parquet", testing::batch(text));
  // D1 is born on the last day of the range, D2 on the last day before it, and D3 has no date. D2
  // sits in 2006.parquet, so the birth date decides and not the file name.
  auto dated = others(3);
  dated.emplace_back("CPR_BARN", testing::utf8({"D1", "D2", "D3"}));
  dated.emplace_back("FOEDSELSDATO", testing::date32({days(2006, 12, 31), days(2004, 12, 31), std::nullopt}));
  testing::write_parquet(dir / "mfr" / "2006.parquet", testing::batch(dated));

  auto population = process_birth_cohort((dir / "mfr").string(), (dir / "bef").string(), std::nullopt, std::nullopt,
                                         std::nullopt, 2005, 2006);
  ASSERT_TRUE(population) << population.error().chain_text();
  std::set<std::string> children;
  // Both parent columns are null, so no parents may show up among the individuals, and everyone
  // found must be a primary subject.
  for (const auto& [pnr, p] : population->individuals) {
    EXPECT_TRUE(p.is_primary_subject) << pnr;
    children.insert(pnr);
  }
  EXPECT_EQ(children, (std::set<std::string>{"T1", "D1"}));
  // D1 came from a date column, yet its birth date has to be given as the same kind of text that
  // the other file holds.
  EXPECT_EQ(population->individuals.at("D1").birth_date, std::optional<std::string>("2006-12-31"));
  EXPECT_EQ(population->name, "Danish Birth Cohort 2005-2006 (2005-2006)");
}

}  // namespace
}  // namespace plenrow::cli::processors
