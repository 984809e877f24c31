// Reading Parquet files written by independent writers, and the register
// records they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "columnar/compute.h"
#include "io/reader.h"
#include "io/serde/deserializers/basic.h"
#include "io/serde/deserializers/datetime.h"
#include "records/bridge.h"
#include "records/plain_text.h"
#include "registers/bef.h"
#include "registers/lpr_bes.h"
#include "support/columns.h"
#include "support/scratch.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;
using namespace plenrow::testing;

// The data directory is fixed at compile time, and nothing here checks that the file exists, so a
// wrong name shows up as a read error in the test that asked for it.
fs::path conformance(const std::string& name) {
  return fs::path(PLENROW_TEST_DATA_DIR) / "parquet-conformance" / "files" / name;
}

using plenrow::testing::ScratchDir;

// A register-like record: every lenient kind on the columns of the
// conformance kit's register files.
struct RegisterLike {
  records::OptText PNR;
  records::OptText FOED_DAG;
  records::OptText KOEN;
  records::OptText C_ADIAG;
  records::OptText D_INDDTO;
  std::optional<double> PERINDKIALT;
  std::optional<int32_t> KOM;
  // The table ties each member to its column name and to the deserializer under test. It is a
  // function-local static, so it is built on the first call and shared after that. A column that a
  // file lacks must leave its member without a value and without a log line, since a six-column
  // file is read into these seven members.
  static const records::FieldTable<RegisterLike>& fields() {
    using namespace serde::deserializers;
    using R = RegisterLike;
    static const records::FieldTable<R> table{
        records::field<&R::PNR, records::PlainText>("PNR"),
        records::field<&R::FOED_DAG, LenientDate>("FOED_DAG"),
        records::field<&R::KOEN, records::PlainText>("KOEN"),
        records::field<&R::KOM, LenientI32>("KOM"),
        records::field<&R::PERINDKIALT, LenientF64>("PERINDKIALT"),
        records::field<&R::C_ADIAG, records::PlainText>("C_ADIAG"),
        records::field<&R::D_INDDTO, LenientDate>("D_INDDTO"),
    };
    return table;
  }
};

// The expected values of a conformance file: its column names and, per row,
// each cell as its JSON text (strings without their quotes), none for null.
// The kit writes one row per line and no string holds a comma or a quote.
struct ExpectedRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  // A name that is not there gives columns.size(), one past the last index, so a caller has to
  // compare the result with the size before indexing a row with it.
  size_t column(const std::string& name) const {
    auto it = std::find(columns.begin(), columns.end(), name);
    return it == columns.end() ? columns.size() : static_cast<size_t>(it - columns.begin());
  }
};

// Splits one line of the form `["a",null,7],` into "a", none and "7". Numbers stay as text for
// expected_number to parse. Spaces after a comma are not skipped, so cells must follow each other
// directly.
std::vector<std::optional<std::string>> json_list(std::string_view line) {
  while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.remove_suffix(1);
  std::vector<std::optional<std::string>> cells;
  // A line that is no bracketed list gives no cells at all. For a row this is caught later, when
  // its width is compared with the number of columns.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return cells;
  line = line.substr(1, line.size() - 2);
  // With `<=` a last cell that is empty still counts: `[1,]` gives "1" and an empty text.
  for (size_t start = 0; start <= line.size();) {
    // find gives npos for the last cell, and the min turns that into the end of the line, so the
    // same substr serves every cell and the loop then ends.
    size_t comma = std::min(line.find(',', start), line.size());
    std::string_view cell = line.substr(start, comma - start);
    // The comparison is made with the quotes still on, so a quoted "null" would stay a text and
    // only the bare word means no value.
    if (cell == "null") cells.emplace_back();
    else if (cell.size() >= 2 && cell.front() == '"') cells.emplace_back(std::string(cell.substr(1, cell.size() - 2)));
    else cells.emplace_back(std::string(cell));
    start = comma + 1;
  }
  return cells;
}

