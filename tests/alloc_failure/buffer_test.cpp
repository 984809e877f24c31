// Buffers and builders with their allocations failing in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "columnar/builder.h"
#include "support/failing_alloc.h"

namespace plenrow::columnar {
namespace {

using testing::Outcome;

// More than one 4 KiB page, so that the bytes are a real block of their own.
const std::string& bytes() {
  // The ops are the first to call this, so the text may be built while an allocation fails. A
  // throw leaves the static unbuilt, and the next call starts over.
  static const std::string b = [] {
    std::string s(5000, '\0');
    // The values repeat only after 256 bytes, since 7 is odd: byte 37 holds 259 mod 256, which is
    // 3. Shifted or truncated content therefore shows.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7);
    return s;
  }();
  return b;
}

Outcome holds_bytes(const BufferPtr& b, std::string_view want) {
  // A null buffer counts as wrong, not as failed: `finish` and `copy_of` have to report a failed
  // allocation by throwing.
  if (!b || b->view() != want) return Outcome::Wrong;
  // Bytes past the size, up to the capacity, must be zero as well.
  for (int64_t i = b->size(); i < b->capacity(); ++i)
    if (b->data()[i] != 0) return Outcome::Wrong;
  return Outcome::Succeeded;
}

struct Case {
  const char* name;
  std::function<Outcome()> op;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"BufferBuilder::finish",
       [] {
         BufferBuilder b;
         b.append(bytes().data(), static_cast<int64_t>(bytes().size()));
         return holds_bytes(b.finish(), bytes());
       }},
      {"BufferBuilder::finish of an empty builder", [] { return holds_bytes(BufferBuilder().finish(), ""); }},
      {"Buffer::copy_of", [] { return holds_bytes(Buffer::copy_of(bytes()), bytes()); }},
      {"Buffer::allocate",
       [] {
         auto b = Buffer::allocate(5000);
         if (!b) return Outcome::Failed;
         // The new buffer has to read as 5000 zeros before anything is written to it.
         return holds_bytes(*b, std::string(5000, '\0'));
       }},
      {"Buffer::allocate of no bytes",
       [] {
         auto b = Buffer::allocate(0);
         if (!b) return Outcome::Failed;
         return holds_bytes(*b, "");
       }},
      {"BitmapBuilder::finish",
       [] {
         BitmapBuilder b;
         // 40000 set bits fill bytes 0 to 4999 with 0xFF. The cleared bit after them opens byte
         // 5000, hence a size of 5001 and a last byte of 0.
         b.append_n(40000, true);
         b.append(false);
         BufferPtr bits = b.finish();
         return bits && bits->size() == 5001 && bits->data()[4999] == 0xFF && bits->data()[5000] == 0
                    ? Outcome::Succeeded
                    : Outcome::Wrong;
       }},
      {"StringBuilder::finish",
       [] {
         StringBuilder b;
         b.append(bytes());
         b.append_null();
         b.append("x");
         auto a = b.finish();
         if (!a) return Outcome::Failed;
         // The null in the middle must keep its slot, so that "x" is still found at index 2.
         StringArray s(*a);
         return s.length() == 3 && s.value(0) == bytes() && s.is_null(1) && s.value(2) == "x" ? Outcome::Succeeded
                                                                                               : Outcome::Wrong;
       }},
  };
  return all;
}

TEST(BufferAllocationFailure, EndsInTheBufferOrBadAllocAndFreesEachBlockOnce) {
  for (bool keep_failing : {false, true}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(keep_failing ? "every allocation from the nth on failing" : "the nth allocation failing");
      testing::expect_failures_handled(testing::fail_each_allocation(c.op, keep_failing), c.name);
    }
  }
}

}  // namespace
}  // namespace plenrow::columnar
