#include "io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/scratch.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

class AtomicFileTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_{"plenrow_atomic"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(AtomicFileTest, WritesAndReplaces) {
  auto path = (dir_ / "out.txt").string();
  ASSERT_TRUE(write_file_atomically(path, "first"));
  EXPECT_EQ(slurp(path), "first");
  ASSERT_TRUE(write_file_atomically(path, ""));
  EXPECT_EQ(slurp(path), "");
  EXPECT_EQ(scratch_.entries(), 1u);
}

TEST_F(AtomicFileTest, NewFileGetsUmaskPermissions) {
  auto path = (dir_ / "out.txt").string();
  mode_t old = ::umask(022);
  ASSERT_TRUE(write_file_atomically(path, "x"));
  ::umask(old);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicFileTest, FailuresLeaveNothingBehind) {
  auto missing = (dir_ / "no_such_dir" / "out.txt").string();
  auto r = write_file_atomically(missing, "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("os error 2"), std::string::npos) << r.error().message();

  fs::create_directories(dir_ / "sub");
  auto onto_dir = write_file_atomically((dir_ / "sub").string(), "x");
  ASSERT_FALSE(onto_dir);
  EXPECT_NE(onto_dir.error().message().find("os error 21"), std::string::npos) << onto_dir.error().message();
  EXPECT_EQ(scratch_.entries(), 1u);  // only "sub"
}

TEST_F(AtomicFileTest, UncommittedFileKeepsTheOldTarget) {
  auto path = (dir_ / "out.txt").string();
  ASSERT_TRUE(write_file_atomically(path, "good"));
  {
    auto pending = PendingFile::create(path);
    ASSERT_TRUE(pending);
    std::ofstream(pending->temp_path()) << "half";
    EXPECT_EQ(fs::path(pending->temp_path()).parent_path(), dir_);
  }
  EXPECT_EQ(slurp(path), "good");
  EXPECT_EQ(scratch_.entries(), 1u);
}

}  // namespace
}  // namespace plenrow::io
