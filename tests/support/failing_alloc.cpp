// The replacement global operator new and delete behind failing_alloc.h.
// Compile this into one test program only: a program may replace them once.
#include "support/failing_alloc.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals with constant initialisation: reading them allocates
// nothing.
thread_local bool t_armed = false;
thread_local long t_countdown = 0;  // allocations to go before one fails
thread_local bool t_keep_failing = false;
thread_local bool t_fired = false;
thread_local long t_live = 0;

bool should_fail() {
  if (!t_armed) return false;
  if (t_fired) return t_keep_failing;
  if (--t_countdown > 0) return false;
  t_fired = true;
  return true;
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (should_fail()) return nullptr;
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (::posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p != nullptr) ++t_live;
  return p;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  --t_live;
  std::free(p);
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

// A sweep repeats an operation thousands of times: glibc would hand the top
// of the heap back to the system after each run and take it again in the
// next, which costs more than the runs themselves.
[[maybe_unused]] const bool kHeapKept = [] {
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

}  // namespace

namespace plenrow::testing {

FailingAllocation::FailingAllocation(long nth, bool keep_failing) : live_at_start_(t_live) {
  t_fired = false;
  t_keep_failing = keep_failing;
  t_countdown = nth;
  t_armed = nth > 0;
}

FailingAllocation::~FailingAllocation() {
  t_armed = false;
  t_keep_failing = false;
}

bool FailingAllocation::fired() const { return t_fired; }

long FailingAllocation::live() const { return t_live - live_at_start_; }

}  // namespace plenrow::testing

void* operator new(std::size_t n) { return allocate_or_throw(n, kPlain); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, kPlain); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, kPlain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, kPlain); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
