/*
 * Exercises reading a directory of Parquet files as a stream of records that are handed to a
 * consumer in file-name order. The earlier tests go through stream(), which gathers the record
 * numbers the consumer saw, the final count or error, and the log lines, and chain() flattens an
 * error so that it can be compared as a list. The later ones call the layer below through
 * stream_made(), with conversion and consumer steps of their own that can be slow, fail or throw,
 * on a worker pool of a chosen size. Tests write their files into a fresh scratch directory, so
 * the names chosen there decide the expected order.
 */
#include "io/record_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <new>

#include <stdexcept>
#include <thread>

#include "base/worker_pool.h"
#include "log/log.h"
#include "support/register_fixture.h"
#include "registers/lpr_diag.h"
#include "support/capture.h"

namespace plenrow::io {
namespace {

using plenrow::testing::Cells;
using plenrow::testing::diag_table;
using plenrow::testing::DiagRow;
using plenrow::testing::has_line_containing;
using plenrow::testing::ScratchDir;
using plenrow::testing::StderrCapture;
using plenrow::testing::Table;
using plenrow::testing::write_parquet;
using registers::LprDiagRecord;
namespace fs = std::filesystem;

// recnums and log are filled also when count holds an error, so a test can see what was handed
// over before the read ended.
struct Streamed {
  Result<std::uint64_t> count;
  std::vector<std::string> recnums;
  std::vector<std::string> log;
};

Streamed stream(const fs::path& dir, const StreamOptions& options) {
  Streamed out;
  // The capture has to be in place before the read starts, and its lines are taken before it goes
  // out of scope on return.
  StderrCapture capture;
  out.count = stream_directory_records<LprDiagRecord>(
      dir,
      [&](std::span<LprDiagRecord> records) -> Status {
        // A record without a number still adds an entry, so the length of recnums equals the
        // number of records handed over.
        for (const auto& r : records) out.recnums.push_back(r.RECNUM ? r.RECNUM.str() : "-");
        return {};
      },
      options);
  out.log = capture.lines();
  return out;
}

Streamed stream(const fs::path& dir, std::size_t window) { return stream(dir, StreamOptions{.window = window}); }

// Puts the message first and then the causes from the outermost to the innermost, the order in
// which the tests list them.
std::vector<std::string> chain(const Error& error) {
  std::vector<std::string> out{error.message()};
  out.insert(out.end(), error.causes().begin(), error.causes().end());
  return out;
}

TEST(RecordStreamTest, FilesInNameOrderWhateverTheWindow) {
  ScratchDir dir;
  // Written out of name order, so that neither creation order nor chance gives the expected
  // result. The text file added below must be passed over without an error.
  write_parquet(dir.path() / "2001.parquet", diag_table({{"c", "X"}, {"d", "X"}}));
  write_parquet(dir.path() / "2000.parquet", diag_table({{"a", "X"}, {"b", "X"}}));
  write_parquet(dir.path() / "2002.parquet", diag_table({{"e", "X"}}));
  std::ofstream(dir.path() / "notes.txt") << "not a register file";
  // The windows cover one file at a time, fewer than the three files, more than there are, and
  // zero, which must still finish and give every record.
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
  // The level is set back before the first ASSERT, since a failing one leaves the test at once and
  // would keep debug output on for the tests that follow.
  log::install(log::Level::Info);
  ASSERT_TRUE(s.count);
  EXPECT_TRUE(has_line_containing(s.log, "DEBUG plenrow::io::reader] Found 2 parquet files in " + dir.str()));
}

TEST(RecordStreamTest, MissingOrEmptyDirectory) {
  ScratchDir dir;
  Streamed missing = stream(dir.path() / "absent", 2);
  ASSERT_FALSE(missing.count);
  EXPECT_NE(missing.count.error().message().find("Directory not found"), std::string::npos);

  // The directory itself exists and holds nothing, so this is a success with a count of zero and a
  // warning, unlike the error above.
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
  // This file is sound Parquet, but its RECNUM holds integers. It therefore opens and reads well
  // and fails only when records are made from it, which sets it apart from the files that are not
  // Parquet.
  const Table wrong_type = Table().int32("RECNUM", {1}).text("C_DIAG", {"X"});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<Table>>> files;  // no table: not a Parquet file
    StreamOptions options;
    std::vector<std::string> chain;  // {file} stands for the directory
    // The record numbers the consumer must have received before the error came.
    std::vector<std::string> consumed;
  };
  const std::string not_parquet = "{dir}/2001.parquet: not a Parquet file (magic bytes missing)";
  // In the first case the good record of 2000.parquet is never handed over, even with a window of
  // 1, so a file that is not Parquet is found before the consumer's first call. In the second case
  // the wrong type shows only when that file's turn comes, after "a" has been consumed.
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
    // The line is taken by value because the placeholder is replaced in it, and the directory
    // differs from case to case.
    for (std::string line : c.chain) {
      for (auto at = line.find("{dir}"); at != std::string::npos; at = line.find("{dir}"))
        line.replace(at, 5, dir.str());
      expected.push_back(line);
    }
    std::vector<std::string> got = chain(s.count.error());
    // A case may list only the outer part of a chain, so the rest is cut off. The min keeps resize
    // from padding: a chain shorter than expected stays short and fails the comparison.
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
  // Each file here fits in one batch, so this one is batch 2 of the directory, counted from 0.
  // Numbered within its own file it would be batch 0.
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
    // The conversion error comes at the third file's turn, so the records of the first two have
    // already been consumed.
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
    // A Parquet file ends with the footer's length in four little-endian bytes and then the four
    // magic bytes, so the length starts eight bytes before the end. Reading it straight into an
    // integer presumes a little-endian machine.
    file.seekg(-8, std::ios::end);
    std::uint32_t footer = 0;
    file.read(reinterpret_cast<char*>(&footer), 4);
    const auto size = static_cast<std::streamoff>(fs::file_size(spoilt));
    // Skips the leading magic. A file stream also needs a seek between reading and writing, so
    // this line is required even apart from the position.
    file.seekp(4);
    // What remains is the file without the trailing 8 bytes, the footer and the leading 4. With a
    // size of 500 and a footer of 200 that is 288 bytes, from offset 4 up to the footer's start at
    // 292.
    const std::string junk(static_cast<std::size_t>(size - 8 - footer - 4), '\xFF');
    // The end of this block closes the file, which writes out the junk before the stream reads it.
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
    // The readable 2000.parquet comes first in name order, yet its record is not handed over
    // either: the broken files end the read before the consumer is called.
    EXPECT_TRUE(s.recnums.empty());
  }
}

