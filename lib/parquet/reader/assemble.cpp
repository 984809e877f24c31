#include "parquet/reader/assemble.h"

#include <fmt/format.h>

#include <cstring>

#include "columnar/builder.h"

namespace plenrow::parquet {

namespace col = columnar;

namespace {

struct Ctx {
  int16_t rep = 0;
  int16_t def = 0;
};

// Slots of a node within one leaf batch: one validity byte per slot.
struct Slots {
  std::vector<uint8_t> valid;
  int64_t count = 0;
  int64_t nulls = 0;
};

void find_slots(const LeafBatch& b, int16_t max_def, Ctx ctx, int16_t def_level, Slots& s) {
  s.valid.clear();
  s.nulls = 0;
  const bool has_def = !b.def.empty();
  const bool has_rep = !b.rep.empty();
  if (!has_rep && !has_def) {
    s.count = b.entries;
    s.valid.assign(static_cast<size_t>(b.entries), 1);
    return;
  }
  if (!has_rep && ctx.def == 0) {
    // Every entry is a slot: one branch-free pass.
    s.count = b.entries;
    s.valid.resize(static_cast<size_t>(b.entries));
    // Locals only: a byte store could otherwise alias the bounds.
    const int16_t* d = b.def.data();
    uint8_t* v = s.valid.data();
    const int64_t n = b.entries;
    for (int64_t i = 0; i < n; ++i) v[i] = d[i] >= def_level;
    int64_t nulls = 0;
    for (int64_t i = 0; i < n; ++i) nulls += d[i] < def_level;
    s.nulls = nulls;
    return;
  }
  s.valid.reserve(static_cast<size_t>(b.entries));
  for (int64_t i = 0; i < b.entries; ++i) {
    int16_t r = has_rep ? b.rep[static_cast<size_t>(i)] : 0;
    int16_t d = has_def ? b.def[static_cast<size_t>(i)] : max_def;
    if (r <= ctx.rep && d >= ctx.def) {
      bool v = d >= def_level;
      s.valid.push_back(v);
      s.nulls += !v;
    }
  }
  s.count = static_cast<int64_t>(s.valid.size());
}

col::BufferPtr validity_bitmap(const Slots& s) {
  if (s.nulls == 0) return nullptr;
  col::BufferBuilder b;
  b.resize_zeroed(col::bits::bytes_for(s.count));
  uint8_t* p = b.data();
  const uint8_t* v = s.valid.data();
  const int64_t count = s.count;
  const int64_t whole = count / 8;
  for (int64_t k = 0; k < whole; ++k, v += 8) {
    uint8_t byte = 0;
    for (int j = 0; j < 8; ++j) byte |= static_cast<uint8_t>(v[j] << j);
    p[k] = byte;
  }
  for (int64_t i = whole * 8; i < count; ++i)
    if (s.valid[static_cast<size_t>(i)]) col::bits::set(p, i);
  return b.finish();
}

// Spreads `n` dense values of width W at the front of `buf` over `slots`
// (in place, from the back), zeroing null slots.
template <size_t W>
void spread_fixed(uint8_t* buf, const Slots& s, int64_t n) {
  int64_t j = n;
  for (int64_t i = s.count - 1; i >= 0; --i) {
    uint8_t* dst = buf + static_cast<size_t>(i) * W;
    if (s.valid[static_cast<size_t>(i)]) {
      --j;
      if (j != i) std::memmove(dst, buf + static_cast<size_t>(j) * W, W);
    } else {
      std::memset(dst, 0, W);
    }
  }
}

void spread_fixed_dyn(uint8_t* buf, const Slots& s, int64_t n, size_t w) {
  int64_t j = n;
  for (int64_t i = s.count - 1; i >= 0; --i) {
    uint8_t* dst = buf + static_cast<size_t>(i) * w;
    if (s.valid[static_cast<size_t>(i)]) {
      --j;
      if (j != i) std::memmove(dst, buf + static_cast<size_t>(j) * w, w);
    } else {
      std::memset(dst, 0, w);
    }
  }
}

void spread(col::BufferBuilder& values, const Slots& s, int64_t n, size_t w) {
  values.resize_uninitialized(s.count * static_cast<int64_t>(w));
  if (s.nulls == 0) return;
  uint8_t* buf = values.data();
  switch (w) {
    case 1: spread_fixed<1>(buf, s, n); break;
    case 2: spread_fixed<2>(buf, s, n); break;
    case 4: spread_fixed<4>(buf, s, n); break;
    case 8: spread_fixed<8>(buf, s, n); break;
    case 16: spread_fixed<16>(buf, s, n); break;
    default: spread_fixed_dyn(buf, s, n, w); break;
  }
}

template <class O>
void spread_offsets(col::BufferBuilder& offsets, const Slots& s, int64_t n) {
  offsets.resize_uninitialized((s.count + 1) * static_cast<int64_t>(sizeof(O)));
  if (s.nulls == 0) return;
  O* o = reinterpret_cast<O*>(offsets.data());
  int64_t c = n;
  o[s.count] = o[c];
  for (int64_t i = s.count - 1; i >= 0; --i) {
    if (s.valid[static_cast<size_t>(i)]) --c;
    o[i] = o[c];
  }
}

// Applies `f(dense index, slot)` to each valid slot, writing T values into a
// new zero-filled buffer of count slots.
template <class T, class F>
col::BufferPtr convert_values(const Slots& s, F&& f) {
  col::BufferBuilder out;
  out.resize_zeroed(s.count * static_cast<int64_t>(sizeof(T)));
  T* dst = reinterpret_cast<T*>(out.data());
  int64_t j = 0;
  for (int64_t i = 0; i < s.count; ++i)
    if (s.valid[static_cast<size_t>(i)]) dst[i] = f(j++);
  return out.finish();
}

int64_t load_i64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

int32_t load_i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Big-endian two's complement of up to 16 bytes.
col::Decimal128Value decimal_from_be(const uint8_t* p, size_t n) {
  unsigned __int128 v = (n > 0 && (p[0] & 0x80)) ? ~static_cast<unsigned __int128>(0) : 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return col::Decimal128Value::from_int128(static_cast<__int128>(v));
}

class Assembler {
 public:
  Assembler(const std::vector<ColumnDescriptor>& columns, std::vector<LeafBatch>& leaves)
      : columns_(columns), leaves_(leaves) {}

