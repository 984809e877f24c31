/*
 * Builds small Parquet files in memory, page by page, and checks the schemas, rows and errors that
 * FileReader gives back for them. Helpers such as flat_file, list_file and int_file put levels and
 * values into pages, pages into column chunks, and chunks into the bytes of a file through
 * build_file. Those bytes are opened under the name "t.parquet", mostly by read_rows, which drains
 * the reader batch by batch and renders rows as JSON text. Tests of damaged input expect a failed
 * Result whose text names that file and holds the reason. The tests share no state, since each
 * builds its own bytes and opens its own reader.
 */
#include <gtest/gtest.h>

#include "canonical_json.h"
#include "columnar/ipc_schema.h"
#include "file_builder.h"
#include "parquet/file_reader.h"

namespace plenrow::parquet {
namespace {

using namespace testing;
using FR = FieldRepetitionType;

// Rows of the whole file in canonical JSON, one text per row, read with
// `batch_size`; the sizes of the batches go to `batch_sizes`.
Result<std::vector<std::string>> read_rows(std::vector<uint8_t> bytes, int64_t batch_size = 1024,
                                           std::vector<int64_t>* batch_sizes = nullptr) {
  // A failure to open, or of a later batch, returns from here at once, so a caller sees either all
  // the rows or the error, and rows gathered before the failure are dropped.
  PLENROW_ASSIGN_OR_RETURN(auto reader, FileReader::open_buffer(std::move(bytes), "t.parquet", {batch_size}));
  // render_row takes the roots to print; listing 0 to n-1 prints every top-level column in file
  // order, which suits a reader without a projection.
  std::vector<int> roots(reader->file_schema().roots.size());
  for (size_t i = 0; i < roots.size(); ++i) roots[i] = static_cast<int>(i);
  std::vector<std::string> rows;
  while (true) {
    PLENROW_ASSIGN_OR_RETURN(auto batch, reader->next_batch());
    // An empty optional inside a successful result marks the end of the file, while an error has
    // already left through the macro above.
    if (!batch) break;
    if (batch_sizes) batch_sizes->push_back(batch->num_rows());
    for (int64_t r = 0; r < batch->num_rows(); ++r)
      rows.push_back(dump::render_row(reader->file_schema(), roots, *batch, r));
  }
  return rows;
}

// a: optional int32 over two pages; s: required text; d: optional text,
// dictionary-encoded.
std::vector<uint8_t> flat_file(CompressionCodec codec = CompressionCodec::UNCOMPRESSED) {
  // The root's repetition is nullopt and its child count is 3, the number of leaves that follow it
  // in this flattened list.
  std::vector<SchemaElement> schema = {group("schema", 3, std::nullopt), leaf("a", Type::INT32, FR::OPTIONAL),
                                       leaf("s", Type::BYTE_ARRAY, FR::REQUIRED, ConvertedType::UTF8),
                                       leaf("d", Type::BYTE_ARRAY, FR::OPTIONAL, ConvertedType::UTF8)};
  Chunk a{{"a"}, Type::INT32, codec, {}};
  // The page announces three entries but stores two values, because a null has a definition level
  // of 0 and no value: levels 1 0 1 with 7 and -8 read as 7, null, -8.
  a.pages.push_back(data_page(3, Encoding::PLAIN, concat({levels({1, 0, 1}, 1), plain_i32({7, -8})}), codec));
  a.pages.push_back(data_page(2, Encoding::PLAIN, concat({levels({1, 1}, 1), plain_i32({9, 10})}), codec));
  Chunk s{{"s"}, Type::BYTE_ARRAY, codec, {}};
  s.pages.push_back(data_page(5, Encoding::PLAIN, plain_strings({"x", "", "æø", "y\"z", "w"}), codec));
  Chunk d{{"d"}, Type::BYTE_ARRAY, codec, {}};
  // The dictionary page has to come before the data page whose indices point into it.
  d.pages.push_back(dictionary_page(3, plain_strings({"k", "l", "m"}), codec));
  // Indices exist only for the non-null rows and are two bits wide, enough for entries 0 to 2.
  // Levels 1 1 0 1 1 with indices 2 0 2 1 therefore read as m, k, null, m, l.
  d.pages.push_back(
      data_page(5, Encoding::RLE_DICTIONARY, concat({levels({1, 1, 0, 1, 1}, 1), indices({2, 0, 2, 1}, 2)}), codec));
  // All three chunks must cover the same five rows, however many pages each one uses.
  return build_file(schema, {{5, {a, s, d}}});
}

// Column a changes page after row 3 while s and d hold all five rows in one page. With a batch
// size of 2 the second batch takes rows 3 and 4, so it joins values from both pages of a and must
// still line up with the other columns.
TEST(Reader, FlatColumnsAcrossPagesBatchesAndCodecs) {
  const std::vector<std::string> expected = {R"([7,"x","m"])", R"([null,"","k"])", R"([-8,"æø",null])",
                                             R"([9,"y\"z","m"])", R"([10,"w","l"])"};
  for (auto codec : {CompressionCodec::UNCOMPRESSED, CompressionCodec::SNAPPY, CompressionCodec::ZSTD,
                     CompressionCodec::GZIP}) {
    for (int64_t batch : {1, 2, 1024}) {
      std::vector<int64_t> sizes;
      auto rows = read_rows(flat_file(codec), batch, &sizes);
      ASSERT_TRUE(rows) << rows.error().chain_text();
      EXPECT_EQ(*rows, expected) << to_string(codec) << " batch " << batch;
      // The batch size is an upper limit, so a shorter batch is accepted; the comparison of rows
      // above shows that none is lost.
      for (int64_t s : sizes) EXPECT_LE(s, batch);
    }
  }
}

// Without a stored Arrow schema the types follow from the file's own: UTF8 byte arrays become
// utf8, and only OPTIONAL columns are nullable.
TEST(Reader, ArrowTypesOfFlatColumns) {
  auto reader = FileReader::open_buffer(flat_file(), "t.parquet");
  ASSERT_TRUE(reader);
  EXPECT_EQ((*reader)->schema()->to_string(), columnar::schema({{"a", columnar::int32(), true},
                                                                {"s", columnar::utf8(), false},
                                                                {"d", columnar::utf8(), true}})
                                                  ->to_string());
}

TEST(Reader, ProjectionKeepsFileOrderAndRestarts) {
  auto reader = FileReader::open_buffer(flat_file(), "t.parquet");
  ASSERT_TRUE(reader);
  FileReader& r = **reader;
  ASSERT_TRUE(r.next_batch());  // consumes rows; the projection starts over
  // The request is out of order and repeats column 2. The output still has two fields, a before d,
  // so the selection acts as a set applied in file order.
  const int wanted[] = {2, 0, 2};
  ASSERT_TRUE(r.select_columns(wanted));
  ASSERT_EQ(r.output_schema()->num_fields(), 2);
  EXPECT_EQ(r.output_schema()->field(0).name, "a");
  EXPECT_EQ(r.output_schema()->field(1).name, "d");
  auto all = r.read_all();
  ASSERT_TRUE(all);
  // Five rows in one batch show both that reading began again at the first row and that the
  // default batch size holds the whole file.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].num_rows(), 5);
  EXPECT_EQ((*all)[0].num_columns(), 2);
  // The file has columns 0 to 2, so 3 is the first index past the end.
  const int bad[] = {3};
  EXPECT_FALSE(r.select_columns(bad));
}

// optional group l (LIST) { repeated group list { optional int32 element } }
// with rows [1,null], null, [], [2], [3,4,5]; the last row starts in the
// first page and ends in the second.
std::vector<uint8_t> list_file() {
  std::vector<SchemaElement> schema = {group("schema", 1, std::nullopt), group("l", 1, FR::OPTIONAL, ConvertedType::LIST),
                                       group("list", 1, FR::REPEATED), leaf("element", Type::INT32, FR::OPTIONAL)};
  Chunk c{{"l", "list", "element"}, Type::INT32, CompressionCodec::UNCOMPRESSED, {}};
  // The definition level tells the cases apart: 0 is a null list, 1 an empty list, 2 a null
  // element and 3 a stored value. A repetition level of 0 starts a row and 1 continues it. The
  // first two entries, (0,3) and (1,2), give [1,null], and only the four entries at level 3 take a
  // value from 1, 2, 3, 4.
  c.pages.push_back(data_page(
      7, Encoding::PLAIN,
      concat({levels({0, 1, 0, 0, 0, 0, 1}, 1), levels({3, 2, 0, 1, 3, 3, 3}, 2), plain_i32({1, 2, 3, 4})})));
  // This page opens with repetition level 1, which is valid because the row begun by 3 and 4 is
  // still open at the end of the first page; the 5 joins that row.
  c.pages.push_back(data_page(1, Encoding::PLAIN, concat({levels({1}, 1), levels({3}, 2), plain_i32({5})})));
  // The row count is 5 although the pages hold eight entries, since only entries with repetition
  // level 0 count as rows.
  return build_file(schema, {{5, {c}}});
}

// The end of a page doesn't end a row, so the reader must look into the second page before it can
// finish the last row. A batch size of 4 leaves that row to a batch of its own, and 1024 reads it
// together with the others.
TEST(Reader, ListRowsSpanningPages) {
  const std::vector<std::string> expected = {"[[1,null]]", "[null]", "[[]]", "[[2]]", "[[3,4,5]]"};
  for (int64_t batch : {1, 2, 4, 1024}) {
    auto rows = read_rows(list_file(), batch);
    ASSERT_TRUE(rows) << rows.error().chain_text();
    EXPECT_EQ(*rows, expected) << "batch " << batch;
  }
}

TEST(Reader, LegacyListForms) {
  struct Case {
    const char* name;
    std::vector<SchemaElement> schema;
    std::vector<std::string> path;
    // Both hold one number per entry, nulls and empty lists included, so they must have equal
    // length.
    std::vector<int16_t> rep, def;
    // Only the entries at the column's highest definition level have a value here.
    std::vector<int32_t> values;
    // Must equal the number of zeros in rep, as each zero starts a row.
    int64_t rows;
    std::vector<std::string> expected;
  };
  // In the first case the highest definition level is 2, so levels 2 2 0 1 read as the values 1
  // and 2, a null list and an empty list. In the last case x is optional inside the repeated
  // group, so level 1 means a struct that is present with a null x.
  const Case cases[] = {
      // Two-level: the repeated field is the element, required.
      {"two-level list",
       {group("schema", 1, std::nullopt), group("l", 1, FR::OPTIONAL, ConvertedType::LIST),
        leaf("item", Type::INT32, FR::REPEATED)},
       {"l", "item"},
       {0, 1, 0, 0},
       {2, 2, 0, 1},
       {1, 2},
       3,
       {"[[1,2]]", "[null]", "[[]]"}},
      // A repeated field outside any LIST: a list that is never null.
      {"unannotated repeated",
       {group("schema", 1, std::nullopt), leaf("r", Type::INT32, FR::REPEATED)},
       {"r"},
       {0, 1, 0},
       {1, 1, 0},
       {4, 5},
       2,
       {"[[4,5]]", "[[]]"}},
      // Element named "array": the repeated group itself is the element.
      {"array element",
       {group("schema", 1, std::nullopt), group("l", 1, FR::REQUIRED, ConvertedType::LIST),
        group("array", 1, FR::REPEATED), leaf("x", Type::INT32, FR::OPTIONAL)},
       {"l", "array", "x"},
       {0, 1},
       {2, 1},
       {6},
       1,
       {R"([[{"x":6},{"x":null}]])"}},
  };
  for (const auto& c : cases) {
    int16_t max_rep = *std::max_element(c.rep.begin(), c.rep.end());
    int16_t max_def = 0;
    // Every element that isn't REQUIRED adds one definition level, and the root, having no
    // repetition, adds none. This holds because each schema here is a single path down to one
    // leaf. The two-level list gives 1 for l and 1 for item, so 2.
    for (const auto& e : c.schema) max_def += e.repetition_type && *e.repetition_type != FR::REQUIRED;
    // The bit width must match what the reader derives from the schema: one bit for a maximum of
    // 1, two bits for a maximum of 2. With another width the same bytes would decode to other
    // levels.
    std::vector<uint8_t> payload = levels(c.rep, max_rep > 1 ? 2 : 1);
    auto d = levels(c.def, max_def > 1 ? 2 : 1);
    // A data page of the first version stores repetition levels, then definition levels, then
    // values, and the reader finds each part only by that order.
    payload = concat({payload, d, plain_i32(c.values)});
    Chunk ch{c.path, Type::INT32, CompressionCodec::UNCOMPRESSED,
             {data_page(static_cast<int32_t>(c.rep.size()), Encoding::PLAIN, payload)}};
    auto rows = read_rows(build_file(c.schema, {{c.rows, {ch}}}));
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().chain_text();
    EXPECT_EQ(*rows, c.expected) << c.name;
  }
}

// The legacy BIT_PACKED level encoding packs from the most significant bit.
TEST(Reader, BitPackedLevels) {
  struct Case {
    const char* name;
    std::vector<SchemaElement> schema;
    std::vector<std::string> path;
    uint8_t packed;  // the levels, MSB first
    std::vector<std::string> expected;
  };
  // 0xa0 is 1010 0000 in binary, so its first three bits are the levels 1 0 1. 0x86 is 10 00 01
  // 10, which in pairs gives 2 0 1 2. Both cases have two entries at the highest level, which fits
  // the two values 5 and 6 written below.
  const Case cases[] = {
      {"width 1: 1 0 1", {group("schema", 1, std::nullopt), leaf("c", Type::INT32, FR::OPTIONAL)}, {"c"}, 0xa0,
       {"[5]", "[null]", "[6]"}},
      {"width 2: 2 0 1 2",
       {group("schema", 1, std::nullopt), group("g", 1, FR::OPTIONAL), leaf("x", Type::INT32, FR::OPTIONAL)},
       {"g", "x"},
       0x86,
       {R"([{"x":5}])", "[null]", R"([{"x":null}])", R"([{"x":6}])"}},
  };
  for (const auto& c : cases) {
    auto n = static_cast<int32_t>(c.expected.size());
    // BIT_PACKED levels have no length prefix, unlike the RLE form, so the packed byte is put
    // directly before the values. The reader works out its size from the entry count and width: 3
    // x 1 bits and 4 x 2 bits both take one byte.
    Page page = data_page(n, Encoding::PLAIN, concat({{c.packed}, plain_i32({5, 6})}));
    // The encoding is stated in the page header, so it has to be changed there for the bare byte
    // to be read as packed levels.
    page.header.data_page_header->definition_level_encoding = Encoding::BIT_PACKED;
    Chunk ch{c.path, Type::INT32, CompressionCodec::UNCOMPRESSED, {page}};
    auto rows = read_rows(build_file(c.schema, {{n, {ch}}}));
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().chain_text();
    EXPECT_EQ(*rows, c.expected) << c.name;
  }
}

// One flat optional int32 column "c" whose single data page carries
// `payload`, or a whole custom page list.
std::vector<uint8_t> int_file(std::vector<Page> pages, int64_t rows,
                              FR repetition = FR::OPTIONAL, CompressionCodec codec = CompressionCodec::UNCOMPRESSED) {
  std::vector<SchemaElement> schema = {group("schema", 1, std::nullopt), leaf("c", Type::INT32, repetition)};
  // The row count is passed apart from the pages, which lets a test make the two disagree.
  return build_file(schema, {{rows, {Chunk{{"c"}, Type::INT32, codec, std::move(pages)}}}});
}

TEST(Reader, CorruptColumnDataIsAnErrorNamingFileAndColumn) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  Page huge = data_page(3, Encoding::PLAIN, concat({levels({1, 1, 1}, 1), plain_i32({1, 2, 3})}),
                        CompressionCodec::SNAPPY);
  // The size is changed after the page is built, so the payload itself stays intact and the
  // declared size alone has to bring about the error.
  huge.header.uncompressed_page_size = 2'000'000'000;
  Page v2 = data_page(3, Encoding::PLAIN, plain_i32({1, 2, 3}));
  v2.header.type = PageType::DATA_PAGE_V2;
  DataPageHeaderV2 h2;
  h2.num_values = 3;
  h2.num_rows = 3;
  // Version 2 pages give the level lengths in the header. The payload is three int32 values, 12
  // bytes, so 100 bytes of levels can't fit in it.
  h2.definition_levels_byte_length = 100;
  v2.header.data_page_header_v2 = h2;
  // The handwritten levels start with a four-byte little-endian length, here 2. Of the two bytes
  // after it, 0x04 is the run header, whose low bit 0 means a repeated value and whose other bits
  // give the count, 4 >> 1 = 2; the last byte is the level repeated. The index 7 in the first case
  // fits its three-bit width, so only a check against the dictionary's size can refuse it.
  const Case cases[] = {
      {"dictionary index out of range",
       int_file({dictionary_page(3, plain_i32({10, 20, 30})),
                 data_page(3, Encoding::RLE_DICTIONARY, concat({levels({1, 1, 1}, 1), indices({0, 7, 1}, 3)}))},
                3),
       "dictionary index 7 out of range (dictionary has 3 values)"},
      {"dictionary page missing",
       int_file({data_page(1, Encoding::RLE_DICTIONARY, concat({levels({1}, 1), indices({0}, 1)}))}, 1),
       "column chunk has no dictionary page"},
      {"negative dictionary size", int_file({dictionary_page(-3, {})}, 1), "dictionary page announces -3 values"},
      {"definition level above the maximum",
       // An RLE run of two levels of value 3 (the column's maximum is 1).
       int_file({data_page(2, Encoding::PLAIN, concat({{2, 0, 0, 0, 0x04, 0x03}, plain_i32({1})}))}, 2),
       "definition level 3 exceeds the column's maximum 1"},
      // An RLE run of two levels where the page announces four.
      {"levels shorter than the page",
       int_file({data_page(4, Encoding::PLAIN, concat({{2, 0, 0, 0, 0x04, 0x01}, plain_i32({1, 2})}))}, 4),
       "definition levels end after"},
      {"values shorter than the levels",
       int_file({data_page(3, Encoding::PLAIN, concat({levels({1, 1, 1}, 1), plain_i32({1, 2})}))}, 3),
       "PLAIN data ends before the 3 values"},
      {"more values than rows",
       int_file({data_page(3, Encoding::PLAIN, concat({levels({1, 1, 1}, 1), plain_i32({1, 2, 3})}))}, 2),
       "more values than the row group's 2 rows"},
      {"fewer values than rows",
       int_file({data_page(1, Encoding::PLAIN, concat({levels({1}, 1), plain_i32({1})}))}, 3),
       "ends after 1 of the row group's 3 rows"},
      {"page size beyond what the codec can expand", int_file({huge}, 3, FR::OPTIONAL, CompressionCodec::SNAPPY),
       "declares 2000000000 uncompressed bytes"},
      {"encoding not for this type",
       int_file({data_page(1, Encoding::DELTA_LENGTH_BYTE_ARRAY, concat({levels({1}, 1), plain_i32({1})}))}, 1),
       "encoding DELTA_LENGTH_BYTE_ARRAY is not supported for INT32 columns"},
      {"level lengths beyond the page", int_file({v2}, 3), "do not fit the page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = read_rows(c.file);
    ASSERT_FALSE(rows) << c.name;
    // The printed report carries the place and, below it, the innermost reason.
    const std::string report = rows.error().report();
    // Every case must name the same place, whichever layer found the problem: levels, values,
    // dictionary or page header.
    EXPECT_NE(report.find("t.parquet: column 'c', row group 0"), std::string::npos) << report;
    EXPECT_NE(report.find(c.message), std::string::npos) << report;
  }
}

// Reasons found below the column's own context (the dictionary page, the
// schema mapping) reach the report under the file and column they concern.
TEST(Reader, ReportKeepsTheReasonBelowTheColumn) {
  SchemaElement wide = leaf("PNR", Type::FIXED_LEN_BYTE_ARRAY, FR::OPTIONAL, ConvertedType::DECIMAL);
  // One byte more than the 16 of a Decimal128. The precision of 38 is within what that type holds,
  // so the width is the only reason to refuse the column.
  wide.type_length = 17;
  wide.precision = 38;
  wide.scale = 0;
  std::vector<SchemaElement> decimal_schema = {group("schema", 1, std::nullopt), wide};
  std::vector<SchemaElement> text_schema = {group("schema", 1, std::nullopt),
                                            leaf("PNR", Type::BYTE_ARRAY, FR::OPTIONAL, ConvertedType::UTF8)};
  // The second dictionary entry claims 100 bytes where 0 are left.
  Chunk damaged{{"PNR"}, Type::BYTE_ARRAY, CompressionCodec::UNCOMPRESSED,
                {dictionary_page(2, concat({plain_strings({"k"}), {100, 0, 0, 0}})),
                 data_page(1, Encoding::RLE_DICTIONARY, concat({levels({1}, 1), indices({0}, 1)}))}};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> chain;  // outermost first
  };
  // The data page uses only entry 0, which is intact, yet the file must fail because the
  // dictionary is decoded as a whole. The decimal file has no rows and no pages, so its error
  // comes from the schema mapping, and its outermost link names the file without a row group.
  const Case cases[] = {
      {"damaged dictionary page",
       build_file(text_schema, {{1, {damaged}}}),
       {"t.parquet: column 'PNR', row group 0", "dictionary page",
        "PLAIN byte array of 100 bytes runs past the end of the page"}},
      {"decimal wider than 16 bytes",
       build_file(decimal_schema, {{0, {Chunk{{"PNR"}, Type::FIXED_LEN_BYTE_ARRAY, CompressionCodec::UNCOMPRESSED, {}}}}}),
       {"t.parquet", "column 'PNR'", "decimal column of 17 bytes does not fit Decimal128"}},
  };
  for (const auto& c : cases) {
    auto rows = read_rows(c.file);
    ASSERT_FALSE(rows) << c.name;
    // message() gives the outermost link and causes() the ones beneath it. Comparing the joined
    // list exactly means that a context lost, repeated or put in another order fails the test.
    std::vector<std::string> chain = {rows.error().message()};
    chain.insert(chain.end(), rows.error().causes().begin(), rows.error().causes().end());
    EXPECT_EQ(chain, c.chain) << c.name;
    EXPECT_NE(rows.error().report().find(c.chain.back()), std::string::npos) << c.name;
  }
}