TEST(RecordStreamTest, ConsumerErrorEndsTheReadUnchanged) {
  ScratchDir dir;
  write_parquet(dir.path() / "2000.parquet", diag_table({{"a", "X"}}));
  write_parquet(dir.path() / "2001.parquet", diag_table({{"b", "X"}}));
  int calls = 0;
  // Calls the stream directly, because the consumer inside stream() never fails. The two options
  // that add context to other errors are set here to show that they leave the consumer's own error
  // alone.
  auto result = stream_directory_records<LprDiagRecord>(
      dir.path(),
      [&](std::span<LprDiagRecord>) -> Status {
        ++calls;
        return fail("stop here");
      },
      {.what = "LPR diagnosis", .name_directory_on_read_failure = true});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().report(), "Error: stop here\n");
  // After the error, the second file's record is not offered to the consumer.
  EXPECT_EQ(calls, 1);
}

// A file whose rows all lack a key column is named once, with its rows; the
// rows are still handed over.
TEST(RecordStreamTest, WarnsOncePerFileWithoutAKey) {
  // At 1024 rows a batch, 2500 rows make three batches of 1024, 1024 and 452. The warning must
  // come once with the sum, not once per batch.
  const std::size_t many = 2500;  // more than one batch
  struct Case {
    const char* name;
    Table table;
    std::string warning;  // empty: none
  };
  // Where both key columns hold only nulls, the one listed first in the keys is named. A single
  // value in a column is enough to avoid the warning, and a file without rows gives none even
  // though RECNUM is missing.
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
    // The warning speaks of rows left out, but the stream itself still delivers them; each record
    // handed over is counted.
    EXPECT_EQ(s.recnums.size(), *s.count);
    std::vector<std::string> warnings;
    for (const auto& line : s.log)
      if (line.starts_with("WARN")) warnings.push_back(line);
    // The loop has to go on here, because an empty warning holds no {file} and the replace below
    // would throw on the position not found.
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    std::string expected = "WARN  plenrow::io::reader] " + c.warning;
    expected.replace(expected.find("{file}"), 6, file.string());
    // Comparing the whole list also rules out a second warning for the same file.
    EXPECT_EQ(warnings, std::vector<std::string>{expected});
  }
}