  Result<col::ArrayPtr> build(const ReadNode& n, Ctx ctx) {
    switch (n.kind) {
      case ReadNode::Kind::Leaf: return leaf(n, ctx);
      case ReadNode::Kind::Struct: return struct_(n, ctx);
      case ReadNode::Kind::List:
      case ReadNode::Kind::Map: return list(n, ctx);
    }
    return fail("internal: unknown node kind");
  }

 private:
  const LeafBatch& batch_of(const ReadNode& n) const { return leaves_[static_cast<size_t>(n.first_leaf)]; }
  int16_t max_def_of(const ReadNode& n) const { return columns_[static_cast<size_t>(n.first_leaf)].max_def; }

  Result<col::ArrayPtr> leaf(const ReadNode& n, Ctx ctx) {
    LeafBatch& b = leaves_[static_cast<size_t>(n.leaf)];
    const ColumnDescriptor& c = columns_[static_cast<size_t>(n.leaf)];
    Slots s;
    find_slots(b, c.max_def, ctx, n.def_level, s);
    if (s.count - s.nulls != b.num_values)
      return fail(fmt::format("column '{}': {} values decoded for {} non-null slots", c.path_string(), b.num_values,
                              s.count - s.nulls));
    const col::TypePtr& type = n.type;
    const int64_t nv = b.num_values;
    auto make = [&](std::vector<col::BufferPtr> buffers) -> col::ArrayPtr {
      buffers.insert(buffers.begin(), validity_bitmap(s));
      return col::make_array(type, s.count, std::move(buffers), {}, nullptr, s.nulls);
    };
    switch (n.conversion) {
      case LeafConversion::Null:
        return col::make_null_array(type, s.count);
      case LeafConversion::Copy:
      case LeafConversion::FixedBinary: {
        size_t w = c.physical == Type::FIXED_LEN_BYTE_ARRAY ? static_cast<size_t>(c.type_length)
                   : (c.physical == Type::INT32 || c.physical == Type::FLOAT) ? 4 : 8;
        spread(b.values, s, nv, w);
        return make({b.values.finish()});
      }
      case LeafConversion::Scale: {
        if (c.physical == Type::INT32) {
          auto* v = reinterpret_cast<int32_t*>(b.values.data());
          for (int64_t i = 0; i < nv; ++i) {
            if (n.divide) {
              v[i] /= static_cast<int32_t>(n.factor);
            } else if (__builtin_mul_overflow(v[i], static_cast<int32_t>(n.factor), &v[i])) {
              return fail(fmt::format("column '{}': value out of range for {}", c.path_string(), type->to_string()));
            }
          }
          spread(b.values, s, nv, 4);
          return make({b.values.finish()});
        }
        auto* v = reinterpret_cast<int64_t*>(b.values.data());
        for (int64_t i = 0; i < nv; ++i) {
          if (n.divide) {
            v[i] /= n.factor;
          } else if (__builtin_mul_overflow(v[i], n.factor, &v[i])) {
            return fail(fmt::format("column '{}': value out of range for {}", c.path_string(), type->to_string()));
          }
        }
        spread(b.values, s, nv, 8);
        return make({b.values.finish()});
      }
      case LeafConversion::Narrow: {
        const uint8_t* src = b.values.data();
        if (c.physical == Type::INT64) {
          for (int64_t j = 0; j < nv; ++j) {
            int64_t v = load_i64(src + 8 * j);
            if (v < 0 || v > int64_t{UINT32_MAX})
              return fail(fmt::format("column '{}': value {} out of range for {}", c.path_string(), v,
                                      type->to_string()));
          }
          return make({convert_values<uint32_t>(s, [&](int64_t j) { return static_cast<uint32_t>(load_i64(src + 8 * j)); })});
        }
        int w = type->bit_width() / 8;
        if (w == 1) return make({convert_values<uint8_t>(s, [&](int64_t j) { return static_cast<uint8_t>(load_i32(src + 4 * j)); })});
        return make({convert_values<uint16_t>(s, [&](int64_t j) { return static_cast<uint16_t>(load_i32(src + 4 * j)); })});
      }
      case LeafConversion::Widen: {
        const uint8_t* src = b.values.data();
        bool overflow = false;
        auto buf = convert_values<int64_t>(s, [&](int64_t j) {
          int32_t raw = load_i32(src + 4 * j);
          int64_t v = n.is_signed ? static_cast<int64_t>(raw) : static_cast<int64_t>(static_cast<uint32_t>(raw));
          int64_t out = 0;
          if (n.divide) return v / n.factor;
          overflow |= __builtin_mul_overflow(v, n.factor, &out);
          return out;
        });
        if (overflow)
          return fail(fmt::format("column '{}': value out of range for {}", c.path_string(), type->to_string()));
        return make({buf});
      }
      case LeafConversion::Decimal: {
        const uint8_t* src = b.values.data();
        switch (c.physical) {
          case Type::INT32:
            return make({convert_values<col::Decimal128Value>(
                s, [&](int64_t j) { return col::Decimal128Value::from_int128(load_i32(src + 4 * j)); })});
          case Type::INT64:
            return make({convert_values<col::Decimal128Value>(
                s, [&](int64_t j) { return col::Decimal128Value::from_int128(load_i64(src + 8 * j)); })});
          case Type::FIXED_LEN_BYTE_ARRAY: {
            auto w = static_cast<size_t>(c.type_length);
            return make({convert_values<col::Decimal128Value>(
                s, [&](int64_t j) { return decimal_from_be(src + w * static_cast<size_t>(j), w); })});
          }
          case Type::BYTE_ARRAY: {
            const int64_t* o64 = reinterpret_cast<const int64_t*>(b.offsets.data());
            const int32_t* o32 = reinterpret_cast<const int32_t*>(b.offsets.data());
            auto off = [&](int64_t j) { return b.large_offsets ? o64[j] : static_cast<int64_t>(o32[j]); };
            for (int64_t j = 0; j < nv; ++j)
              if (off(j + 1) - off(j) > 16)
                return fail(fmt::format("column '{}': a decimal value of {} bytes does not fit Decimal128",
                                        c.path_string(), off(j + 1) - off(j)));
            return make({convert_values<col::Decimal128Value>(s, [&](int64_t j) {
              return decimal_from_be(src + off(j), static_cast<size_t>(off(j + 1) - off(j)));
            })});
          }
          default:
            return fail("internal: decimal of an unexpected physical type");
        }
      }
      case LeafConversion::Int96: {
        const uint8_t* src = b.values.data();
        bool overflow = false;
        auto buf = convert_values<int64_t>(s, [&](int64_t j) {
          const uint8_t* p = src + 12 * j;
          // Exact in 128 bits, so a coarser unit holds what nanoseconds cannot.
          __int128 ns = static_cast<__int128>(static_cast<int64_t>(load_i32(p + 8)) - 2440588) * 86400000000000 +
                        load_i64(p);
          // Rounded down, so an instant before 1970 stays in its own unit.
          __int128 v = n.divide ? ns / n.factor - (ns % n.factor < 0 ? 1 : 0) : ns;
          if (v > INT64_MAX || v < INT64_MIN) {
            overflow = true;
            return int64_t{0};
          }
          return static_cast<int64_t>(v);
        });
        if (overflow)
          return fail(fmt::format("column '{}': an INT96 timestamp lies outside the range of {}", c.path_string(),
                                  type->to_string()));
        return make({buf});
      }
      case LeafConversion::Boolean: {
        col::BufferBuilder bits;
        bits.resize_zeroed(col::bits::bytes_for(s.count));
        const uint8_t* src = b.values.data();
        int64_t j = 0;
        for (int64_t i = 0; i < s.count; ++i)
          if (s.valid[static_cast<size_t>(i)] && src[j++]) col::bits::set(bits.data(), i);
        return make({bits.finish()});
      }
      case LeafConversion::Binary: {
        if (b.large_offsets) spread_offsets<int64_t>(b.offsets, s, nv);
        else spread_offsets<int32_t>(b.offsets, s, nv);
        if (c.physical == Type::FIXED_LEN_BYTE_ARRAY) return fail("internal: fixed bytes as binary");
        return make({b.offsets.finish(), b.values.finish()});
      }
      case LeafConversion::Dictionary: {
        PLENROW_ASSIGN_OR_RETURN(auto builder, col::DictionaryBuilder::make(type));
        builder->reserve(s.count);
        const int64_t* o64 = reinterpret_cast<const int64_t*>(b.offsets.data());
        const int32_t* o32 = reinterpret_cast<const int32_t*>(b.offsets.data());
        const char* data = reinterpret_cast<const char*>(b.values.data());
        int64_t j = 0;
        for (int64_t i = 0; i < s.count; ++i) {
          if (!s.valid[static_cast<size_t>(i)]) {
            builder->append_null();
            continue;
          }
          int64_t lo = b.large_offsets ? o64[j] : o32[j];
          int64_t hi = b.large_offsets ? o64[j + 1] : o32[j + 1];
          ++j;
          builder->append(std::string_view(data + lo, static_cast<size_t>(hi - lo)));
        }
        return builder->finish();
      }
    }
    return fail("internal: unknown leaf conversion");
  }