// All of these must fail in open_buffer itself, before any batch is asked for, and the outermost
// message must name the file.
TEST(Reader, MalformedFilesAreRefusedAtOpen) {
  auto good = flat_file();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  auto cut = good;
  // Losing 20 bytes takes away the closing magic, so the file no longer ends as a Parquet file
  // does.
  cut.resize(cut.size() - 20);
  auto bad_magic = good;
  // Only the leading magic is changed; the footer and the closing magic stay valid, so the check
  // at the start has to find this.
  bad_magic[0] = 'X';
  auto long_footer = good;
  // The last eight bytes are the little-endian footer length and the magic. Setting the two low
  // bytes of the length to 0xff makes it at least 65535, more than this small file holds.
  long_footer[long_footer.size() - 8] = 0xff;
  long_footer[long_footer.size() - 7] = 0xff;
  const Case cases[] = {
      {"too short", {'P', 'A', 'R', '1'}, "not a Parquet file"},
      {"truncated", cut, "not a Parquet file"},
      {"magic", bad_magic, "magic bytes missing"},
      {"footer length", long_footer, "footer length"},
      {"encrypted footer", {'P', 'A', 'R', '1', 0, 0, 0, 0, 0, 0, 0, 0, 'P', 'A', 'R', 'E'}, "encrypted"},
  };
  for (const auto& c : cases) {
    auto r = FileReader::open_buffer(c.bytes, "t.parquet");
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().chain_text().find(c.message), std::string::npos) << c.name << ": " << r.error().chain_text();
    EXPECT_NE(r.error().message().find("t.parquet"), std::string::npos) << c.name;
  }
}

