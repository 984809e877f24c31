/*
 * Checks that a dataset keeping its records as coded columns gives back the values put into it,
 * doubles bit for bit. CodedTestRecord describes its columns through fields(), and the
 * LongitudinalRecord specialization tells the dataset its register and person key. Records go in
 * by two routes, whole files through load_files and single rows through add_record. They come out
 * either as a made record from data() or one field at a time from at(). The tests compare these
 * with the input and with each other, over enough distinct values to need wider codes.
 */
#include "model/temporal/store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/serde/deserializers/basic.h"
#include "model/temporal/longitudinal.h"
#include "records/plain_text.h"
#include "support/capture.h"
#include "support/scratch.h"

namespace plenrow::model::temporal {
namespace testing {

// A record kept as coded columns: one field of every value type registers use.
struct CodedTestRecord {
  records::OptText PNR;
  records::OptText TEXT;
  std::optional<int32_t> NUMBER;
  std::optional<double> AMOUNT;
  std::optional<bool> FLAG;

  // The table is a local static, built on the first call, so the returned reference stays valid
  // for the rest of the run.
  static const records::FieldTable<CodedTestRecord>& fields() {
    using namespace io::serde::deserializers;
    using R = CodedTestRecord;
    // TEXT stands before PNR here but after it in the struct. Both have the same type, so code
    // that took table position for member order would swap them without a compile error.
    static const records::FieldTable<R> table{
        records::field<&R::TEXT, records::PlainText>("TEXT"),
        records::field<&R::PNR, records::PlainText>("PNR"),
        records::field<&R::NUMBER, LenientI32>("NUMBER"),
        records::field<&R::AMOUNT, LenientF64>("AMOUNT"),
        records::field<&R::FLAG, LenientBool>("FLAG"),
    };
    return table;
  }
};

}  // namespace testing

// The specialization has to sit in the namespace of the template, outside testing, and come before
// the first use of LongitudinalDataset with this record type.
template <>
struct LongitudinalRecord<testing::CodedTestRecord> {
  static constexpr RegisterKind register_kind = RegisterKind::Bef;
  // An absent PNR gives an empty optional, and the dataset skips such a record with a warning.
  static std::optional<std::string_view> person_key(const testing::CodedTestRecord& r) { return r.PNR.opt(); }
};

namespace {

using testing::CodedTestRecord;
using Dataset = LongitudinalDataset<CodedTestRecord>;

// Equal field by field, doubles bit for bit (NaN payloads, -0.0).
void expect_same(const CodedTestRecord& got, const CodedTestRecord& want) {
  EXPECT_EQ(got.PNR, want.PNR);
  EXPECT_EQ(got.TEXT, want.TEXT);
  EXPECT_EQ(got.NUMBER, want.NUMBER);
  EXPECT_EQ(got.FLAG, want.FLAG);
  // A failed ASSERT leaves only this helper, not the calling test; it is needed here because the
  // lines below read both optionals.
  ASSERT_EQ(got.AMOUNT.has_value(), want.AMOUNT.has_value());
  if (want.AMOUNT) {
    // Comparing as doubles would fail for two equal NaNs and would accept 0.0 in place of -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got.AMOUNT), std::bit_cast<std::uint64_t>(*want.AMOUNT));
  }
}

CodedTestRecord rec(std::string pnr, std::optional<std::string> text, std::optional<int32_t> number,
                    std::optional<double> amount, std::optional<bool> flag = {}) {
  CodedTestRecord r;
  // The key is set even for an empty pnr, so a test that needs a row without a key has to clear
  // PNR afterwards.
  r.PNR = records::OptText(pnr);
  r.TEXT = text;
  r.NUMBER = number;
  r.AMOUNT = amount;
  r.FLAG = flag;
  return r;
}

// Loads `files` (period -> records) through the file path of the store.
Dataset load_files(const std::vector<std::pair<std::string, std::vector<CodedTestRecord>>>& files) {
  plenrow::testing::ScratchDir dir;
  // The files stay empty: only their names matter, for the directory listing. The records come
  // from the lambda, which finds them by the stem of the path.
  for (const auto& [period, records] : files) std::ofstream(dir.path() / (period + ".parquet")) << "";
  // The reader can run on several pool threads at once. It only reads files and returns a copy of
  // the records, so it needs no lock.
  auto loaded = Dataset::load_with(dir.str(), [&](const std::string& path) -> Result<std::vector<CodedTestRecord>> {
    for (const auto& [period, records] : files) {
      if (std::filesystem::path(path).stem() == period) return records;
    }
    return fail("no such file");
  });
  EXPECT_TRUE(loaded.has_value()) << loaded.error().chain_text();
  return std::move(*loaded);
}

TEST(CodedStoreTest, EveryValueComesBackExactly) {
  // A NaN with extra low bits set, which only a bit comparison can tell from the plain quiet NaN
  // in P3.
  const double nan_payload = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
  // P0 and P1 keep absent apart from empty, zero and false. P4 and P5 have texts of 16 and 15
  // bytes, either side of a length boundary, and P2 and P3 hold the ends of the int32_t range.
  const std::vector<CodedTestRecord> records = {
      rec("P0", std::nullopt, std::nullopt, std::nullopt),
      rec("P1", "", 0, 0.0, false),
      rec("P2", "a text longer than fifteen bytes", std::numeric_limits<int32_t>::min(), -0.0, true),
      rec("P3", "x", std::numeric_limits<int32_t>::max(), std::numeric_limits<double>::quiet_NaN()),
      rec("P4", "0123456789abcdef", -1, nan_payload),
      rec("P5", "012345678901234", 1, std::numeric_limits<double>::infinity()),
      rec("P6", "\0\x01", 2, -std::numeric_limits<double>::infinity()),
  };
  // Through a filed file and through single records.
  Dataset from_file = load_files({{"2020", records}});
  Dataset single(RegisterKind::Bef);
  for (const CodedTestRecord& r : records) single.add_record("2020", r);
  for (const Dataset* ds : {&from_file, &single}) {
    ASSERT_EQ(ds->persons().size(), records.size());
    for (const CodedTestRecord& want : records) {
      SCOPED_TRACE(*want.PNR);
      auto got = ds->persons().find(*want.PNR)->second.data("2020");
      ASSERT_NE(got, nullptr);
      expect_same(*got, want);
    }
  }
}

// Files are coded on the pool while earlier ones are filed: each file's
// person keys travel with it, so every record comes back under its person,
// and a row without a key is left out, whatever the order the files were
// coded in.
TEST(CodedStoreTest, FilesCodedWhileEarlierOnesAreFiledComeBackExactly) {
  constexpr int kFiles = 12;
  constexpr int kRows = 3000;
  std::vector<std::pair<std::string, std::vector<CodedTestRecord>>> files;
  for (int f = 0; f < kFiles; ++f) {
    std::vector<CodedTestRecord> records;
    for (int i = 0; i < kRows; ++i) {
      // File 0 holds P0 to P2999 and file 1 holds P500 to P3499, so each file after the first
      // shares 2500 persons with the one before and adds 500.
      const int person = f * 500 + i;  // later files meet earlier persons and new ones
      CodedTestRecord r = rec(fmt::format("P{}", person), fmt::format("t{}", person % (700 + f)), i, f + i * 0.25);
      // Drops the key of rows 0, 97, 194 and so on up to 2910, which is 31 rows in each file.
      if (i % 97 == 0) r.PNR = records::OptText();
      records.push_back(std::move(r));
    }
    files.emplace_back(std::to_string(2000 + f), std::move(records));
  }
  plenrow::testing::StderrCapture quiet;
  Dataset ds = load_files(files);
  // Collects the persons with at least one keyed row. P0 occurs only in row 0 of the first file,
  // which has no key, so it must not appear in the dataset; the size check at the end catches such
  // extra persons.
  std::set<std::string> keyed;
  for (const auto& [period, records] : files) {
    SCOPED_TRACE(period);
    for (const CodedTestRecord& want : records) {
      if (!want.PNR) continue;
      keyed.insert(std::string(*want.PNR));
      const auto found = ds.persons().find(*want.PNR);
      ASSERT_NE(found, ds.persons().end()) << *want.PNR;
      auto got = found->second.data(period);
      ASSERT_NE(got, nullptr) << *want.PNR;
      expect_same(*got, want);
    }
  }
  EXPECT_EQ(ds.persons().size(), keyed.size());
}

// An empty handle is never read as a record.
TEST(HeldTest, ReachingIntoAnEmptyRecordIsRefused) {
  // A default-constructed handle holds no record, and both ways of reaching into it must throw.
  const Held<CodedTestRecord> empty;
  EXPECT_THROW((void)*empty, std::logic_error);
  EXPECT_THROW((void)empty->PNR, std::logic_error);
  const Held<CodedTestRecord> held(rec("P1", "x", 1, 1.0));
  EXPECT_EQ(*held->PNR, "P1");
}

TEST(CodedStoreTest, ManyDistinctValuesWidenTheirCodes) {
  // Fields with more than 255 and more than 65535 distinct values, over two
  // files, the second coded after the first grew the dictionaries; a number
  // field with that many values stops being coded part way through a file.
  for (int distinct : {200, 300, 70000}) {
    SCOPED_TRACE(distinct);
    std::vector<CodedTestRecord> first, second;
    for (int i = 0; i < distinct; ++i) {
      first.push_back(rec(fmt::format("P{}", i), fmt::format("t{}", i), i, i * 0.5, i % 2 == 0));
      // The texts continue at t{distinct}, so none repeats one from the first file: with 200 per
      // file the two files together have 400, past the 255 mark even in the smallest case.
      second.push_back(rec(fmt::format("P{}", i), fmt::format("t{}", distinct + i), -i, std::nullopt, {}));
    }
    Dataset ds = load_files({{"2020", first}, {"2021", second}});
    ASSERT_EQ(ds.persons().size(), static_cast<std::size_t>(distinct));
    for (int i = 0; i < distinct; ++i) {
      const auto& timeline = ds.persons().find(fmt::format("P{}", i))->second;
      auto a = timeline.data("2020");
      auto b = timeline.data("2021");
      ASSERT_TRUE(a && b);
      expect_same(*a, first[static_cast<std::size_t>(i)]);
      expect_same(*b, second[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(CodedStoreTest, LaterRowsReplaceAndRowsWithoutKeyAreSkipped) {
  CodedTestRecord no_key = rec("", "lost", 9, 9.0);
  no_key.PNR = std::nullopt;
  plenrow::testing::StderrCapture capture;
  // The second row for A has no amount. Replacing must take the whole row, so the 1.0 of the first
  // row must not show through.
  Dataset ds = load_files({{"2020", {rec("A", "first", 1, 1.0), no_key, rec("A", "second", 2, std::nullopt)}},
                           {"2021", {rec("A", "third", 3, 3.0)}}});
  // Adding to a period that came from a file replaces the person's row there, just as a later row
  // in the file would.
  ds.add_record("2021", rec("A", "fourth", 4, std::nullopt));
  ds.add_record("2021", no_key);
  const std::vector<std::string> log = capture.lines();
  ASSERT_EQ(ds.persons().size(), 1u);
  const auto& a = ds.persons().begin()->second;
  expect_same(*a.data("2020"), rec("A", "second", 2, std::nullopt));
  expect_same(*a.data("2021"), rec("A", "fourth", 4, std::nullopt));
  std::vector<std::string> texts;
  for (const CodedTestRecord& r : a.records()) texts.emplace_back(*r.TEXT);
  EXPECT_EQ(texts, (std::vector<std::string>{"second", "fourth"}));
  auto skipped = [](const std::string& period) {
    return "WARN  plenrow::model::temporal::longitudinal] Skipping record without PNR in period " + period;
  };
  std::vector<std::string> warnings;
  for (const std::string& line : log) {
    // Keeps only the warnings, so other log lines from loading do not matter. One is expected from
    // the file and one from add_record, in the same wording.
    if (line.rfind("WARN", 0) == 0) warnings.push_back(line);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{skipped("2020"), skipped("2021")}));
}

// Every field read alone, through its member, equals the same field of the
// made record: absent values, each code width, fields past their coding limit
// (kept raw), the person key, rows replaced by later ones, and both ways of
// filing.
TEST(CodedStoreTest, FieldsReadAloneEqualTheMadeRecord) {
  struct Case {
    const char* name;
    int distinct;
    bool single;
  };
  const Case cases[] = {
      {"one-byte codes, filed file", 200, false}, {"two-byte codes, filed file", 300, false},
      {"four-byte codes and raw amounts, filed file", 70000, false}, {"one-byte codes, single records", 200, true},
  };
  // The Field objects are made once from member pointers and used on the datasets of all cases, so
  // they are not tied to one dataset.
  const Field text(&CodedTestRecord::TEXT);
  const Field pnr(&CodedTestRecord::PNR);
  const Field number(&CodedTestRecord::NUMBER);
  const Field amount(&CodedTestRecord::AMOUNT);
  const Field flag(&CodedTestRecord::FLAG);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CodedTestRecord> first, second;
    for (int i = 0; i < c.distinct; ++i) {
      // Every seventh row has only a key. Of 300 rows 43 are such, which leaves 257 distinct texts
      // in the first period, still more than 255.
      const bool absent = i % 7 == 0;
      first.push_back(absent ? rec(fmt::format("P{}", i), std::nullopt, std::nullopt, std::nullopt)
                             : rec(fmt::format("P{}", i), fmt::format("t{}", i), i, i * 0.25, i % 2 == 0));
      second.push_back(rec(fmt::format("P{}", i), fmt::format("u{}", i % 3), -i, i % 5 == 0 ? -0.0 : i * 0.5));
    }
    // The second period's first row is replaced by a later one.
    std::vector<CodedTestRecord> second_file = second;
    // The row goes in right after P0's own, so it is the later of the two and its values win: P0
    // ends with number 99 in 2021.
    second_file.insert(second_file.begin() + 1, rec("P0", "replaced", 99, 99.0, true));
    Dataset ds(RegisterKind::Bef);
    if (c.single) {
      for (const auto& r : first) ds.add_record("2020", r);
      for (const auto& r : second_file) ds.add_record("2021", r);
    } else {
      ds = load_files({{"2020", first}, {"2021", second_file}});
    }
    for (int i = 0; i < c.distinct; ++i) {
      const auto& timeline = ds.persons().find(fmt::format("P{}", i))->second;
      for (const char* period : {"2020", "2021"}) {
        const auto at = timeline.at(period);
        const auto made = timeline.data(period);
        ASSERT_TRUE(at && made);
        EXPECT_EQ(at.value(pnr), made->PNR.opt());
        EXPECT_EQ(at.value(text), made->TEXT.opt());
        EXPECT_EQ(at.value(number), made->NUMBER);
        EXPECT_EQ(at.value(flag), made->FLAG);
        ASSERT_EQ(at.value(amount).has_value(), made->AMOUNT.has_value());
        if (made->AMOUNT) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(*at.value(amount)), std::bit_cast<std::uint64_t>(*made->AMOUNT));
        }
      }
      // A period the person has no record for gives an empty result that tests false; it does not
      // throw.
      EXPECT_FALSE(timeline.at("2019"));
    }
    const auto& p0 = ds.persons().find("P0")->second;
    // The loop above compares two ways of reading the same store, so these fixed values catch an
    // error that both would share.
    EXPECT_EQ(p0.at("2020").value(text), std::nullopt);
    EXPECT_EQ(p0.at("2021").value(text), "replaced");
    EXPECT_EQ(p0.at("2021").value(number), 99);
  }
}

// Counting and listing changes through a member agrees with the same through
// the made record, where a byte-wise comparison would not: NaN differs from
// itself, -0.0 equals 0.0.
TEST(CodedStoreTest, ChangesReadThroughAMemberCompareValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Dataset ds = load_files({{"2020", {rec("A", "x", 1, nan), rec("B", "x", 1, 0.0), rec("C", "x", 1, 1.0),
                                     rec("D", std::nullopt, std::nullopt, std::nullopt)}},
                           {"2021", {rec("A", "x", 2, nan), rec("B", "y", 1, -0.0), rec("C", "x", 1, 2.0),
                                     rec("D", "z", 3, 3.0)}}});
  const auto by_record = [](const CodedTestRecord& r) { return r.AMOUNT; };
  // D goes from absent to 3.0 and is not counted: a change needs a value in both periods. B goes
  // from 0.0 to -0.0, which compare equal.
  EXPECT_EQ(count_value_changed(ds, "2020", "2021", &CodedTestRecord::AMOUNT), 2u);  // A and C
  EXPECT_EQ(count_value_changed(ds, "2020", "2021", by_record), 2u);
  EXPECT_EQ(count_value_changed(ds, "2020", "2021", &CodedTestRecord::TEXT), 1u);    // B
  EXPECT_EQ(count_value_changed(ds, "2020", "2021", &CodedTestRecord::NUMBER), 1u);  // A
  const auto& a = ds.persons().find("A")->second;
  // The first value counts as an entry, and the second NaN adds another because it differs from
  // the first; a byte comparison would give 1.
  EXPECT_EQ(a.value_changes(&CodedTestRecord::AMOUNT).size(), 2u);
  const auto& d = ds.persons().find("D")->second;
  const auto texts = d.value_changes(&CodedTestRecord::TEXT);
  // The absent text of 2020 makes no entry, so the list starts with the first value present, "z"
  // in 2021.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].period, "2021");
  EXPECT_EQ(texts[0].value, "z");
}

}  // namespace
}  // namespace plenrow::model::temporal