  Result<col::ArrayPtr> struct_(const ReadNode& n, Ctx ctx) {
    Slots s;
    find_slots(batch_of(n), max_def_of(n), ctx, n.def_level, s);
    std::vector<col::ArrayPtr> children;
    for (const auto& ch : n.children) {
      PLENROW_ASSIGN_OR_RETURN(auto a, build(ch, ctx));
      if (a->length != s.count)
        return fail(fmt::format("the leaf columns of '{}' disagree on its number of values ({} and {})", n.name,
                                s.count, a->length));
      children.push_back(std::move(a));
    }
    return col::make_array(n.type, s.count, {validity_bitmap(s)}, std::move(children), nullptr, s.nulls);
  }

  Result<col::ArrayPtr> list(const ReadNode& n, Ctx ctx) {
    const LeafBatch& b = batch_of(n);
    const int16_t max_def = max_def_of(n);
    const bool fixed = n.type->id() == col::TypeId::FixedSizeList;
    const bool large = fixed || n.type->id() == col::TypeId::LargeList;
    Slots s;
    s.valid.reserve(static_cast<size_t>(b.entries));
    col::BufferBuilder offsets;
    int64_t count = 0;
    auto push = [&](int64_t v) {
      if (large) offsets.append_value<int64_t>(v);
      else offsets.append_value<int32_t>(static_cast<int32_t>(v));
    };
    const bool has_def = !b.def.empty();
    const bool has_rep = !b.rep.empty();
    for (int64_t i = 0; i < b.entries; ++i) {
      int16_t r = has_rep ? b.rep[static_cast<size_t>(i)] : 0;
      int16_t d = has_def ? b.def[static_cast<size_t>(i)] : max_def;
      if (r <= ctx.rep && d >= ctx.def) {
        push(count);
        bool v = d >= n.def_level;
        s.valid.push_back(v);
        s.nulls += !v;
      }
      if (r <= n.elem_rep && d >= n.elem_def) ++count;
    }
    if (!large && count > INT32_MAX)
      return fail(fmt::format("list column '{}' holds more than 2^31 values in one batch", n.name));
    push(count);
    s.count = static_cast<int64_t>(s.valid.size());
    Ctx inner{n.elem_rep, n.elem_def};
    col::ArrayPtr child;
    if (n.kind == ReadNode::Kind::Map) {
      PLENROW_ASSIGN_OR_RETURN(auto key, build(n.children[0], inner));
      PLENROW_ASSIGN_OR_RETURN(auto value, build(n.children[1], inner));
      if (key->length != count || value->length != count)
        return fail(fmt::format("the leaf columns of map '{}' disagree on its number of entries", n.name));
      if (key->null_count > 0) return fail(fmt::format("map '{}' holds a null key", n.name));
      child = col::make_array(n.type->field(0).type, count, {nullptr}, {key, value}, nullptr, 0);
    } else {
      PLENROW_ASSIGN_OR_RETURN(child, build(n.children[0], inner));
      if (child->length != count)
        return fail(fmt::format("the leaf columns of list '{}' disagree on its number of elements ({} and {})", n.name,
                                count, child->length));
    }
    if (fixed) return fixed_size_list(n, s, offsets, std::move(child));
    return col::make_array(n.type, s.count, {validity_bitmap(s), offsets.finish()}, {std::move(child)}, nullptr,
                           s.nulls);
  }

