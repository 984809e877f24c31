// The worker pool's hand-overs, told to ThreadSanitizer. Linked into every
// executable of the thread-sanitizer build (PLENROW_SANITIZE=thread) and into
// nothing else.
//
// TBB is Debian's, built without instrumentation: the atomics by which it hands
// a task to a worker, hands a finished task back to the thread that waits for
// it, and recycles task memory between threads are invisible to the sanitizer,
// which then reports each such hand-over as a race in the code on either side
// of it (a task body against the code that spawned it or waited for it, a
// task's constructor against the task that last used its memory). TBB
// guarantees these orderings, so this file defines, in place of the library's
// own, the few entry points through which TBB's headers do them, calls the
// library's definition, and declares the ordering the library established:
//
// - spawn and enqueue: the task goes to the pool inside a wrapper; the worker
//   that runs it acquires what the handing thread released when it handed it
//   over.
// - wait and execute_and_wait: return once the library has seen the wait
//   context's count reach zero, by an acquire load of the count; the same
//   acquire is made here, on the count's own address, where each finishing
//   task's decrement (compiled in the headers, so instrumented) released.
// - allocate and deallocate of the small-object pool: memory freed by one
//   thread and handed to another is ordered as malloc would order it.
//
// Nothing here orders anything that TBB does not: a race between two tasks, or
// between a task and code that does not wait for it, is still reported.

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <oneapi/tbb/detail/_small_object_pool.h>
#include <oneapi/tbb/detail/_task.h>
#include <oneapi/tbb/task_arena.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>  // placement new

namespace tbb::detail::r1 {
namespace {

// The library's definition of a function this file defines again.
template <class F>
F* library_definition(const char* mangled_name) {
  void* f = ::dlsym(RTLD_NEXT, mangled_name);
  if (f == nullptr) {
    std::fprintf(stderr, "tbb_handover: %s not found in the TBB library\n", mangled_name);
    std::abort();
  }
  return reinterpret_cast<F*>(f);
}

// What the pool runs in place of a spawned task: the worker first acquires
// what the spawning thread released, then runs the task. The library calls
// execute once, and cancel after it only when execute threw (the task is
// then cancelled, as its group is); the wrapper goes with the last call.
class Handover final : public d1::task {
 public:
  static d1::task& wrap(d1::task& task) {
    // Nothing may throw out of spawn: without memory the task goes
    // unwrapped, which costs at most a false report.
    void* memory = std::aligned_alloc(alignof(Handover), sizeof(Handover));
    if (memory == nullptr) return task;
    auto* handover = new (memory) Handover(task);
    __tsan_release(handover);
    return *handover;
  }

  d1::task* execute(d1::execution_data& ed) override {
    __tsan_acquire(this);
    d1::task* next = task_.execute(ed);
    destroy();
    return next;
  }

  d1::task* cancel(d1::execution_data& ed) override {
    __tsan_acquire(this);
    d1::task& task = task_;
    destroy();
    return task.cancel(ed);
  }

 private:
  explicit Handover(d1::task& task) : task_(task) {}

  void destroy() {
    this->~Handover();
    std::free(this);
  }

  d1::task& task_;
};

// wait_context holds its version word, then its count.
static_assert(sizeof(d1::wait_context) == 2 * sizeof(std::uint64_t));
void acquire_count(d1::wait_context& wait) { __tsan_acquire(reinterpret_cast<char*>(&wait) + sizeof(std::uint64_t)); }

}  // namespace

void spawn(d1::task& task, d1::task_group_context& context) {
  static auto* const library = library_definition<void(d1::task&, d1::task_group_context&)>(
      "_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextE");
  library(Handover::wrap(task), context);
}

void spawn(d1::task& task, d1::task_group_context& context, d1::slot_id slot) {
  static auto* const library = library_definition<void(d1::task&, d1::task_group_context&, d1::slot_id)>(
      "_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextEt");
  library(Handover::wrap(task), context, slot);
}

void enqueue(d1::task& task, d1::task_arena_base* arena) {
  static auto* const library = library_definition<void(d1::task&, d1::task_arena_base*)>(
      "_ZN3tbb6detail2r17enqueueERNS0_2d14taskEPNS2_15task_arena_baseE");
  library(Handover::wrap(task), arena);
}

void enqueue(d1::task& task, d1::task_group_context& context, d1::task_arena_base* arena) {
  static auto* const library = library_definition<void(d1::task&, d1::task_group_context&, d1::task_arena_base*)>(
      "_ZN3tbb6detail2r17enqueueERNS0_2d14taskERNS2_18task_group_contextEPNS2_15task_arena_baseE");
  library(Handover::wrap(task), context, arena);
}

void wait(d1::wait_context& wait, d1::task_group_context& context) {
  static auto* const library = library_definition<void(d1::wait_context&, d1::task_group_context&)>(
      "_ZN3tbb6detail2r14waitERNS0_2d112wait_contextERNS2_18task_group_contextE");
  library(wait, context);
  acquire_count(wait);
}

void execute_and_wait(d1::task& task, d1::task_group_context& task_context, d1::wait_context& wait,
                      d1::task_group_context& wait_context) {
  static auto* const library =
      library_definition<void(d1::task&, d1::task_group_context&, d1::wait_context&, d1::task_group_context&)>(
          "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_12wait_contextES6_");
  library(task, task_context, wait, wait_context);
  acquire_count(wait);
}

void* allocate(d1::small_object_pool*& pool, std::size_t bytes, const d1::execution_data& ed) {
  static auto* const library =
      library_definition<void*(d1::small_object_pool*&, std::size_t, const d1::execution_data&)>(
          "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE");
  void* memory = library(pool, bytes, ed);
  __tsan_acquire(memory);
  return memory;
}

void* allocate(d1::small_object_pool*& pool, std::size_t bytes) {
  static auto* const library = library_definition<void*(d1::small_object_pool*&, std::size_t)>(
      "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm");
  void* memory = library(pool, bytes);
  __tsan_acquire(memory);
  return memory;
}

void deallocate(d1::small_object_pool& pool, void* memory, std::size_t bytes, const d1::execution_data& ed) {
  static auto* const library =
      library_definition<void(d1::small_object_pool&, void*, std::size_t, const d1::execution_data&)>(
          "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvmRKNS2_14execution_dataE");
  __tsan_release(memory);
  library(pool, memory, bytes, ed);
}

void deallocate(d1::small_object_pool& pool, void* memory, std::size_t bytes) {
  static auto* const library = library_definition<void(d1::small_object_pool&, void*, std::size_t)>(
      "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvm");
  __tsan_release(memory);
  library(pool, memory, bytes);
}

}  // namespace tbb::detail::r1