TEST(Reader, RepetitionLevelsMustStartAtARow) {
  auto file = list_file();
  // Rebuild the first page with a leading repetition level of 1.
  std::vector<SchemaElement> schema = {group("schema", 1, std::nullopt), group("l", 1, FR::OPTIONAL, ConvertedType::LIST),
                                       group("list", 1, FR::REPEATED), leaf("element", Type::INT32, FR::OPTIONAL)};
  Chunk c{{"l", "list", "element"}, Type::INT32, CompressionCodec::UNCOMPRESSED, {}};
  // The same level 1 that may open a later page is an error in the first page of a chunk, where
  // there is no row to continue. The one zero matches the announced row count of 1, so the counts
  // give no other reason to fail.
  c.pages.push_back(data_page(2, Encoding::PLAIN, concat({levels({1, 0}, 1), levels({3, 3}, 2), plain_i32({1, 2})})));
  auto rows = read_rows(build_file(schema, {{1, {c}}}));
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().chain_text().find("repetition levels start with 1"), std::string::npos);
}

// A stored Arrow schema changes the type a column arrives as, converting
// values where the units differ; a type the values cannot be read as is
// ignored.
TEST(Reader, StoredArrowTypesConvertValues) {
  namespace col = columnar;
  auto ts = [](TimeUnit::Kind unit, bool utc) {
    LogicalType lt;
    lt.kind = LogicalType::TIMESTAMP;
    lt.unit.kind = unit;
    lt.is_adjusted_to_utc = utc;
    return lt;
  };
  SchemaElement date = leaf("date", Type::INT32, FR::REQUIRED, ConvertedType::DATE);
  SchemaElement micros = leaf("micros", Type::INT64, FR::REQUIRED);
  micros.logical_type = ts(TimeUnit::MICROS, true);
  SchemaElement millis = leaf("millis", Type::INT64, FR::REQUIRED);
  millis.logical_type = ts(TimeUnit::MILLIS, false);
  SchemaElement plain = leaf("plain", Type::INT32, FR::REQUIRED);
  std::vector<SchemaElement> schema = {group("schema", 4, std::nullopt), date, micros, millis, plain};
  // PLAIN INT64 data is eight little-endian bytes per value, so on a little-endian host the
  // vector's memory can be copied as it is.
  auto i64 = [](std::vector<int64_t> v) {
    std::vector<uint8_t> out(v.size() * 8);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  RowGroupSpec rg{2,
                  {Chunk{{"date"}, Type::INT32, CompressionCodec::UNCOMPRESSED,
                         {data_page(2, Encoding::PLAIN, plain_i32({1, -1}))}},
                   Chunk{{"micros"}, Type::INT64, CompressionCodec::UNCOMPRESSED,
                         {data_page(2, Encoding::PLAIN, i64({5, -7}))}},
                   Chunk{{"millis"}, Type::INT64, CompressionCodec::UNCOMPRESSED,
                         {data_page(2, Encoding::PLAIN, i64({2000, -1000}))}},
                   Chunk{{"plain"}, Type::INT32, CompressionCodec::UNCOMPRESSED,
                         {data_page(2, Encoding::PLAIN, plain_i32({3, 4}))}}}};
  // The first three types differ from the file's in unit: days to milliseconds, microseconds to
  // nanoseconds, milliseconds to seconds. Int32 values can't be read as utf8, so the fourth entry
  // is the one to be ignored.
  auto stored = col::schema({{"date", col::date64(), false},
                             {"micros", col::timestamp(col::TimeUnit::Nanosecond, "Europe/Copenhagen"), false},
                             {"millis", col::timestamp(col::TimeUnit::Second), false},
                             {"plain", col::utf8(), false}});
  auto file = build_file(schema, {rg}, {{"ARROW:schema", col::arrow_schema_metadata_value(*stored)}});
  auto reader = FileReader::open_buffer(file, "t.parquet");
  ASSERT_TRUE(reader) << reader.error().chain_text();
  const auto& s = *(*reader)->schema();
  EXPECT_EQ(s.field(0).type->to_string(), "Date64");
  EXPECT_EQ(s.field(1).type->to_string(), col::timestamp(col::TimeUnit::Nanosecond, "Europe/Copenhagen")->to_string());
  EXPECT_EQ(s.field(2).type->to_string(), col::timestamp(col::TimeUnit::Second)->to_string());
  EXPECT_EQ(s.field(3).type->to_string(), "Int32");
  auto batch = (*reader)->next_batch();
  // The result can fail in two ways, as an error or as an empty optional at the end of the file,
  // and the message tells them apart.
  ASSERT_TRUE(batch && *batch) << (batch ? "no batch" : batch.error().chain_text());
  // Date64 and timestamps both keep 64-bit integers, so one array type can show the raw values of
  // the first three columns.
  auto values = [&](int c) {
    col::Int64Array a((*batch)->column(c));
    return std::vector<int64_t>(a.values().begin(), a.values().end());
  };
  // Days 1 and -1 become 1 x 86400000 and -1 x 86400000 milliseconds; the negative values check
  // that the sign survives each conversion.
  EXPECT_EQ(values(0), (std::vector<int64_t>{86400000, -86400000}));
  EXPECT_EQ(values(1), (std::vector<int64_t>{5000, -7000}));
  EXPECT_EQ(values(2), (std::vector<int64_t>{2, -1}));
}

// Types a writer keeps in another form in the file come back from the stored
// Arrow schema: UInt32 kept as INT64, Time32(second) kept as milliseconds, a
// FixedSizeList kept as a LIST (null lists gain null elements).
TEST(Reader, StoredArrowTypesRestoreUInt32Time32SecondsAndFixedSizeList) {
  namespace col = columnar;
  SchemaElement time = leaf("t", Type::INT32, FR::OPTIONAL, ConvertedType::TIME_MILLIS);
  std::vector<SchemaElement> schema = {group("schema", 3, std::nullopt), leaf("u", Type::INT64, FR::REQUIRED), time,
                                       group("l", 1, FR::OPTIONAL, ConvertedType::LIST),
                                       group("list", 1, FR::REPEATED), leaf("element", Type::INT32, FR::OPTIONAL)};
  auto i64 = [](std::vector<int64_t> v) {
    std::vector<uint8_t> out(v.size() * 8);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  // Builds three rows, with `big` as the last value of u. The level vectors must hold exactly
  // three repetition zeros to agree with the other two columns.
  auto file = [&](int64_t big, std::vector<int16_t> rep, std::vector<int16_t> def, std::vector<int32_t> elements) {
    int32_t entries = static_cast<int32_t>(rep.size());
    RowGroupSpec rg{3,
                    {Chunk{{"u"}, Type::INT64, CompressionCodec::UNCOMPRESSED,
                           {data_page(3, Encoding::PLAIN, i64({0, 7, big}))}},
                     Chunk{{"t"}, Type::INT32, CompressionCodec::UNCOMPRESSED,
                           {data_page(3, Encoding::PLAIN, concat({levels({1, 0, 1}, 1), plain_i32({3000, 86399999})}))}},
                     Chunk{{"l", "list", "element"}, Type::INT32, CompressionCodec::UNCOMPRESSED,
                           {data_page(entries, Encoding::PLAIN,
                                      concat({levels(rep, 1), levels(def, 2), plain_i32(elements)}))}}}};
    auto stored = col::schema({{"u", col::uint32(), false},
                               {"t", col::time32(col::TimeUnit::Second)},
                               {"l", col::fixed_size_list(col::Field("item", col::int32()), 2)}});
    return build_file(schema, {rg}, {{"ARROW:schema", col::arrow_schema_metadata_value(*stored)}});
  };
  // Rows: [1,2], null, [3,null].
  auto good = file(4294967295, {0, 1, 0, 0, 1}, {3, 3, 0, 3, 2}, {1, 2, 3});
  auto reader = FileReader::open_buffer(good, "t.parquet");
  ASSERT_TRUE(reader) << reader.error().chain_text();
  const auto& s = *(*reader)->schema();
  EXPECT_EQ(s.field(0).type->to_string(), "UInt32");
  EXPECT_EQ(s.field(1).type->to_string(), col::time32(col::TimeUnit::Second)->to_string());
  EXPECT_EQ(s.field(2).type->id(), col::TypeId::FixedSizeList);
  auto batch = (*reader)->next_batch();
  ASSERT_TRUE(batch && *batch) << (batch ? "no batch" : batch.error().chain_text());
  col::UInt32Array u((*batch)->column(0));
  EXPECT_EQ(std::vector<uint32_t>(u.values().begin(), u.values().end()), (std::vector<uint32_t>{0, 7, 4294967295u}));
  col::Int32Array t((*batch)->column(1));
  EXPECT_TRUE(t.is_null(1));
  EXPECT_EQ(t.value(0), 3);
  // 86399999 milliseconds is the last millisecond of a day; whole seconds drop the remainder,
  // leaving 86399.
  EXPECT_EQ(t.value(2), 86399);
  ASSERT_TRUE(col::validate(*(*batch)->column(2)));
  col::FixedSizeListArray l((*batch)->column(2));
  EXPECT_TRUE(l.is_valid(0));
  EXPECT_TRUE(l.is_null(1));
  col::Int32Array items(l.values());
  // A fixed-size list has no offsets, so the null row must still fill its two places: 3 rows x 2 =
  // 6 elements. Without them the 3 of the last row would be found at the wrong position.
  ASSERT_EQ(items.length(), 6);
  std::vector<std::string> seen;
  for (int64_t i = 0; i < 6; ++i) seen.push_back(items.is_valid(i) ? std::to_string(items.value(i)) : "null");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "null", "null", "3", "null"}));
  auto rows = read_rows(good);
  ASSERT_TRUE(rows) << rows.error().chain_text();
  // Rendered as rows, the null list is a plain null, and its filler elements don't show.
  EXPECT_EQ(*rows, (std::vector<std::string>{"[0,3,[1,2]]", "[7,null,null]", "[4294967295,86399,[3,null]]"}));

  struct Bad {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  // 4294967296 is one above the largest UInt32. The other two files pass 1 for that column, so the
  // length of the first list, three elements or one where the type demands two, is what must fail.
  const Bad bad[] = {
      {"UInt32 beyond its range", file(4294967296, {0, 1, 0, 0, 1}, {3, 3, 0, 3, 2}, {1, 2, 3}),
       "value 4294967296 out of range for UInt32"},
      {"a list longer than the fixed size", file(1, {0, 1, 1, 0, 0, 1}, {3, 3, 3, 0, 3, 2}, {1, 2, 9, 3}),
       "a list of 3 elements"},
      {"a list shorter than the fixed size", file(1, {0, 0, 0, 1}, {3, 0, 3, 2}, {1, 3}), "a list of 1 elements"},
  };
  for (const auto& c : bad) {
    auto r = read_rows(c.file);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().chain_text().find(c.message), std::string::npos) << c.name << ": " << r.error().chain_text();
    EXPECT_NE(r.error().chain_text().find("t.parquet"), std::string::npos) << c.name;
  }
}