// Scans the expected file line by line instead of parsing JSON, so it depends on the kit's exact
// layout. A file that cannot be opened simply yields no rows, which the caller must check for.
ExpectedRows expected_rows(const std::string& file) {
  std::ifstream in(fs::path(PLENROW_TEST_DATA_DIR) / "parquet-conformance" / "expected" / (file + ".json"));
  ExpectedRows out;
  std::string line;
  bool in_rows = false;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test, and 11 is the length of that prefix with its colon and
    // space, so json_list sees the line from its opening bracket on.
    if (line.rfind("\"columns\": ", 0) == 0) out.columns = [&] {
      std::vector<std::string> names;
      for (auto& c : json_list(std::string_view(line).substr(11))) names.push_back(c.value_or(""));
      return names;
    }();
    else if (line == "\"rows\": [") in_rows = true;
    else if (in_rows && line.rfind("[", 0) == 0) out.rows.push_back(json_list(line));
  }
  return out;
}

// The month indexes the array, so it has to be from 1 to 12; expected_date tests that first. The
// century rule makes February 2000 have 29 days and February 1900 have 28.
int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// The date a register date cell stands for, as "%Y-%m-%d": a DATE cell is
// already written so, an integer cell is YYYYMMDD, and a text "a/b/yyyy" is
// month first where that is a date and day first otherwise.
std::optional<std::string> expected_date(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  const std::string& c = *cell;
  // Eight digits are cut by position: 20200131 becomes 2020-01-31.
  if (c.size() == 8 && c.find_first_not_of("0123456789") == std::string::npos)
    return c.substr(0, 4) + "-" + c.substr(4, 2) + "-" + c.substr(6, 2);
  if (c.size() == 10 && c[2] == '/' && c[5] == '/') {
    int a = std::stoi(c.substr(0, 2)), b = std::stoi(c.substr(3, 2)), y = std::stoi(c.substr(6));
    // The range test on a has to stand before days_in_month, which would otherwise index outside
    // its table. "03/04/2020" is read as 2020-03-04, while in "25/12/2020" 25 is no month, so it
    // becomes 2020-12-25.
    bool month_first = a >= 1 && a <= 12 && b >= 1 && b <= days_in_month(y, a);
    return fmt::format("{}-{:02}-{:02}", y, month_first ? a : b, month_first ? b : a);
  }
  return c;
}

// The whole cell has to be used up, so "12x" is reported as a failure instead of passing as 12.
// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one.
template <class T>
std::optional<T> expected_number(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), v);
  EXPECT_TRUE(ec == std::errc() && end == cell->data() + cell->size()) << *cell;
  return v;
}