  // A list column stored for a FixedSizeList: every valid list must hold
  // the type's size of elements; null lists hold none in the file and get
  // that many null elements here.
  Result<col::ArrayPtr> fixed_size_list(const ReadNode& n, const Slots& s, col::BufferBuilder& offsets,
                                        col::ArrayPtr child) {
    const int64_t size = n.type->list_size();
    const auto* o = reinterpret_cast<const int64_t*>(offsets.data());
    for (int64_t i = 0; i < s.count; ++i) {
      int64_t len = o[i + 1] - o[i];
      if (len != (s.valid[static_cast<size_t>(i)] ? size : 0))
        return fail(fmt::format("column '{}': a list of {} elements where the type {} wants {}", n.name, len,
                                n.type->to_string(), s.valid[static_cast<size_t>(i)] ? size : 0));
    }
    if (s.nulls > 0 && size > 0) {
      // Runs of valid lists come from the child, runs of null ones from
      // one array of nulls.
      const col::TypePtr& item = n.type->field(0).type;
      std::vector<col::ArrayPtr> parts;
      col::ArrayPtr nulls;
      for (int64_t i = 0; i < s.count;) {
        bool v = s.valid[static_cast<size_t>(i)];
        int64_t j = i;
        while (j < s.count && static_cast<bool>(s.valid[static_cast<size_t>(j)]) == v) ++j;
        if (v) {
          parts.push_back(col::slice(child, o[i], o[j] - o[i]));
        } else {
          if (!nulls) nulls = col::make_null_array(item, s.nulls * size);
          parts.push_back(col::slice(nulls, 0, (j - i) * size));
        }
        i = j;
      }
      PLENROW_ASSIGN_OR_RETURN(child, col::concatenate(parts));
    }
    return col::make_array(n.type, s.count, {validity_bitmap(s)}, {std::move(child)}, nullptr, s.nulls);
  }

  const std::vector<ColumnDescriptor>& columns_;
  std::vector<LeafBatch>& leaves_;
};

}  // namespace

Result<col::ArrayPtr> assemble_column(const ReadNode& root, const std::vector<ColumnDescriptor>& columns,
                                      std::vector<LeafBatch>& leaves) {
  Assembler a(columns, leaves);
  return a.build(root, Ctx{});
}

}  // namespace plenrow::parquet