// INT96 timestamps arrive in microseconds unless a stored Arrow type names
// another unit: the years 1 to 9999 fit, and instants before 1970 round down.
// A value the unit cannot hold fails, naming file, row group and column.
TEST(Reader, Int96TimestampsInTheirUnit) {
  namespace col = columnar;
  struct Int96 {
    int64_t nanos_of_day;
    int32_t julian_day;
  };
  constexpr int32_t kEpoch = 2440588;  // Julian day of 1970-01-01
  // The third and fourth values lie before 1970. The last is 500 nanoseconds before the epoch,
  // which rounds down to -1 in microseconds and in milliseconds alike, where cutting towards zero
  // would give 0.
  const std::vector<Int96> spread = {
      {1000000000, kEpoch + 1},       // 1970-01-02 00:00:01
      {0, kEpoch + 2932896},          // 9999-12-31
      {0, kEpoch - 719162},           // 0001-01-01
      {86399999999500, kEpoch - 1},   // half a microsecond before 1970
  };
  // A signed 64-bit count of nanoseconds from 1970 ends in the year 2262, so only instants near
  // the epoch can be used for the nanosecond case that succeeds.
  const std::vector<Int96> near = {{1000000000, kEpoch + 1}, {5, kEpoch}};
  struct Case {
    const char* name;
    std::vector<Int96> values;
    col::TypePtr stored;  // null: no stored Arrow schema
    col::TypePtr type;
    std::vector<int64_t> expected;
    const char* error;  // set when the read must fail
  };
  const Case cases[] = {
      {"no stored type", spread, nullptr, col::timestamp(col::TimeUnit::Microsecond),
       {86401000000, 253402214400000000, -62135596800000000, -1}, nullptr},
      {"stored microseconds keep their zone", spread, col::timestamp(col::TimeUnit::Microsecond, "UTC"),
       col::timestamp(col::TimeUnit::Microsecond, "UTC"), {86401000000, 253402214400000000, -62135596800000000, -1},
       nullptr},
      {"stored milliseconds", spread, col::timestamp(col::TimeUnit::Millisecond),
       col::timestamp(col::TimeUnit::Millisecond), {86401000, 253402214400000, -62135596800000, -1}, nullptr},
      {"stored nanoseconds within their range", near, col::timestamp(col::TimeUnit::Nanosecond),
       col::timestamp(col::TimeUnit::Nanosecond), {86401000000000, 5}, nullptr},
      {"stored nanoseconds beyond 2262", spread, col::timestamp(col::TimeUnit::Nanosecond), nullptr, {},
       "an INT96 timestamp lies outside the range of Timestamp(Nanosecond"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    for (const auto& v : c.values) {
      uint8_t raw[12];
      // The fields are copied one by one because an INT96 is 12 bytes in the file, while the
      // struct may carry padding at its end.
      std::memcpy(raw, &v.nanos_of_day, 8);
      std::memcpy(raw + 8, &v.julian_day, 4);
      bytes.insert(bytes.end(), raw, raw + 12);
    }
    auto n = static_cast<int32_t>(c.values.size());
    std::vector<SchemaElement> schema = {group("schema", 1, std::nullopt), leaf("ts", Type::INT96, FR::REQUIRED)};
    RowGroupSpec rg{n, {Chunk{{"ts"}, Type::INT96, CompressionCodec::UNCOMPRESSED,
                              {data_page(n, Encoding::PLAIN, bytes)}}}};
    std::vector<KeyValue> kv;
    // The key is written only when the case stores a type, so the first case takes the reader's
    // default of microseconds.
    if (c.stored) kv.push_back({"ARROW:schema", col::arrow_schema_metadata_value(*col::schema({{"ts", c.stored, false}}))});
    auto reader = FileReader::open_buffer(build_file(schema, {rg}, kv), "t.parquet");
    ASSERT_TRUE(reader) << reader.error().chain_text();
    // Opening succeeds even for the case that must fail: the range depends on the values, which
    // are converted only when a batch is read.
    auto batch = (*reader)->next_batch();
    if (c.error) {
      ASSERT_FALSE(batch);
      const std::string report = batch.error().report();
      EXPECT_NE(report.find("t.parquet: row group 0"), std::string::npos) << report;
      EXPECT_NE(report.find(std::string("column 'ts': ") + c.error), std::string::npos) << report;
      // The failing case has a null `type` and no expected values, so it must not reach the checks
      // below.
      continue;
    }
    ASSERT_TRUE(batch && *batch) << (batch ? "no batch" : batch.error().chain_text());
    EXPECT_EQ((*reader)->schema()->field(0).type->to_string(), c.type->to_string());
    col::Int64Array ts((*batch)->column(0));
    EXPECT_EQ(std::vector<int64_t>(ts.values().begin(), ts.values().end()), c.expected);
  }
}

// Every single-byte corruption of small valid files must give rows or an
// error, never a crash (the sanitizer build watches this).
TEST(Reader, CorruptedBytesNeverCrash) {
  // The three files together cover plain, dictionary-encoded, compressed and nested data, and are
  // small enough to try each byte in turn.
  for (const auto& file : {flat_file(), flat_file(CompressionCodec::SNAPPY), list_file()}) {
    for (size_t i = 0; i < file.size(); ++i) {
      // XOR with a nonzero mask always changes the byte: 0xff flips every bit, 0x01 the lowest and
      // 0x80 the highest, which turns small lengths and counts into very large or negative ones.
      for (uint8_t x : {uint8_t{0xff}, uint8_t{0x01}, uint8_t{0x80}}) {
        auto bytes = file;
        bytes[i] ^= x;
        auto rows = read_rows(bytes, 2);
        // Success is accepted without comparing rows, since a changed value byte can give a valid
        // file with other contents. An error has to name the file in its outermost message.
        if (!rows) {
          EXPECT_NE(rows.error().message().find("t.parquet"), std::string::npos);
        }
      }
    }
  }
}

}  // namespace
}  // namespace plenrow::parquet