TEST(ReadParquetFile, RegisterFilesFromIndependentWritersGiveTheirValues) {
  // Dates as DATE, as YYYYMMDD integers and as dd/mm/yyyy text; every row of
  // every file against the values its writer put there.
  for (const std::string file : {"duckdb_register_bef.parquet", "pqwasm_register_bef.parquet",
                                 "duckdb_register_yyyymmdd.parquet", "pqwasm_register_ddmmyyyy.parquet",
                                 "pqwasm_register_lpr.parquet"}) {
    SCOPED_TRACE(file);
    const ExpectedRows expected = expected_rows(file);
    // Without this stop, a missing or differently laid out expected file would look like a fault
    // in the records further down.
    ASSERT_FALSE(expected.rows.empty());
    auto batches = read_parquet_file(conformance(file));
    ASSERT_TRUE(batches) << batches.error().chain_text();
    // The reader's batches hold at most 1024 rows; a longer file comes as several batches.
    for (const auto& b : *batches) EXPECT_LE(b.num_rows(), 1024);
    std::vector<RegisterLike> recs;
    // An ASSERT inside the lambda leaves only the lambda. recs then stays empty, and the size
    // check below ends the test, because expected.rows is known not to be empty.
    std::string log = captured_log([&] {
      auto r = records::records_from_batches<RegisterLike>(*batches);
      ASSERT_TRUE(r) << r.error().chain_text();
      recs = std::move(*r);
    });
    EXPECT_EQ(log, "");  // every value converts
    ASSERT_EQ(recs.size(), expected.rows.size());
    // A column the file does not have is expected as none in every row, which lets one list of
    // checks serve files with different columns.
    auto cell = [&](size_t row, const std::string& name) -> std::optional<std::string> {
      size_t i = expected.column(name);
      return i < expected.columns.size() ? expected.rows[row][i] : std::nullopt;
    };
    for (size_t i = 0; i < recs.size(); ++i) {
      const RegisterLike& r = recs[i];
      SCOPED_TRACE(fmt::format("row {}", i));
      // cell() indexes the row by column position, so the width has to be checked before the first
      // call for this row.
      ASSERT_EQ(expected.rows[i].size(), expected.columns.size());
      EXPECT_EQ(r.PNR, cell(i, "PNR"));
      EXPECT_EQ(r.FOED_DAG, expected_date(cell(i, "FOED_DAG")));
      EXPECT_EQ(r.KOEN, cell(i, "KOEN"));
      EXPECT_EQ(r.KOM, expected_number<int32_t>(cell(i, "KOM")));
      EXPECT_EQ(r.PERINDKIALT, expected_number<double>(cell(i, "PERINDKIALT")));
      EXPECT_EQ(r.C_ADIAG, cell(i, "C_ADIAG"));
      EXPECT_EQ(r.D_INDDTO, expected_date(cell(i, "D_INDDTO")));
    }
  }
  // The same files as register records: BEF lacks its required counts, LPR_BES reads.
  auto bef = read_parquet_file(conformance("duckdb_register_bef.parquet"));
  // bef is used without a check because the loop above read the same file and would have ended the
  // test on a failure.
  auto bef_recs = records::records_from_batches<registers::BefRecord>(*bef);
  ASSERT_FALSE(bef_recs);
  EXPECT_EQ(bef_recs.error().message(), "Failed to deserialize record batch 0");
  // The last cause is the innermost one. Its first 27 characters reach just past the opening
  // parenthesis, so the detail that follows is left unchecked.
  EXPECT_EQ(bef_recs.error().causes().back().substr(0, 27), "missing field `ANTBOERNF` (");
  auto lpr = read_parquet_file(conformance("pqwasm_register_lpr.parquet"));
  ASSERT_TRUE(lpr) << lpr.error().chain_text();
  auto lpr_recs = records::records_from_batches<registers::LprBesRecord>(*lpr);
  ASSERT_TRUE(lpr_recs) << lpr_recs.error().chain_text();
  ASSERT_EQ(lpr_recs->size(), 5000u);
  EXPECT_EQ((*lpr_recs)[0].PNR, "3004405370");
  EXPECT_EQ((*lpr_recs)[1].C_ADIAG, "DQ909");
}

// Three ways a path can fail, each with its own message: nothing there, a directory in place of a
// file, and a file whose content is not Parquet.
TEST(ReadParquetFile, PathErrors) {
  ScratchDir dir;
  auto missing = read_parquet_file(dir.path() / "nope.parquet");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), fmt::format("File not found (path: {}, purpose: reading parquet file)",
                                                   (dir.path() / "nope.parquet").string()));
  auto directory = read_parquet_file(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(),
            fmt::format("Path is not a file (path: {}, purpose: reading parquet file)", dir.path().string()));
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the next line reads the file.
  std::ofstream(dir.path() / "bad.parquet") << "not a parquet file";
  auto corrupt = read_parquet_file(dir.path() / "bad.parquet");
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().message(), "Failed to read parquet file: " + (dir.path() / "bad.parquet").string());
  EXPECT_FALSE(corrupt.error().causes().empty());
}

// The projection picks columns by name. Names that are not in the file are skipped with a warning
// and are not an error.
TEST(ReadParquetFile, ProjectionWarnsAboutMissingNames) {
  columnar::Schema some({columnar::Field("KOM", columnar::int32()), columnar::Field("NOPE", columnar::utf8())});
  std::string log = captured_log([&] {
    auto batches = read_parquet_file(conformance("duckdb_register_bef.parquet"), &some);
    ASSERT_TRUE(batches);
    EXPECT_EQ((*batches)[0].num_columns(), 1);
    EXPECT_EQ((*batches)[0].column_name(0), "KOM");
  });
  // Exactly one line means that KOM, which was found, is not logged.
  EXPECT_EQ(count_lines(log), 1);
  EXPECT_NE(log.find("WARN  plenrow::io::reader] Field NOPE not found in parquet file, skipping"), std::string::npos);
  // When no name matches, the read falls back to all six columns instead of giving batches without
  // columns. Three lines fit one warning for each missing name plus the notice of the fallback.
  columnar::Schema none({columnar::Field("A", columnar::int32()), columnar::Field("B", columnar::int32())});
  log = captured_log([&] {
    auto batches = read_parquet_file(conformance("duckdb_register_bef.parquet"), &none);
    ASSERT_TRUE(batches);
    EXPECT_EQ((*batches)[0].num_columns(), 6);
  });
  EXPECT_EQ(count_lines(log), 3);
  EXPECT_NE(log.find("No matching fields found in schema projection, reading all columns"), std::string::npos);
}

