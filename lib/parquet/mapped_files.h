// The byte ranges the file readers have mapped, and the file behind each.
// Touching a mapped page whose file was cut short meanwhile, or whose bytes
// the disk or a network file system cannot deliver, raises SIGBUS; with this
// registry a signal handler can tell such a fault from a bug and name the
// file. There is a fixed number of slots, so that the lookup needs no lock
// and no allocation: a reader that finds none free reads its file into
// memory instead of mapping it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace plenrow::parquet {

// The cause shown for a file whose bytes could not be had while it was read.
inline constexpr std::string_view kFileChangedWhileRead =
    "the file changed or could not be read while it was being read";

// Records `path` as the file mapped at [start, start + size). Returns the
// slot to hand to forget_mapping, or -1 when every slot is taken.
int remember_mapping(const void* start, std::size_t size, std::string_view path);

// Ends the record of remember_mapping; called before the range is unmapped.
// Waits for the lookups under way on other threads, if any.
void forget_mapping(int slot) noexcept;

// When `address` lies in a recorded range: the length of its file's path,
// of which the first `capacity` bytes are copied to `out`. Async-signal-safe,
// and safe beside remember_mapping and forget_mapping on other threads.
std::optional<std::size_t> mapped_file_at(const void* address, char* out, std::size_t capacity) noexcept;

}  // namespace plenrow::parquet
