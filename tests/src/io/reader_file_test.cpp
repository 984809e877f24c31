// Reading Parquet files written by independent writers, and the register
// records they give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <unistd.h>

#include "columnar/compute.h"
#include "io/reader.h"
#include "io/serde/deserializers/basic.h"
#include "io/serde/deserializers/datetime.h"
#include "records/bridge.h"
#include "records/plain_text.h"
#include "registers/bef.h"
#include "registers/lpr_bes.h"
#include "support/columns.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;
using namespace plenrow::testing;

fs::path conformance(const std::string& name) {
  return fs::path(PLENROW_SHARED_DIR) / "parquet-conformance" / "files" / name;
}

#define SKIP_WITHOUT_SHARED()                                                                   \
  if (!fs::exists(conformance("duckdb_register_bef.parquet")))                                  \
  GTEST_SKIP() << "the shared Parquet conformance files are not there (../shared/parquet-conformance)"

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / fmt::format("plenrow_reader_file_{}_{}", ::getpid(), counter_++);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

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

TEST(ReadParquetFile, RegisterFilesFromIndependentWritersGiveTheirValues) {
  SKIP_WITHOUT_SHARED();
  struct Row {
    int index;
    std::optional<std::string> pnr, foed_dag, koen;
    std::optional<int32_t> kom;
    std::optional<double> income;
    std::optional<std::string> diag, d_inddto;
  };
  struct Case {
    std::string file;
    size_t rows;
    std::vector<Row> expected;
  };
  const std::vector<Row> bef_rows = {
      {0, "1704975055", "1997-04-17", "1", 159, 72976.65, "DE109", std::nullopt},
      {2, "2009472545", "1947-09-20", "1", 165, -43610.3, "DJ45", std::nullopt},
      {3, "1908431203", "1943-08-19", std::nullopt, 740, 81082.51, "DJ459", std::nullopt},
  };
  const std::vector<Case> cases = {
      {"duckdb_register_bef.parquet", 800, bef_rows},
      {"pqwasm_register_bef.parquet", 800, bef_rows},
      {"duckdb_register_yyyymmdd.parquet", 600,
       {{0, "0403361487", "1936-03-04", "1", 813, 90635.12, "DR100", "2001-07-02"},
        {1, "0503158604", "2015-03-05", "2", 482, 22184.94, "DE10", "2001-04-01"}}},
      // Month first wins where both readings are dates.
      {"pqwasm_register_ddmmyyyy.parquet", 600,
       {{0, "0504398605", "1939-05-04", "1", 259, 469185.67, "DC50", "2017-07-21"},
        {2, "1803361692", "1936-03-18", "2", 219, 171718.68, "DE11", "2017-06-11"}}},
  };
  for (const auto& c : cases) {
    auto batches = read_parquet_file(conformance(c.file));
    ASSERT_TRUE(batches) << c.file << ": " << batches.error().chain_text();
    for (const auto& b : *batches) EXPECT_LE(b.num_rows(), 1024);
    auto recs = records::records_from_batches<RegisterLike>(*batches);
    ASSERT_TRUE(recs) << c.file << ": " << recs.error().chain_text();
    ASSERT_EQ(recs->size(), c.rows) << c.file;
    for (const auto& e : c.expected) {
      const RegisterLike& r = (*recs)[static_cast<size_t>(e.index)];
      EXPECT_EQ(r.PNR, e.pnr) << c.file << " row " << e.index;
      EXPECT_EQ(r.FOED_DAG, e.foed_dag) << c.file << " row " << e.index;
      EXPECT_EQ(r.KOEN, e.koen) << c.file << " row " << e.index;
      EXPECT_EQ(r.KOM, e.kom) << c.file << " row " << e.index;
      EXPECT_EQ(r.PERINDKIALT, e.income) << c.file << " row " << e.index;
      EXPECT_EQ(r.C_ADIAG, e.diag) << c.file << " row " << e.index;
      EXPECT_EQ(r.D_INDDTO, e.d_inddto) << c.file << " row " << e.index;
    }
  }
  // The same files as register records: BEF lacks its required counts, LPR_BES reads.
  auto bef = read_parquet_file(conformance("duckdb_register_bef.parquet"));
  auto bef_recs = records::records_from_batches<registers::BefRecord>(*bef);
  ASSERT_FALSE(bef_recs);
  EXPECT_EQ(bef_recs.error().message(), "Failed to deserialize record batch 0");
  EXPECT_EQ(bef_recs.error().causes().back().substr(0, 27), "missing field `ANTBOERNF` (");
  auto lpr = read_parquet_file(conformance("pqwasm_register_lpr.parquet"));
  ASSERT_TRUE(lpr) << lpr.error().chain_text();
  auto lpr_recs = records::records_from_batches<registers::LprBesRecord>(*lpr);
  ASSERT_TRUE(lpr_recs) << lpr_recs.error().chain_text();
  ASSERT_EQ(lpr_recs->size(), 5000u);
  EXPECT_EQ((*lpr_recs)[0].PNR, "3004405370");
  EXPECT_EQ((*lpr_recs)[1].C_ADIAG, "DQ909");
}

TEST(ReadParquetFile, PathErrors) {
  TempDir dir;
  auto missing = read_parquet_file(dir.path() / "nope.parquet");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), fmt::format("File not found (path: {}, purpose: reading parquet file)",
                                                   (dir.path() / "nope.parquet").string()));
  auto directory = read_parquet_file(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(),
            fmt::format("Path is not a file (path: {}, purpose: reading parquet file)", dir.path().string()));
  std::ofstream(dir.path() / "bad.parquet") << "not a parquet file";
  auto corrupt = read_parquet_file(dir.path() / "bad.parquet");
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().message(), "Failed to read parquet file: " + (dir.path() / "bad.parquet").string());
  EXPECT_FALSE(corrupt.error().causes().empty());
}

