// The order of flushes and the rename, seen by standing in for fsync and
// rename in this test program (its own definitions win over the C library's);
// both pass through to the system, so every other test is unaffected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "io/serializer.h"
#include "support/scratch.h"

namespace {

std::vector<std::string>* g_events = nullptr;

std::string path_of_fd(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

}  // namespace

extern "C" int fsync(int fd) {
  if (g_events != nullptr) g_events->push_back("fsync " + path_of_fd(fd));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_events != nullptr) g_events->push_back(std::string("rename ") + from + " -> " + to);
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;

// Data flushed, then renamed, then the folder flushed: for the plain writer
// and for the person-record Parquet file, new or replacing a file.
TEST(AtomicFileSync, FlushesTheFileThenRenamesThenFlushesTheFolder) {
  struct Case {
    const char* name;
    bool existing;
    Status (*write)(const std::string& path);
  };
  const Case cases[] = {
      {"text, new file", false, [](const std::string& p) { return write_file_atomically(p, "text"); }},
      {"text, replacing a file", true, [](const std::string& p) { return write_file_atomically(p, "text"); }},
      {"person records", true,
       [](const std::string& p) {
         domain::IndividualMap people;
         domain::Individual one;
         one.pnr = "0101101234";
         people.emplace(one.pnr, one);
         return save_individuals_parquet(people, p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch("plenrow_atomic_sync");
    const fs::path dir = fs::canonical(scratch.path());
    const std::string target = (dir / "out").string();
    if (c.existing) std::ofstream(target) << "old";

    std::vector<std::string> events;
    g_events = &events;
    const Status written = c.write(target);
    g_events = nullptr;
    ASSERT_TRUE(written) << written.error().chain_text();

    ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
    const std::string prefix = "fsync ";
    ASSERT_TRUE(events[0].starts_with(prefix + dir.string() + "/")) << events[0];
    const std::string temp = events[0].substr(prefix.size());
    EXPECT_NE(temp, target);
    EXPECT_EQ(events[1], "rename " + temp + " -> " + target);
    EXPECT_EQ(events[2], "fsync " + dir.string());
  }
}

}  // namespace
}  // namespace plenrow::io
