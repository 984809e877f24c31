/*
 * Builds, checks, slices, joins and compares arrays held as ArrayData, and fills in the parts of
 * the typed views that need more than a line. Construction runs through assemble, then either
 * counts the nulls directly or, for parts from outside, validates the layout first. Validation and
 * equality both recurse through children and dictionaries: validation from the outside in with a
 * depth limit, equality by ranges of slots that lead to single slots and back to ranges of the
 * child. Slots are numbered from the array's offset, so code that reads a buffer adds that offset
 * first, while a slice shares its buffers and changes only offset, length and null count.
 */
#include "columnar/array.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "columnar/gather.h"

namespace plenrow::columnar {

namespace {

// A Null array has no bitmap though every slot is null, so its type is tested before the missing
// bitmap is taken to mean "no nulls". Otherwise the set bits from `offset` on are the valid slots:
// 7 set bits in a length of 10 give 3 nulls. The bitmap must already be known to reach offset +
// length bits.
int64_t count_nulls(const ArrayData& a) {
  if (a.type->id() == TypeId::Null) return a.length;
  const uint8_t* v = a.validity();
  if (!v) return 0;
  return a.length - bits::count_set(v, a.offset, a.length);
}

// The array's parts in place, its null count not yet known.
std::shared_ptr<ArrayData> assemble(TypePtr type, int64_t length, std::vector<BufferPtr> buffers,
                                    std::vector<ArrayPtr> children, ArrayPtr dictionary, int64_t offset) {
  auto a = std::make_shared<ArrayData>();
  a->type = std::move(type);
  a->length = length;
  a->offset = offset;
  a->buffers = std::move(buffers);
  // Buffer 0 is the validity slot even when there is no bitmap, and validate expects it to be
  // counted, so an empty list becomes a list of one null.
  if (a->buffers.empty()) a->buffers.push_back(nullptr);
  a->children = std::move(children);
  a->dictionary = std::move(dictionary);
  // With the count marked unknown, validate does not compare it with the real one.
  a->null_count = kUnknownNullCount;
  return a;
}

}  // namespace

ArrayPtr make_array(TypePtr type, int64_t length, std::vector<BufferPtr> buffers, std::vector<ArrayPtr> children,
                    ArrayPtr dictionary, int64_t null_count, int64_t offset) {
  auto a = assemble(std::move(type), length, std::move(buffers), std::move(children), std::move(dictionary), offset);
  // A count passed in is taken as it is, without a look at the bitmap; is_null relies on it when
  // there is no bitmap.
  a->null_count = null_count == kUnknownNullCount ? count_nulls(*a) : null_count;
  return a;
}

// On failure the half-built array is released and only the error gets out. Validation descends
// into the children, so nested data is checked again for each level built over it this way.
Result<ArrayPtr> make_array_checked(TypePtr type, int64_t length, std::vector<BufferPtr> buffers,
                                    std::vector<ArrayPtr> children, ArrayPtr dictionary, int64_t offset) {
  auto a = assemble(std::move(type), length, std::move(buffers), std::move(children), std::move(dictionary), offset);
  // Nulls are counted only once the validity buffer is known to be long enough.
  PLENROW_TRY(validate(*a));
  a->null_count = count_nulls(*a);
  return a;
}

// ---------------------------------------------------------------------------
// Validation

namespace {

// The counts include the validity slot: 1 is validity alone, 3 adds offsets and data, and 2 adds
// either the values, the indices or a list's offsets.
size_t expected_buffers(TypeId id) {
  switch (id) {
    case TypeId::Null:
    case TypeId::Struct:
    case TypeId::FixedSizeList: return 1;
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Binary:
    case TypeId::LargeBinary: return 3;
    default: return 2;
  }
}

int64_t buffer_size(const ArrayData& a, size_t i) { return a.buffers[i] ? a.buffers[i]->size() : 0; }

// Checks the offsets of slots [offset, offset + length] and returns the end of the last one.
template <class O>
Result<int64_t> check_offsets(const ArrayData& a, int64_t limit, std::string_view what) {
  // Entries are counted from the start of the buffer, not of the slice: 3 slots at offset 2 need 2
  // + 3 + 1 = 6 entries, 24 bytes for int32 offsets.
  int64_t n = a.offset + a.length + 1;
  // An empty array may come without even the single offset that n would ask for. This has to
  // return before off[0] is read.
  if (a.length == 0 && a.buffers[1]->size() == 0) return 0;
  if (buffer_size(a, 1) / static_cast<int64_t>(sizeof(O)) < n)
    return fail(fmt::format("{} array of length {} has an offsets buffer of {} bytes", a.type->to_string(),
                            a.length, buffer_size(a, 1)));
  const O* off = a.buffers[1]->data_as<O>() + a.offset;
  if (off[0] < 0) return fail(fmt::format("{} array has a negative offset", a.type->to_string()));
  // A first offset not below zero, no decrease, and a last one within the limit together bound
  // every offset in between, so only the last is compared with `limit`.
  for (int64_t i = 0; i < a.length; ++i)
    if (off[i + 1] < off[i]) return fail(fmt::format("{} array has decreasing offsets at slot {}", a.type->to_string(), i));
  if (off[a.length] > limit)
    return fail(fmt::format("{} array offsets reach {} but the {} holds {}", a.type->to_string(),
                            static_cast<int64_t>(off[a.length]), what, limit));
  return static_cast<int64_t>(off[a.length]);
}

// The caller must have checked that the indices buffer reaches offset + length entries; here only
// the values are examined.
template <class I>
Status check_indices(const ArrayData& a, int64_t dict_length) {
  const I* idx = a.buffers[1]->data_as<I>() + a.offset;
  const uint8_t* v = a.validity();
  for (int64_t i = 0; i < a.length; ++i) {
    // The index under a null slot may be anything, and make_null_array depends on that: its zero
    // indices point into an empty dictionary.
    if (v && !bits::get(v, a.offset + i)) continue;
    auto k = idx[i];
    // Negative indices are refused before the cast, which would turn them into huge numbers.
    // Comparing as uint64_t keeps large unsigned indices from wrapping to negative ones that would
    // pass.
    if (k < 0 || static_cast<uint64_t>(k) >= static_cast<uint64_t>(dict_length))
      return fail(fmt::format("Dictionary index {} at slot {} is outside the dictionary of {} values",
                              static_cast<int64_t>(k), i, dict_length));
  }
  return {};
}

// The order of the checks matters: each one makes the reads of the next possible. Buffer counts
// come before buffers are indexed, the bitmap's size before nulls are counted, and the children
// before their lengths and null counts are used.
Status validate_impl(const ArrayData& a, int depth) {
  if (!a.type) return fail("Array has no data type");
  // Bounds the recursion, and so the stack, on deeply nested input. The outermost array is depth
  // 0; children and dictionaries each add one.
  if (depth > 64) return fail("Array nesting is too deep");
  const auto& t = *a.type;
  const TypeId id = t.id();
  // The length is known not to be negative when it is subtracted, so the test itself cannot
  // overflow. It keeps offset + length within a sixteenth of the int64_t range, which leaves room
  // for the one extra offset and for multiplying by widths of up to 16 bytes.
  if (a.length < 0 || a.offset < 0 || a.offset > std::numeric_limits<int64_t>::max() / 16 - a.length)
    return fail(fmt::format("{} array has an invalid length {} or offset {}", t.to_string(), a.length, a.offset));
  const int64_t end = a.offset + a.length;
  if (a.buffers.size() != expected_buffers(id))
    return fail(fmt::format("{} array has {} buffers, expected {}", t.to_string(), a.buffers.size(),
                            expected_buffers(id)));
  // Only the validity buffer may be absent; an array without values still needs its other buffers
  // present, if empty.
  for (size_t i = 1; i < a.buffers.size(); ++i)
    if (!a.buffers[i]) return fail(fmt::format("{} array lacks buffer {}", t.to_string(), i));
  if (a.buffers[0]) {
    if (id == TypeId::Null) return fail("Null array has a validity buffer");
    if (buffer_size(a, 0) < bits::bytes_for(end))
      return fail(fmt::format("{} array of length {} has a validity buffer of {} bytes", t.to_string(), a.length,
                              buffer_size(a, 0)));
  }
  int64_t nulls = count_nulls(a);
  if (a.null_count != kUnknownNullCount && a.null_count != nulls)
    return fail(fmt::format("{} array declares {} nulls but has {}", t.to_string(), a.null_count, nulls));

  size_t want_children = 0;
  switch (id) {
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::FixedSizeList:
    case TypeId::Map: want_children = 1; break;
    case TypeId::Struct: want_children = t.fields().size(); break;
    default: break;
  }
  if (a.children.size() != want_children)
    return fail(fmt::format("{} array has {} children, expected {}", t.to_string(), a.children.size(), want_children));
  for (size_t j = 0; j < a.children.size(); ++j) {
    if (!a.children[j]) return fail(fmt::format("{} array has a missing child", t.to_string()));
    if (!same_type(a.children[j]->type, t.field(j).type))
      return fail(fmt::format("{} array has a child of type {}", t.to_string(),
                              a.children[j]->type ? a.children[j]->type->to_string() : "?"));
    PLENROW_TRY(validate_impl(*a.children[j], depth + 1));
  }
  // A dictionary must be there exactly when the type is Dictionary, so the Dictionary case below
  // can dereference it.
  if ((id == TypeId::Dictionary) != (a.dictionary != nullptr))
    return fail(fmt::format("{} array {} a dictionary", t.to_string(), a.dictionary ? "has" : "lacks"));

  switch (id) {
    case TypeId::Null:
    case TypeId::Struct:
      if (id == TypeId::Struct)
        for (const auto& c : a.children)
          if (c->length < end)
            return fail(fmt::format("Struct array of {} slots has a child of length {}", end, c->length));
      return {};
    case TypeId::FixedSizeList: {
      if (t.list_size() < 0) return fail("FixedSizeList has a negative size");
      // Dividing the child's length avoids a product that could overflow, and rounds down to whole
      // slots: a child of 7 values with lists of 3 holds 2 slots.
      if (t.list_size() > 0 && a.children[0]->length / t.list_size() < end)
        return fail(fmt::format("FixedSizeList array of {} slots has a child of length {}", end, a.children[0]->length));
      return {};
    }
    case TypeId::Utf8:
    case TypeId::Binary: {
      PLENROW_TRY(check_offsets<int32_t>(a, buffer_size(a, 2), "data buffer"));
      return {};
    }
    case TypeId::LargeUtf8:
    case TypeId::LargeBinary: {
      PLENROW_TRY(check_offsets<int64_t>(a, buffer_size(a, 2), "data buffer"));
      return {};
    }
    case TypeId::List:
    case TypeId::Map: {
      if (id == TypeId::Map) {
        // The entries were validated as a child above, so a struct type with two fields is sure to
        // have two children here.
        const auto& e = *a.children[0];
        if (e.type->id() != TypeId::Struct || e.type->num_fields() != 2)
          return fail("Map array entries are not a struct of key and value");
        if (e.null_count > 0) return fail("Map array has null entries");
        if (e.children[0]->null_count > 0) return fail("Map array has null keys");
      }
      PLENROW_TRY(check_offsets<int32_t>(a, a.children[0]->length, "child array"));
      return {};
    }
    case TypeId::LargeList: {
      PLENROW_TRY(check_offsets<int64_t>(a, a.children[0]->length, "child array"));
      return {};
    }
    case TypeId::Dictionary: {
      if (!t.index_type() || !is_integer(t.index_type()->id()) || !t.value_type())
        return fail(fmt::format("{} is not a valid dictionary type", t.to_string()));
      if (!same_type(a.dictionary->type, t.value_type()))
        return fail(fmt::format("{} array has a dictionary of type {}", t.to_string(), a.dictionary->type->to_string()));
      PLENROW_TRY(validate_impl(*a.dictionary, depth + 1));
      int64_t w = t.index_type()->bit_width() / 8;
      // The index type was found to be an integer, so w is at least 1 and the division is defined.
      if (buffer_size(a, 1) / w < end)
        return fail(fmt::format("{} array of length {} has an indices buffer of {} bytes", t.to_string(), a.length,
                                buffer_size(a, 1)));
      int64_t n = a.dictionary->length;
      switch (t.index_type()->id()) {
        case TypeId::Int8: return check_indices<int8_t>(a, n);
        case TypeId::Int16: return check_indices<int16_t>(a, n);
        case TypeId::Int32: return check_indices<int32_t>(a, n);
        case TypeId::Int64: return check_indices<int64_t>(a, n);
        case TypeId::UInt8: return check_indices<uint8_t>(a, n);
        case TypeId::UInt16: return check_indices<uint16_t>(a, n);
        case TypeId::UInt32: return check_indices<uint32_t>(a, n);
        // The other integer types are listed and is_integer was required above, so what remains is
        // UInt64.
        default: return check_indices<uint64_t>(a, n);
      }
    }
    default: {
      int64_t width = t.bit_width();
      // Types without a fixed width are refused here, except FixedSizeBinary of zero bytes, whose
      // values need no storage at all.
      if (width <= 0 && !(id == TypeId::FixedSizeBinary && t.byte_width() == 0))
        return fail(fmt::format("{} is not a valid array type", t.to_string()));
      if (id == TypeId::FixedSizeBinary && t.byte_width() < 0) return fail("FixedSizeBinary has a negative width");
      // One-bit values are packed, so 10 slots need 2 bytes; 32-bit values need 10 * 4 = 40.
      int64_t need = width == 1 ? bits::bytes_for(end) : end * (width / 8);
      if (buffer_size(a, 1) < need)
        return fail(fmt::format("{} array of length {} has a values buffer of {} bytes, needs {}", t.to_string(),
                                a.length, buffer_size(a, 1), need));
      return {};
    }
  }
}

}  // namespace

Status validate(const ArrayData& array) { return validate_impl(array, 0); }

// ---------------------------------------------------------------------------

ArrayPtr make_null_array(const TypePtr& type, int64_t length) {
  const TypeId id = type->id();
  // The Null type must not have a validity buffer, so it leaves before the bitmap is made.
  if (id == TypeId::Null) return make_array(type, length, {nullptr}, {}, nullptr, length);
  auto zeros = [](int64_t n) {
    BufferBuilder b;
    b.resize_zeroed(n);
    return b.finish();
  };
  // A clear bit means null, so a zeroed bitmap marks every slot null, and `length` can be passed
  // below as the null count without counting.
  BufferPtr validity = zeros(bits::bytes_for(length));
  switch (id) {
    case TypeId::Struct: {
      std::vector<ArrayPtr> children;
      // A struct's children must be as long as the struct even where its slots are null, so they
      // are made at full length.
      for (const auto& f : type->fields()) children.push_back(make_null_array(f.type, length));
      return make_array(type, length, {validity}, std::move(children), nullptr, length);
    }
    case TypeId::FixedSizeList:
      // Null slots of a fixed-size list still occupy their share of the child: 4 nulls of size 3
      // need 12 child slots.
      return make_array(type, length, {validity}, {make_null_array(type->field(0).type, length * type->list_size())},
                        nullptr, length);
    case TypeId::List:
    case TypeId::Map:
      // Offsets that are all zero make every list empty, so a child of length 0 is enough. There
      // is one more offset than slots: 3 nulls take 4 * 4 = 16 bytes.
      return make_array(type, length, {validity, zeros(4 * (length + 1))}, {make_null_array(type->field(0).type, 0)},
                        nullptr, length);
    case TypeId::LargeList:
      return make_array(type, length, {validity, zeros(8 * (length + 1))}, {make_null_array(type->field(0).type, 0)},
                        nullptr, length);
    case TypeId::Utf8:
    case TypeId::Binary: return make_array(type, length, {validity, zeros(4 * (length + 1)), zeros(0)}, {}, nullptr, length);
    case TypeId::LargeUtf8:
    case TypeId::LargeBinary:
      return make_array(type, length, {validity, zeros(8 * (length + 1)), zeros(0)}, {}, nullptr, length);
    case TypeId::Dictionary:
      return make_array(type, length, {validity, zeros(length * (type->index_type()->bit_width() / 8))}, {},
                        make_null_array(type->value_type(), 0), length);
    default: {
      int64_t w = type->bit_width();
      return make_array(type, length, {validity, zeros(w == 1 ? bits::bytes_for(length) : length * (w / 8))}, {},
                        nullptr, length);
    }
  }
}

ArrayPtr slice(const ArrayPtr& array, int64_t offset, int64_t length) {
  offset = std::clamp<int64_t>(offset, 0, array->length);
  // Clamped against the offset already clamped: on 10 slots, offset 8 and length 5 give the last
  // 2. An offset below zero becomes 0 without shortening the length.
  length = std::clamp<int64_t>(length, 0, array->length - offset);
  if (offset == 0 && length == array->length) return array;
  // Copies the descriptor only; buffers, children and dictionary stay shared with the source and
  // are kept alive by the slice.
  auto a = std::make_shared<ArrayData>(*array);
  // Offsets add up, so a slice at 3 of a slice at 4 starts at physical slot 7.
  a->offset = array->offset + offset;
  a->length = length;
  a->null_count = kUnknownNullCount;
  // The copied count describes the old range. Without a bitmap, is_null compares the count with
  // the length, so a Null array of 10 cut to 4 must count 4, or its slots would read as valid.
  // Counting makes a slice with a bitmap cost time in its length.
  a->null_count = count_nulls(*a);
  return a;
}

Result<ArrayPtr> concatenate(std::span<const ArrayPtr> arrays) {
  if (arrays.empty()) return fail("Cannot concatenate an empty list of arrays");
  std::vector<detail::Piece> pieces;
  pieces.reserve(arrays.size());
  const TypePtr& type = arrays[0]->type;
  for (const auto& a : arrays) {
    if (!same_type(a->type, type))
      return fail(fmt::format("Cannot concatenate arrays of types {} and {}", type->to_string(), a->type->to_string()));
    // Pieces hold plain pointers; the caller's `arrays` keep the data alive until gather returns.
    pieces.push_back({a.get(), 0, a->length});
  }
  // A single array is returned itself, offset included, and shares its buffers with the input.
  if (arrays.size() == 1) return arrays[0];
  return detail::gather(type, pieces);
}

// ---------------------------------------------------------------------------
// Equality

namespace {

// Declared ahead because it and slot_equal call each other, directly and through lists_equal, to
// follow nested values.
bool ranges_equal(const ArrayData& a, int64_t as, const ArrayData& b, int64_t bs, int64_t n);

// The array's own offset picks the entry, but the offsets found there are positions in the data or
// child and are used without adding it again.
template <class O>
std::pair<int64_t, int64_t> span_of(const ArrayData& a, int64_t i) {
  const O* off = a.buffers[1]->data_as<O>() + a.offset;
  return {off[i], off[i + 1]};
}

// Slot i of a and slot j of b, both variable-size binary with offsets O.
template <class O>
bool bytes_equal(const ArrayData& a, int64_t i, const ArrayData& b, int64_t j) {
  auto [x0, x1] = span_of<O>(a, i);
  auto [y0, y1] = span_of<O>(b, j);
  // Lengths are compared first, so memcmp never reads past the shorter value.
  return x1 - x0 == y1 - y0 &&
         std::memcmp(a.buffers[2]->data() + x0, b.buffers[2]->data() + y0, static_cast<size_t>(x1 - x0)) == 0;
}

// Slot i of a and slot j of b, both variable-size lists with offsets O.
template <class O>
bool lists_equal(const ArrayData& a, int64_t i, const ArrayData& b, int64_t j) {
  auto [x0, x1] = span_of<O>(a, i);
  auto [y0, y1] = span_of<O>(b, j);
  // Only the lengths of the two ranges must agree, not their places: child slots [2, 5) can equal
  // [10, 13).
  return x1 - x0 == y1 - y0 && ranges_equal(*a.children[0], x0, *b.children[0], y0, x1 - x0);
}

int64_t dict_index(const ArrayData& a, int64_t i) {
  // The aliasing constructor with an empty owner gives a pointer that neither counts nor frees
  // `a`. It must not outlive this call, and the view built from it ends with the return statement.
  ArrayPtr holder(std::shared_ptr<const ArrayData>{}, &a);  // non-owning
  return DictionaryArray(holder).index(i);
}

// Expects both slots to be valid and the types to be the same; ranges_equal makes sure of both
// before calling.
bool slot_equal(const ArrayData& a, int64_t i, const ArrayData& b, int64_t j) {
  const DataType& t = *a.type;
  switch (t.id()) {
    case TypeId::Null: return true;
    case TypeId::Boolean:
      return bits::get(a.buffers[1]->data(), a.offset + i) == bits::get(b.buffers[1]->data(), b.offset + j);
    case TypeId::Utf8:
    case TypeId::Binary:
      return bytes_equal<int32_t>(a, i, b, j);
    case TypeId::LargeUtf8:
    case TypeId::LargeBinary:
      return bytes_equal<int64_t>(a, i, b, j);
    case TypeId::List:
    case TypeId::Map:
      return lists_equal<int32_t>(a, i, b, j);
    case TypeId::LargeList:
      return lists_equal<int64_t>(a, i, b, j);
    case TypeId::FixedSizeList: {
      int64_t s = t.list_size();
      // The parent's offset is scaled along with the slot: offset 2, slot 1 and size 3 start at
      // child slot 9. The child's own offset is added later, when its slots are read.
      return ranges_equal(*a.children[0], (a.offset + i) * s, *b.children[0], (b.offset + j) * s, s);
    }
    case TypeId::Struct:
      for (size_t k = 0; k < a.children.size(); ++k)
        if (!ranges_equal(*a.children[k], a.offset + i, *b.children[k], b.offset + j, 1)) return false;
      return true;
    case TypeId::Dictionary:
      // Compares the values the indices lead to, so index 0 into ["a", "b"] equals index 1 into
      // ["b", "a"].
      return ranges_equal(*a.dictionary, dict_index(a, i), *b.dictionary, dict_index(b, j), 1);
    default: {
      int64_t w = t.bit_width() / 8;
      // Fixed-width values are equal when their bytes are, floats included: 0.0 and -0.0 differ,
      // while a NaN equals another with the same bits.
      return std::memcmp(a.buffers[1]->data() + (a.offset + i) * w, b.buffers[1]->data() + (b.offset + j) * w,
                         static_cast<size_t>(w)) == 0;
    }
  }
}

bool ranges_equal(const ArrayData& a, int64_t as, const ArrayData& b, int64_t bs, int64_t n) {
  // Tested even when n is 0, so empty arrays of different types are not equal.
  if (!same_type(a.type, b.type)) return false;
  for (int64_t k = 0; k < n; ++k) {
    bool an = a.is_null(as + k), bn = b.is_null(bs + k);
    if (an != bn) return false;
    // Two nulls match whatever bytes lie beneath them.
    if (!an && !slot_equal(a, as + k, b, bs + k)) return false;
  }
  return true;
}

}  // namespace

bool array_equals(const ArrayData& a, const ArrayData& b) {
  return a.length == b.length && ranges_equal(a, 0, b, 0, a.length);
}

// ---------------------------------------------------------------------------

float half_to_float(uint16_t h) {
  int sign = (h >> 15) & 1;
  int exp = (h >> 10) & 0x1F;
  int mant = h & 0x3FF;
  float v;
  // Exponent 0 holds zero and the subnormals, which have no implicit leading bit, and 31 holds
  // infinity and NaN. For the rest 0x400 restores the leading bit, and 25 is the bias of 15 plus
  // the 10 fraction bits: 0x3E00 has exponent 15 and fraction 512, so (512 + 1024) * 2^-10 = 1.5.
  // A NaN's payload is not carried over.
  if (exp == 0)
    v = std::ldexp(static_cast<float>(mant), -24);
  else if (exp == 31)
    v = mant ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else
    v = std::ldexp(static_cast<float>(mant | 0x400), exp - 25);
  // Negating, rather than comparing with zero, keeps the sign of zero: 0x8000 gives -0.0.
  return sign ? -v : v;
}

int StructArray::field_index(std::string_view name) const {
  const auto& fields = type()->fields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return static_cast<int>(i);
  // Test for this before calling field(), which casts its argument to size_t.
  return -1;
}

DictionaryArray::DictionaryArray(ArrayPtr data) : ArrayView(std::move(data)) {
  assert(type()->id() == TypeId::Dictionary);
  const TypePtr& it = type()->index_type();
  auto idx = std::make_shared<ArrayData>(*data_);
  idx->type = it;
  // Once retyped to the index type, the copy may no longer carry a dictionary: validate accepts
  // one only on Dictionary arrays.
  idx->dictionary = nullptr;
  indices_ = idx;
  // Points at the start of the buffer, not at the first slot; index() adds the offset itself. With
  // 4-byte indices, slot 2 at offset 5 is read from byte 28.
  indices_bytes_ = buffer(1);
  index_bytes_ = it->bit_width() / 8;
  index_kind_ = it->id();
}

}  // namespace plenrow::columnar