TEST(ReadParquetFile, ProjectionWarnsAboutMissingNames) {
  SKIP_WITHOUT_SHARED();
  columnar::Schema some({columnar::Field("KOM", columnar::int32()), columnar::Field("NOPE", columnar::utf8())});
  std::string log = captured_log([&] {
    auto batches = read_parquet_file(conformance("duckdb_register_bef.parquet"), &some);
    ASSERT_TRUE(batches);
    EXPECT_EQ((*batches)[0].num_columns(), 1);
    EXPECT_EQ((*batches)[0].column_name(0), "KOM");
  });
  EXPECT_EQ(count_lines(log), 1);
  EXPECT_NE(log.find("WARN  plenrow::io::reader] Field NOPE not found in parquet file, skipping"), std::string::npos);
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
  SKIP_WITHOUT_SHARED();
  auto file = conformance("duckdb_register_bef.parquet");
  PnrSet two{"1704975055", "1908431203"};
  auto kept = read_parquet_file(file, nullptr, &two);
  ASSERT_TRUE(kept) << kept.error().chain_text();
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].num_rows(), 2);
  PnrSet empty;
  auto none = read_parquet_file(file, nullptr, &empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  PnrSet hyphen{"170497-5055"};
  EXPECT_TRUE(read_parquet_file(file, nullptr, &hyphen)->empty());

  // Every text column type the reader produces is matched by its bytes; nulls never match.
  PnrSet set{"a", "c"};
  for (const auto& pnr : {utf8({"a", "b", std::nullopt, "c"}), large_utf8({"a", "b", std::nullopt, "c"}),
                          dict_utf8({"c", "a", "b"}, {1, 2, std::nullopt, 0})}) {
    auto b = batch({{"PNR", pnr}, {"v", i32({1, 2, 3, 4})}});
    auto r = filter_batch_by_pnr(b, set);
    ASSERT_TRUE(r) << r.error().chain_text();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->num_rows(), 2);
    EXPECT_EQ(columnar::Int32Array((*r)->column(1)).value(1), 4);
  }
  auto numbers = filter_batch_by_pnr(batch({{"PNR", i32({1})}}), set);
  ASSERT_FALSE(numbers);
  EXPECT_EQ(numbers.error().message(), "Failed to filter batch by PNR");
  EXPECT_EQ(numbers.error().causes(), std::vector<std::string>{"PNR column is not a string array"});
  auto absent = filter_batch_by_pnr(batch({{"pnr", utf8({"a"})}}), set);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().causes()[0], "PNR column not found in record batch");
}

TEST(ReadParquetDir, ReadsInNameOrderAndReportsTheFirstFailingFile) {
  SKIP_WITHOUT_SHARED();
  TempDir dir;
  fs::copy_file(conformance("duckdb_register_yyyymmdd.parquet"), dir.path() / "2021.parquet");
  fs::copy_file(conformance("duckdb_register_bef.parquet"), dir.path() / "2020.parquet");
  fs::copy_file(conformance("duckdb_empty.parquet"), dir.path() / "2022.parquet");
  auto batches = read_parquet_dir(dir.path());
  ASSERT_TRUE(batches) << batches.error().chain_text();
  int64_t rows = 0;
  for (const auto& b : *batches) rows += b.num_rows();
  EXPECT_EQ(rows, 1400);
  EXPECT_EQ((*batches)[0].num_columns(), 6);  // 2020.parquet first

  std::ofstream(dir.path() / "2020a.parquet") << "corrupt";
  std::ofstream(dir.path() / "2020b.parquet") << "corrupt too";
  auto failed = read_parquet_dir(dir.path());
  ASSERT_FALSE(failed);
  std::string second = (dir.path() / "2020a.parquet").string();
  EXPECT_EQ(failed.error().message(), "Error processing file " + second);
  ASSERT_GE(failed.error().causes().size(), 2u);
  EXPECT_EQ(failed.error().causes()[0], "Failed to read parquet file: " + second);
  EXPECT_EQ(failed.error().causes()[1], "Failed to read parquet file: " + second);

  TempDir empty;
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
  SKIP_WITHOUT_SHARED();
  using model::query::FilterExpr;
  TempDir dir;
  fs::copy_file(conformance("duckdb_register_bef.parquet"), dir.path() / "2020.parquet");
  fs::copy_file(conformance("pqwasm_register_bef.parquet"), dir.path() / "2021.parquet");
  auto expr = FilterExpr::or_(FilterExpr::condition({model::query::FilterCondition::StartsWith{"PNR", "17"}}),
                              FilterExpr::equals("C_ADIAG", "DJ45"));
  std::vector<std::string> wanted = {"KOM"};
  auto kept = read_parquet_dir_filtered(dir.path(), expr, &wanted);
  ASSERT_TRUE(kept) << kept.error().chain_text();
  ASSERT_FALSE(kept->empty());
  int64_t rows = 0;
  for (const auto& b : *kept) {
    rows += b.num_rows();
    // The columns the expression and the list name, in file order.
    EXPECT_EQ(b.column_name(0), "PNR");
    EXPECT_EQ(b.column_name(1), "KOM");
    EXPECT_EQ(b.column_name(2), "C_ADIAG");
  }
  EXPECT_EQ(rows % 2, 0);  // the two files hold the same rows
  auto all = read_parquet_dir_filtered(dir.path(), FilterExpr::all());
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[0].num_columns(), 6);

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
