#include "parquet/mapped_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace plenrow::parquet {
namespace {

// Never changed once published, so a lookup reads it without a lock.
struct Mapping {
  std::uintptr_t begin;
  std::uintptr_t end;
  std::string path;
};

// More than the readers a run keeps open at once (a few per worker).
constexpr std::size_t kSlots = 256;
std::array<std::atomic<Mapping*>, kSlots> g_mappings{};
// Lookups under way. Dekker: forget_mapping empties the slot, then reads the
// count; a lookup raises the count, then reads the slots; all seq_cst, so a
// lookup that may still read a record is seen by the one freeing it.
std::atomic<int> g_lookups{0};

}  // namespace

int remember_mapping(const void* start, std::size_t size, std::string_view path) {
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  auto mapping = std::make_unique<Mapping>(Mapping{begin, begin + size, std::string(path)});
  for (std::size_t i = 0; i < kSlots; ++i) {
    Mapping* expected = nullptr;
    if (g_mappings[i].compare_exchange_strong(expected, mapping.get(), std::memory_order_seq_cst)) {
      mapping.release();
      return static_cast<int>(i);
    }
  }
  return -1;
}

void forget_mapping(int slot) noexcept {
  Mapping* mapping = g_mappings[static_cast<std::size_t>(slot)].exchange(nullptr, std::memory_order_seq_cst);
  // A lookup is a signal handler's short scan that never blocks: wait it out.
  while (g_lookups.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  delete mapping;
}

std::optional<std::size_t> mapped_file_at(const void* address, char* out, std::size_t capacity) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  g_lookups.fetch_add(1, std::memory_order_seq_cst);
  std::optional<std::size_t> found;
  for (auto& slot : g_mappings) {
    const Mapping* mapping = slot.load(std::memory_order_seq_cst);
    if (mapping == nullptr || at < mapping->begin || at >= mapping->end) continue;
    std::copy_n(mapping->path.data(), std::min(capacity, mapping->path.size()), out);
    found = mapping->path.size();
    break;
  }
  g_lookups.fetch_sub(1, std::memory_order_seq_cst);
  return found;
}

}  // namespace plenrow::parquet