TEST(ReadParquetFile, PnrFilter) {
  auto file = conformance("duckdb_register_bef.parquet");
  PnrSet two{"1704975055", "1908431203"};
  auto kept = read_parquet_file(file, nullptr, &two);
  ASSERT_TRUE(kept) << kept.error().chain_text();
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].num_rows(), 2);
  // An empty set is a filter that nothing passes, not the absence of a filter, and the result then
  // holds no batches rather than batches of zero rows.
  PnrSet empty;
  auto none = read_parquet_file(file, nullptr, &empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // These are the digits of 1704975055, which is in the file, written with a hyphen. Nothing is
  // normalised before the comparison, so no row matches.
  PnrSet hyphen{"170497-5055"};
  EXPECT_TRUE(read_parquet_file(file, nullptr, &hyphen)->empty());

  // Every text column type the reader produces is matched by its bytes; nulls never match.
  PnrSet set{"a", "c"};
  // All three columns spell a, b, null, c. In the dictionary one the indices 1, 2, null, 0 point
  // into the values c, a, b.
  for (const auto& pnr : {utf8({"a", "b", std::nullopt, "c"}), large_utf8({"a", "b", std::nullopt, "c"}),
                          dict_utf8({"c", "a", "b"}, {1, 2, std::nullopt, 0})}) {
    auto b = batch({{"PNR", pnr}, {"v", i32({1, 2, 3, 4})}});
    auto r = filter_batch_by_pnr(b, set);
    ASSERT_TRUE(r) << r.error().chain_text();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->num_rows(), 2);
    // The kept rows are the first and the last, whose v is 1 and 4, so a 4 in second place shows
    // that the other columns are filtered along with PNR.
    EXPECT_EQ(columnar::Int32Array((*r)->column(1)).value(1), 4);
  }
  // A PNR column of numbers is an error and not merely a column without matches, so a file with
  // the wrong type cannot pass as one without hits.
  auto numbers = filter_batch_by_pnr(batch({{"PNR", i32({1})}}), set);
  ASSERT_FALSE(numbers);
  EXPECT_EQ(numbers.error().message(), "Failed to filter batch by PNR");
  EXPECT_EQ(numbers.error().causes(), std::vector<std::string>{"PNR column is not a string array"});
  // The column name is matched with its case: "pnr" does not count as "PNR".
  auto absent = filter_batch_by_pnr(batch({{"pnr", utf8({"a"})}}), set);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().causes()[0], "PNR column not found in record batch");
}