// Records made ahead on the worker pool: the batch's first record number
// stands for the batch.
struct FirstOfBatch final : detail::Converted {
  std::string first;
};

// How a batch is made in the tests below: `slow` takes long, `fails` gives an
// error, `throws` throws, `runs_out` runs out of memory; each logs "made
// {first}" first.
struct Making {
  // Each member names a batch by its first record number. One batch may be named by several of
  // them, for instance to be slow first and then run out of memory.
  std::string slow = {};
  std::string fails = {};
  std::string throws = {};
  std::string runs_out = {};
};

struct MadeRun {
  // Starts as a plain zero because nothing is assigned when the read throws; threw then tells the
  // two apart.
  Result<std::uint64_t> count = 0;
  std::vector<std::string> lines;  // the "made" and "took" lines, in order
  bool threw = false;
};

// Three batches in 2000.parquet (r0, r1024, r2048), two in 2001.parquet (s0,
// s1024).
MadeRun stream_made(const fs::path& dir, const Making& making, const std::string& stop_at, int threads) {
  // The calling thread counts as one, so a request for 1 gives a pool without workers and 4 gives
  // three workers. The pool is declared before its use, so it outlives it.
  WorkerPool pool(static_cast<std::size_t>(threads - 1));
  UsePool use(pool);
  MadeRun out;
  StderrCapture capture;
  const detail::ConvertStep convert =
      [&](const columnar::RecordBatch& batch) -> Result<std::unique_ptr<detail::Converted>> {
    auto records = records::records_from_batches<LprDiagRecord>(std::span<const columnar::RecordBatch>(&batch, 1));
    if (!records) return std::unexpected(std::move(records.error()));
    auto made = std::make_unique<FirstOfBatch>();
    // Taking the front needs a batch with at least one record, which the files from numbered()
    // give.
    made->first = records->front().RECNUM.str();
    // Logged before the delay and the failures below, so a batch that fails at its turn still
    // leaves this line.
    log::warn("test", "made {}", made->first);
    if (made->first == making.slow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The message says batch 0 because a step sees one batch alone. The stream has to put in the
    // position within the file, so for r1024 the test expects batch 1.
    if (made->first == making.fails) return std::unexpected(Error("Failed to deserialize record batch 0", {"bad cell"}));
    if (made->first == making.throws) throw std::runtime_error("thrown");
    // The catch below takes only std::runtime_error, which std::bad_alloc is not. The stream
    // itself therefore has to turn this into an error, or the test fails on the exception.
    if (made->first == making.runs_out) throw std::bad_alloc();
    return made;
  };
  const detail::ConsumeStep consume = [&](detail::Converted& made) -> Status {
    // The cast holds because the convert step above makes no other type than FirstOfBatch.
    const std::string& first = static_cast<FirstOfBatch&>(made).first;
    log::warn("test", "took {}", first);
    // Checked after the line is logged, so the batch at which the consumer stops still shows as
    // taken.
    if (first == stop_at) return fail("stop here");
    return {};
  };
  try {
    out.count = detail::stream_directory(dir, convert, consume, {});
  } catch (const std::runtime_error&) {
    out.threw = true;
  }
  for (const std::string& line : capture.lines()) {
    // Keeps only the lines logged under "test" and drops the six characters of the marker, so
    // lines from the reader do not disturb the comparison.
    const auto at = line.find("test] ");
    if (at != std::string::npos) out.lines.push_back(line.substr(at + 6));
  }
  return out;
}

// Numbers the rows from 0 behind the prefix, so the first record of a batch also tells where the
// batch starts: r1024 opens the second batch of its file.
Table numbered(const std::string& prefix, std::size_t rows) {
  std::vector<DiagRow> out;
  for (std::size_t i = 0; i < rows; ++i) out.push_back({prefix + std::to_string(i), "X"});
  return diag_table(out);
}

// Batches are made ahead of their turn, but each one's lines come out just
// before it is handed over, also when a later batch is made first; a batch
// whose turn never comes leaves no line; errors and throws surface in turn.
TEST(RecordStreamTest, BatchesMadeAheadKeepTheirTurn) {
  ScratchDir dir;
  write_parquet(dir.path() / "2000.parquet", numbered("r", 3000));
  write_parquet(dir.path() / "2001.parquet", numbered("s", 2000));
  const std::vector<std::string> all = {"made r0",    "took r0",    "made r1024", "took r1024", "made r2048",
                                        "took r2048", "made s0",    "took s0",    "made s1024", "took s1024"};
  // The leading n lines of a full run. A batch that fails leaves its "made" line but no "took"
  // line, so a failure at r1024 gives 3, while a consumer that stops at r0 gives 2.
  auto first = [&](std::size_t n) { return std::vector<std::string>(all.begin(), all.begin() + n); };
  const fs::path file = dir.path() / "2000.parquet";
  struct Case {
    const char* name;
    Making making;
    std::string stop_at;
    std::vector<std::string> lines;
    std::vector<std::string> chain;  // empty: 5000 records
    bool threw = false;
  };
  // Making r0 slow lets the workers finish or fail later batches before it. Their lines, errors
  // and exceptions must still wait, and when the consumer stops at r0 nothing of them may show.
  const std::vector<Case> cases = {
      {"the first batch is the slowest", {.slow = "r0"}, "", all, {}},
      {"a file's last batch is slow", {.slow = "r2048"}, "", all, {}},
      {"a batch cannot be made",
       {.slow = "r0", .fails = "r1024"},
       "",
       first(3),
       {"Failed to deserialize records from " + file.string(), "Failed to deserialize record batch 1", "bad cell"}},
      {"the consumer stops", {.slow = "r0"}, "r0", first(2), {"stop here"}},
      {"making a batch throws", {.slow = "r0", .throws = "r1024"}, "", first(3), {}, true},
  };
  for (const Case& c : cases) {
    // One thread makes no batch on a worker, four may make several at once, and both must give the
    // same lines in the same order.
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      MadeRun run = stream_made(dir.path(), c.making, c.stop_at, threads);
      EXPECT_EQ(run.lines, c.lines);
      EXPECT_EQ(run.threw, c.threw);
      // An exception leaves no result to compare, only the lines and the flag checked above.
      if (c.threw) continue;
      if (c.chain.empty()) {
        ASSERT_TRUE(run.count) << run.count.error().report();
        EXPECT_EQ(*run.count, 5000u);
      } else {
        ASSERT_FALSE(run.count);
        EXPECT_EQ(chain(run.count.error()), c.chain);
      }
    }
  }
}

