/*
 * Tests save_individuals_parquet from the bytes it lays down to how it treats targets it cannot
 * create or replace. The tests share a two-person sample and a scratch folder; each saves to some
 * path and then examines the outcome through the Parquet reader, the raw bytes or the population
 * reader. Counting the folder's entries afterwards shows whether a stray file was left beside the
 * target. The device rows need permission to make device nodes, and the test skips itself where
 * mknod fails.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>

#include "columnar/array.h"
#include "io/serializer.h"
#include "parquet/file_reader.h"
#include "support/scratch.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;
using domain::Gender;
using domain::Individual;
using testing::slurp;

class PersonRecordFileTest : public ::testing::Test {
 protected:
  // One person has many fields set and the other only a pnr, so fields such as birth_date are
  // present in one row and absent in the other. Each map key repeats the person's own pnr. Every
  // call builds an equal map, which lets a test compare a result with a fresh sample().
  static domain::IndividualMap sample() {
    domain::IndividualMap m;
    Individual a;
    a.pnr = "a";
    a.birth_date = "2001-02-03";
    a.gender = Gender::Male;
    a.is_primary_subject = true;
    a.municipality_code = 101;
    a.birth_weight = 3100.5;
    a.secondary_causes = {"X"};
    a.income = {{"k", 1.0}};
    m.emplace("a", a);
    Individual b;
    b.pnr = "b";
    m.emplace("b", b);
    return m;
  }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ reads
  // its path from this one.
  testing::ScratchDir scratch_{"plenrow_person_file"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(PersonRecordFileTest, FileLayoutAndValues) {
  auto people = sample();
  auto path = (dir_ / "cohort.parquet").string();
  ASSERT_TRUE(save_individuals_parquet(people, path));
  EXPECT_EQ(scratch_.entries(), 1u);

  auto reader = parquet::FileReader::open(path);
  ASSERT_TRUE(reader) << reader.error().chain_text();
  const auto& meta = (*reader)->metadata();
  ASSERT_EQ(meta.key_value_metadata.size(), 1u);
  EXPECT_EQ(meta.key_value_metadata[0].key, "ARROW:schema");
  EXPECT_EQ(meta.num_rows, 2);
  ASSERT_EQ(meta.row_groups.size(), 1u);
  for (const auto& chunk : meta.row_groups[0].columns) {
    ASSERT_TRUE(chunk.meta_data);
    EXPECT_EQ(chunk.meta_data->codec, parquet::CompressionCodec::UNCOMPRESSED);
  }
  EXPECT_EQ(meta.schema.at(0).name, "arrow_schema");
  // Both sides are dereferenced so that the schemas are compared by content and not by pointer.
  EXPECT_EQ(*(*reader)->schema(), *person_record_schema());

  // The expected columns come from the same map object that was saved, so both conversions walk it
  // in the same order and the test need not know which person comes first.
  auto written = individuals_to_record_batch(people);
  ASSERT_TRUE(written);
  auto batches = (*reader)->read_all();
  ASSERT_TRUE(batches) << batches.error().chain_text();
  // The loop below compares whole columns with the first batch only, so the rows must not be split
  // over several.
  ASSERT_EQ(batches->size(), 1u);
  for (int c = 0; c < written->num_columns(); ++c) {
    EXPECT_TRUE(columnar::array_equals(*written->column(c), *(*batches)[0].column(c))) << written->column_name(c);
  }
}

TEST_F(PersonRecordFileTest, ReplacesAnEarlierFile) {
  auto path = (dir_ / "cohort.parquet").string();
  std::ofstream(path) << "old";
  ASSERT_TRUE(save_individuals_parquet(sample(), path));
  // PAR1 is the marker a Parquet file begins with; finding it at byte 0 shows that the old text
  // was replaced and not written after.
  EXPECT_TRUE(slurp(path).starts_with("PAR1"));
  EXPECT_EQ(scratch_.entries(), 1u);
}

TEST_F(PersonRecordFileTest, FailuresKeepAnEarlierFile) {
  auto path = (dir_ / "cohort.parquet").string();
  std::ofstream(path) << "old";
  struct Case {
    const char* name;
    domain::IndividualMap people;
    std::string path;
    std::string message;
  };
  fs::create_directories(dir_ / "sub");
  const std::string missing = (dir_ / "no_dir" / "x.parquet").string();
  const std::string sub = (dir_ / "sub").string();
  // Opened and closed at once to get a descriptor number that is no longer in use. The system
  // hands out the lowest free number, so a file left open between here and the last case would
  // make the path valid again.
  const int closed = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const std::string closed_fd = "/dev/fd/" + std::to_string(closed);
  const Case cases[] = {
      {"no individuals", {}, path, "No individuals to serialize"},
      {"missing folder", sample(), missing, "Failed to create output file: " + missing},
      {"path is a folder", sample(), sub, "Failed to create output file: " + sub},
      {"closed descriptor", sample(), closed_fd, "Failed to create output file: " + closed_fd},
  };
  // The cases share one folder without a reset, so the checks after the loop cover all of them
  // together. The first row aims at the existing file itself: refusing an empty map must not
  // truncate it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = save_individuals_parquet(c.people, c.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(scratch_.entries(), 2u);  // the old file and "sub"
  EXPECT_FALSE(fs::exists(dir_ / "no_dir"));
}

// Through a descriptor of the process the file follows what the descriptor
// already took, and the bytes after it are the whole person-record file.
TEST_F(PersonRecordFileTest, DescriptorKeepsWhatItTookBefore) {
  const fs::path log = dir_ / "run.log";
  std::ofstream(log) << "EARLIER\n";
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto saved = save_individuals_parquet(sample(), "/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  ASSERT_TRUE(saved) << saved.error().chain_text();
  const std::string bytes = slurp(log);
  ASSERT_TRUE(bytes.starts_with("EARLIER\nPAR1")) << bytes.substr(0, 16);
  // "EARLIER\n" is 8 bytes, so the copy starts at PAR1. Offsets inside a Parquet file count from
  // its own first byte; that the copy can be read shows the writer did not count the bytes already
  // in the log.
  std::ofstream(dir_ / "tail.parquet", std::ios::binary) << bytes.substr(8);
  const auto population = read_population_parquet((dir_ / "tail.parquet").string());
  ASSERT_TRUE(population) << population.error().chain_text();
  // Map equality matches entries by key, so the order of the rows in the file does not matter
  // here.
  EXPECT_EQ(population->individuals, sample());
  EXPECT_EQ(scratch_.entries(), 2u);
}

// A target that is not a regular file is written directly and stays what it
// is; a write the device refuses names the file and the system's reason.
TEST_F(PersonRecordFileTest, DevicesAndFifosAreWrittenDirectly) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end is open first, so the write does not wait; the file is far
  // smaller than the pipe's buffer.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(save_individuals_parquet(sample(), fifo.string()));
  // 1 << 16 is 65536 bytes. The save has already returned, so a single read collects everything
  // waiting in the pipe, up to that size.
  std::string bytes(1 << 16, '\0');
  const ssize_t n = ::read(reader, bytes.data(), bytes.size());
  ::close(reader);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  // The marker stands at both ends of a Parquet file, so checking both shows that the footer
  // arrived too and not just the beginning.
  EXPECT_TRUE(bytes.starts_with("PAR1") && bytes.ends_with("PAR1")) << bytes.size();
  EXPECT_TRUE(fs::is_fifo(fifo));

  struct Case {
    const char* name;
    unsigned minor;  // of the memory devices, major 1
    bool written;
  };
  // On Linux minor 3 is the null device, which accepts everything, and minor 7 is the full device,
  // which fails writes with "No space left on device".
  for (const Case& c : {Case{"null", 3, true}, Case{"full", 7, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path device = dir_ / c.name;
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
      GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    const auto saved = save_individuals_parquet(sample(), device.string());
    EXPECT_EQ(saved.has_value(), c.written);
    if (!saved) {
      // The message differs from "Failed to create output file" because the device opens normally;
      // the failure comes only once bytes are written.
      EXPECT_EQ(saved.error().message(), "Failed to finalize writing to " + device.string());
      EXPECT_NE(saved.error().chain_text().find("No space left on device"), std::string::npos)
          << saved.error().chain_text();
    }
    EXPECT_TRUE(fs::is_character_file(device));
  }
  EXPECT_EQ(scratch_.entries(), 3u);
}

}  // namespace
}  // namespace plenrow::io
