// The file output stream over a descriptor its caller owns.
#include "parquet/output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plenrow::parquet {
namespace {

std::span<const uint8_t> bytes_of(const char* text) {
  return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

// The stream writes from where the descriptor stands and leaves it open, so
// the caller can write after it and close it when it decides.
TEST(FileOutputStream, DescriptorStaysTheCallers) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "head ", 5), 5);
  auto stream = FileOutputStream::over_descriptor(ends[1], "pipe");
  ASSERT_TRUE(stream->write(bytes_of("body ")));
  EXPECT_EQ(stream->position(), 5);
  ASSERT_TRUE(stream->close());
  stream.reset();
  EXPECT_EQ(::write(ends[1], "tail", 4), 4) << std::strerror(errno);
  ::close(ends[1]);
  std::string got(64, '\0');
  got.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(ends[0], got.data(), got.size()))));
  ::close(ends[0]);
  EXPECT_EQ(got, "head body tail");
}

}  // namespace
}  // namespace plenrow::parquet