TEST(ReadParquetDir, ReadsInNameOrderAndReportsTheFirstFailingFile) {
  ScratchDir dir;
  // The copies are made out of name order, so the order of creation cannot stand in for the
  // sorting that is tested.
  fs::copy_file(conformance("duckdb_register_yyyymmdd.parquet"), dir.path() / "2021.parquet");
  fs::copy_file(conformance("duckdb_register_bef.parquet"), dir.path() / "2020.parquet");
  fs::copy_file(conformance("duckdb_empty.parquet"), dir.path() / "2022.parquet");
  auto batches = read_parquet_dir(dir.path());
  ASSERT_TRUE(batches) << batches.error().chain_text();
  int64_t rows = 0;
  for (const auto& b : *batches) rows += b.num_rows();
  EXPECT_EQ(rows, 1400);
  EXPECT_EQ((*batches)[0].num_columns(), 6);  // 2020.parquet first

  // A dot sorts before a letter, so the readable 2020.parquet still comes first, then 2020a and
  // 2020b. Both of these are broken, and the error has to name 2020a.
  std::ofstream(dir.path() / "2020a.parquet") << "corrupt";
  std::ofstream(dir.path() / "2020b.parquet") << "corrupt too";
  auto failed = read_parquet_dir(dir.path());
  ASSERT_FALSE(failed);
  std::string second = (dir.path() / "2020a.parquet").string();
  EXPECT_EQ(failed.error().message(), "Error processing file " + second);
  // The size is asserted first because the next lines index the causes. The same text is expected
  // twice in a row, once from each of two levels of the read.
  ASSERT_GE(failed.error().causes().size(), 2u);
  EXPECT_EQ(failed.error().causes()[0], "Failed to read parquet file: " + second);
  EXPECT_EQ(failed.error().causes()[1], "Failed to read parquet file: " + second);

  ScratchDir empty;
  // The extension is matched with its case, so this file is not picked up and the directory counts
  // as empty. That is a success with a warning, while a directory that does not exist is an error.
  std::ofstream(empty.path() / "x.PARQUET") << "";
  std::string log = captured_log([&] {
    auto none = read_parquet_dir(empty.path());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  });
  EXPECT_NE(log.find("WARN  plenrow::io::reader] No parquet files found in directory: " + empty.path().string()),
            std::string::npos);
  auto missing = read_parquet_dir(empty.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            fmt::format("Directory not found (path: {}, purpose: reading parquet directory)",
                        (empty.path() / "none").string()));
}

TEST(ReadParquetDirFiltered, KeepsMatchingRowsAndNamesTheFileThatLacksAColumn) {
  using model::query::FilterExpr;
  ScratchDir dir;
  fs::copy_file(conformance("duckdb_register_bef.parquet"), dir.path() / "2020.parquet");
  fs::copy_file(conformance("pqwasm_register_bef.parquet"), dir.path() / "2021.parquet");
  auto expr = FilterExpr::or_(FilterExpr::condition({model::query::FilterCondition::StartsWith{"PNR", "17"}}),
                              FilterExpr::equals("C_ADIAG", "DJ45"));
  // Only KOM is asked for, but the filter needs PNR and C_ADIAG to decide on a row, so those two
  // come back as well.
  std::vector<std::string> wanted = {"KOM"};
  auto kept = read_parquet_dir_filtered(dir.path(), expr, &wanted);
  ASSERT_TRUE(kept) << kept.error().chain_text();
  // Without a batch the checks in the loop below would pass without testing anything.
  ASSERT_FALSE(kept->empty());
  int64_t rows = 0;
  for (const auto& b : *kept) {
    rows += b.num_rows();
    // The columns the expression and the list name, in file order.
    EXPECT_EQ(b.column_name(0), "PNR");
    EXPECT_EQ(b.column_name(1), "KOM");
    EXPECT_EQ(b.column_name(2), "C_ADIAG");
  }
  // Equal files must keep equally many rows, so the sum is twice one file's share; an odd sum
  // would show that the two were filtered differently.
  EXPECT_EQ(rows % 2, 0);  // the two files hold the same rows
  // This expression names no column and no list is given, so nothing narrows the read and all six
  // columns are returned.
  auto all = read_parquet_dir_filtered(dir.path(), FilterExpr::all());
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[0].num_columns(), 6);

  // The added file has no KOEN column, unlike the two before it. The error must lead from the
  // directory read through two messages about the file down to one that mentions the column.
  fs::copy_file(conformance("pqwasm_register_lpr.parquet"), dir.path() / "2022.parquet");
  auto lacking = read_parquet_dir_filtered(dir.path(), FilterExpr::equals("KOEN", "1"));
  ASSERT_FALSE(lacking);
  std::string file = (dir.path() / "2022.parquet").string();
  EXPECT_EQ(lacking.error().message(), "Error processing file " + file);
  ASSERT_EQ(lacking.error().causes().size(), 3u);
  EXPECT_EQ(lacking.error().causes()[0], "Failed to filter parquet file: " + file);
  EXPECT_EQ(lacking.error().causes()[1], "Error filtering parquet file: " + file);
  EXPECT_NE(lacking.error().causes()[2].find("KOEN"), std::string::npos);
}

}  // namespace
}  // namespace plenrow::io
