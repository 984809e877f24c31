#include "io/record_stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include "log/log.h"
#include "support/register_fixture.h"
#include "registers/lpr_diag.h"
#include "support/capture.h"

namespace plenrow::io {
namespace {

using plenrow::testing::Cells;
using plenrow::testing::diag_table;
using plenrow::testing::has_line_containing;
using plenrow::testing::ScratchDir;
using plenrow::testing::StderrCapture;
using plenrow::testing::Table;
using plenrow::testing::write_parquet;
using registers::LprDiagRecord;
namespace fs = std::filesystem;

struct Streamed {
  Result<std::uint64_t> count;
  std::vector<std::string> recnums;
  std::vector<std::string> log;
};

Streamed stream(const fs::path& dir, StreamOptions options) {
  Streamed out;
  StderrCapture capture;
  out.count = stream_directory_records<LprDiagRecord>(
      dir,
      [&](std::span<LprDiagRecord> records) -> Status {
        for (const auto& r : records) out.recnums.push_back(r.RECNUM ? r.RECNUM.str() : "-");
        return {};
      },
      options);
  out.log = capture.lines();
  return out;
}

Streamed stream(const fs::path& dir, std::size_t window) { return stream(dir, StreamOptions{.window = window}); }

std::vector<std::string> chain(const Error& error) {
  std::vector<std::string> out{error.message()};
  out.insert(out.end(), error.causes().begin(), error.causes().end());
  return out;
}

TEST(RecordStreamTest, FilesInNameOrderWhateverTheWindow) {
  ScratchDir dir;
  write_parquet(dir.path() / "2001.parquet", diag_table({{"c", "X"}, {"d", "X"}}));
  write_parquet(dir.path() / "2000.parquet", diag_table({{"a", "X"}, {"b", "X"}}));
  write_parquet(dir.path() / "2002.parquet", diag_table({{"e", "X"}}));
  std::ofstream(dir.path() / "notes.txt") << "not a register file";
  for (std::size_t window : {1u, 2u, 8u, 0u}) {
    Streamed s = stream(dir.path(), window);
    ASSERT_TRUE(s.count) << s.count.error().report();
    EXPECT_EQ(*s.count, 5u);
    EXPECT_EQ(s.recnums, (std::vector<std::string>{"a", "b", "c", "d", "e"})) << window;
  }
}

TEST(RecordStreamTest, LogsTheNumberOfFilesAtDebug) {
  ScratchDir dir;
  write_parquet(dir.path() / "2000.parquet", diag_table({{"a", "X"}}));
  write_parquet(dir.path() / "2001.parquet", diag_table({{"b", "X"}}));
  log::install(log::Level::Debug);
  Streamed s = stream(dir.path(), 2);
  log::install(log::Level::Info);
  ASSERT_TRUE(s.count);
  EXPECT_TRUE(has_line_containing(s.log, "DEBUG plenrow::io::reader] Found 2 parquet files in " + dir.str()));
}

TEST(RecordStreamTest, MissingOrEmptyDirectory) {
  ScratchDir dir;
  Streamed missing = stream(dir.path() / "absent", 2);
  ASSERT_FALSE(missing.count);
  EXPECT_NE(missing.count.error().message().find("Directory not found"), std::string::npos);

  Streamed empty = stream(dir.path(), 2);
  ASSERT_TRUE(empty.count);
  EXPECT_EQ(*empty.count, 0u);
  EXPECT_TRUE(empty.recnums.empty());
  EXPECT_TRUE(has_line_containing(empty.log,
                                  "WARN  plenrow::io::reader] No parquet files found in directory: " + dir.str()));
}

// The errors are those of a whole-directory read followed by one conversion:
// a file that cannot be read wins over records of an earlier file that cannot
// be made, and both name the file.
TEST(RecordStreamTest, ErrorsNameTheFileWithTheDirectoryReadsPrecedence) {
  const Table wrong_type = Table().int32("RECNUM", {1}).text("C_DIAG", {"X"});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<Table>>> files;  // no table: not a Parquet file
    StreamOptions options;
    std::vector<std::string> chain;  // {file} stands for the directory
    std::vector<std::string> consumed;
  };
  const std::string not_parquet = "{dir}/2001.parquet: not a Parquet file (magic bytes missing)";
  const std::vector<Case> cases = {
      {"a file that is no Parquet file",
       {{"2000", diag_table({{"a", "X"}})}, {"2001", std::nullopt}},
       {.window = 1},
       {"Error processing file {dir}/2001.parquet", "Failed to read parquet file: {dir}/2001.parquet",
        "Failed to read parquet file: {dir}/2001.parquet", not_parquet},
       {}},
      {"records of the second file cannot be made",
       {{"2000", diag_table({{"a", "X"}})}, {"2001", wrong_type}},
       {.window = 2},
       {"Failed to deserialize records from {dir}/2001.parquet", "Failed to deserialize record batch 0"},
       {"a"}},
      {"the caller names the records",
       {{"2000", wrong_type}},
       {.what = "LPR diagnosis"},
       {"Failed to deserialize LPR diagnosis records", "Failed to deserialize records from {dir}/2000.parquet",
        "Failed to deserialize record batch 0"},
       {}},
      {"a broken later file wins over records that cannot be made",
       {{"2000", wrong_type}, {"2001", std::nullopt}},
       {.window = 1, .what = "LPR diagnosis"},
       {"Error processing file {dir}/2001.parquet", "Failed to read parquet file: {dir}/2001.parquet"},
       {}},
      {"read failures under the directory when asked",
       {{"2000", wrong_type}, {"2001", std::nullopt}},
       {.what = "LPR diagnosis", .name_directory_on_read_failure = true},
       {"Failed to load LPR diagnosis records from {dir}", "Error processing file {dir}/2001.parquet"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto& [name, table] : c.files) {
      const fs::path path = dir.path() / (name + ".parquet");
      if (table) write_parquet(path, *table);
      else std::ofstream(path) << "this is no parquet file";
    }
    Streamed s = stream(dir.path(), c.options);
    ASSERT_FALSE(s.count);
    std::vector<std::string> expected;
    for (std::string line : c.chain) {
      for (auto at = line.find("{dir}"); at != std::string::npos; at = line.find("{dir}"))
        line.replace(at, 5, dir.str());
      expected.push_back(line);
    }
    std::vector<std::string> got = chain(s.count.error());
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, expected) << s.count.error().report();
    EXPECT_EQ(s.recnums, c.consumed);
  }
}

// Asked to, the stream numbers a batch within the directory, as one
// conversion of every batch would, and names no file.
TEST(RecordStreamTest, NumbersBatchesAcrossFilesAsOneConversion) {
  ScratchDir dir;
  write_parquet(dir.path() / "2000.parquet", diag_table({{"a", "X"}}));
  write_parquet(dir.path() / "2001.parquet", diag_table({{"b", "X"}}));
  write_parquet(dir.path() / "2002.parquet", Table().int32("RECNUM", {1}).text("C_DIAG", {"X"}));
  for (std::size_t window : {1u, 3u}) {
    SCOPED_TRACE(window);
    Streamed s = stream(dir.path(), StreamOptions{.window = window, .what = "LPR diagnosis", .as_one_conversion = true});
    ASSERT_FALSE(s.count);
    std::vector<std::string> got = chain(s.count.error());
    got.resize(std::min<std::size_t>(got.size(), 3));
    EXPECT_EQ(got, (std::vector<std::string>{"Failed to deserialize LPR diagnosis records",
                                             "Failed to deserialize record batch 2",
                                             "Failed to deserialize record batch into structs"}));
    EXPECT_EQ(s.recnums, (std::vector<std::string>{"a", "b"}));
  }
}

// A file whose footer opens but whose pages cannot be read is named before a
// later file that cannot be opened at all, as a read of the whole directory
// names the first failing file.
TEST(RecordStreamTest, FirstUnreadableFileWinsOverALaterUnopenableOne) {
  ScratchDir dir;
  const fs::path spoilt = dir.path() / "2001.parquet";
  write_parquet(dir.path() / "2000.parquet", diag_table({{"a", "X"}}));
  write_parquet(spoilt, diag_table({{"b", "X"}, {"c", "Y"}}));
  {
    // Everything between the leading magic and the footer is overwritten.
    std::fstream file(spoilt, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(-8, std::ios::end);
    std::uint32_t footer = 0;
    file.read(reinterpret_cast<char*>(&footer), 4);
    const auto size = static_cast<std::streamoff>(fs::file_size(spoilt));
    file.seekp(4);
    const std::string junk(static_cast<std::size_t>(size - 8 - footer - 4), '\xFF');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  std::ofstream(dir.path() / "2002.parquet") << "this is no parquet file";
  for (std::size_t window : {1u, 2u}) {
    SCOPED_TRACE(window);
    Streamed s = stream(dir.path(), window);
    ASSERT_FALSE(s.count);
    const std::vector<std::string> got = chain(s.count.error());
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "Error processing file " + spoilt.string());
    EXPECT_EQ(got[1], "Failed to read parquet file: " + spoilt.string());
    EXPECT_TRUE(s.recnums.empty());
  }
}

TEST(RecordStreamTest, ConsumerErrorEndsTheReadUnchanged) {
  ScratchDir dir;
  write_parquet(dir.path() / "2000.parquet", diag_table({{"a", "X"}}));
  write_parquet(dir.path() / "2001.parquet", diag_table({{"b", "X"}}));
  int calls = 0;
  auto result = stream_directory_records<LprDiagRecord>(
      dir.path(),
      [&](std::span<LprDiagRecord>) -> Status {
        ++calls;
        return fail("stop here");
      },
      {.what = "LPR diagnosis", .name_directory_on_read_failure = true});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().report(), "Error: stop here\n");
  EXPECT_EQ(calls, 1);
}

// A file whose rows all lack a key column is named once, with its rows; the
// rows are still handed over.
TEST(RecordStreamTest, WarnsOncePerFileWithoutAKey) {
  const std::size_t many = 2500;  // more than one batch
  struct Case {
    const char* name;
    Table table;
    std::string warning;  // empty: none
  };
  const std::vector<Case> cases = {
      {"no key column", Table().text("C_DIAG", {"X", "Y"}), "Left out 2 rows of {file}: column RECNUM not found"},
      {"the second key missing", Table().text("RECNUM", {"a"}), "Left out 1 rows of {file}: column C_DIAG not found"},
      {"only nulls", Table().null_text("RECNUM", 3).text("C_DIAG", {"X", "Y", "Z"}),
       "Left out 3 rows of {file}: column RECNUM holds only nulls"},
      {"only nulls over several batches", Table().null_text("RECNUM", many).null_text("C_DIAG", many),
       "Left out 2500 rows of {file}: column RECNUM holds only nulls"},
      {"some nulls", Table().text("RECNUM", {"a", std::nullopt}).text("C_DIAG", {"X", "Y"}), ""},
      {"no rows", Table().text("C_DIAG", Cells<std::string>{}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path file = dir.path() / "2000.parquet";
    write_parquet(file, c.table);
    Streamed s = stream(dir.path(), StreamOptions{.keys = {"RECNUM", "C_DIAG"}});
    ASSERT_TRUE(s.count) << s.count.error().report();
    EXPECT_EQ(s.recnums.size(), *s.count);
    std::vector<std::string> warnings;
    for (const auto& line : s.log)
      if (line.starts_with("WARN")) warnings.push_back(line);
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    std::string expected = "WARN  plenrow::io::reader] " + c.warning;
    expected.replace(expected.find("{file}"), 6, file.string());
    EXPECT_EQ(warnings, std::vector<std::string>{expected});
  }
}

}  // namespace
}  // namespace plenrow::io