// Memory that runs out while a batch is made ahead, at the first batch, a
// file's last or the very last, ends the read with the error naming it, at
// that batch's turn; nothing waits for ever.
TEST(RecordStreamTest, MemoryRunningOutAheadEndsTheReadInTurn) {
  ScratchDir dir;
  write_parquet(dir.path() / "2000.parquet", numbered("r", 3000));
  write_parquet(dir.path() / "2001.parquet", numbered("s", 2000));
  // This is the complete chain, compared without cutting. It names the directory and not the file
  // whose batch ran out of memory.
  const std::vector<std::string> report = {"Out of memory while reading records from " + dir.str(),
                                           "the system could not provide more memory (memory allocation failed)"};
  // The number beside each batch counts the lines up to its turn. Every batch before it gives two
  // and the batch itself one: none before r0 makes 1, two before r2048 make 5, and four before
  // s1024 make 9.
  for (const auto& [batch, lines] : {std::pair{"r0", 1}, std::pair{"r2048", 5}, std::pair{"s1024", 9}}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(batch) + ", threads " + std::to_string(threads));
      // With r0 delayed, a later batch can run out of memory on a worker while the first is still
      // being made. The line count shows that the error was held back until its turn.
      MadeRun run = stream_made(dir.path(), {.slow = "r0", .runs_out = batch}, "", threads);
      EXPECT_EQ(run.lines.size(), static_cast<std::size_t>(lines));
      ASSERT_FALSE(run.count);
      EXPECT_EQ(chain(run.count.error()), report);
    }
  }
}

}  // namespace
}  // namespace plenrow::io
