/*
 * Turns the flat list of schema elements from the file's metadata into a tree of read nodes with
 * Arrow types, plus one column descriptor per leaf. It works in two passes: Parser walks the list
 * depth first, checks it and computes the levels, then Mapper walks the resulting raw tree and
 * picks node kinds, types and value conversions. A stored Arrow schema, if its root fields match,
 * travels down beside the raw tree and refines what the file alone implies. Leaf types are settled
 * first and nested types are built from them on the way back up. Malformed input ends the build
 * with an error.
 */
#include "parquet/schema.h"

#include <fmt/format.h>

namespace plenrow::parquet {

namespace col = columnar;

std::string ColumnDescriptor::path_string() const {
  std::string s;
  for (const auto& p : path) {
    if (!s.empty()) s += '.';
    s += p;
  }
  return s;
}

namespace {

// Bounds the recursion of parse on a schema read from a file. Root columns start at depth 1, so
// depth 64 is accepted and 65 fails. Mapper recurses over the same tree and is bounded by it too.
constexpr int kMaxNesting = 64;

// One schema element with its children attached. `e` points into the caller's element list; `def`
// and `rep` are the highest levels reached at this node, its own repetition included. `leaf` stays
// -1 for groups, while `first_leaf` is the index of the leftmost leaf below, or of the node
// itself.
struct RawNode {
  const SchemaElement* e = nullptr;
  std::vector<RawNode> children;
  int16_t def = 0;
  int16_t rep = 0;
  int leaf = -1;
  int first_leaf = -1;
  // A child count of zero is treated like a missing one: the node then has to qualify as a leaf
  // with a physical type.
  bool is_group() const { return e->num_children.has_value() && *e->num_children > 0; }
  FieldRepetitionType repetition() const { return e->repetition_type.value_or(FieldRepetitionType::REQUIRED); }
};

// One instance serves all root columns, because `pos` and `columns` carry on from one root to the
// next. `path` is a stack of the names from the root column down to the current node.
struct Parser {
  const std::vector<SchemaElement>& elements;
  std::vector<ColumnDescriptor>& columns;
  size_t pos = 0;
  int root = 0;
  std::vector<std::string> path;

  // Consumes one element and, by recursion, all of its descendants, leaving `pos` at the next
  // sibling. Leaves are appended to `columns` in the order they are met, so leaf indices follow
  // the depth-first order of the schema.
  Result<RawNode> parse(int16_t parent_def, int16_t parent_rep, int depth) {
    if (pos >= elements.size()) return fail("schema ends before all announced children are listed");
    if (depth > kMaxNesting) return fail("schema nests deeper than " + std::to_string(kMaxNesting) + " levels");
    RawNode n;
    n.e = &elements[pos++];
    const SchemaElement& e = *n.e;
    if (!e.repetition_type) return fail("schema field '" + e.name + "' has no repetition type");
    auto r = *e.repetition_type;
    if (r != FieldRepetitionType::REQUIRED && r != FieldRepetitionType::OPTIONAL &&
        r != FieldRepetitionType::REPEATED)
      return fail("schema field '" + e.name + "' has the unknown repetition " + to_string(r));
    // Optional and repeated nodes add a definition level, repeated ones a repetition level as
    // well. An optional list of optional values gives (1,0) for the outer group, (2,1) for the
    // repeated group and (3,1) for the element.
    n.def = static_cast<int16_t>(parent_def + (r != FieldRepetitionType::REQUIRED ? 1 : 0));
    n.rep = static_cast<int16_t>(parent_rep + (r == FieldRepetitionType::REPEATED ? 1 : 0));
    path.push_back(e.name);
    if (n.is_group()) {
      int32_t count = *e.num_children;
      // `pos` is already past this group, so the difference is what is left for its descendants.
      // The check comes before the reserve, which keeps a huge announced count from causing a huge
      // allocation.
      if (static_cast<size_t>(count) > elements.size() - pos)
        return fail("schema group '" + e.name + "' announces " + std::to_string(count) + " children, only " +
                    std::to_string(elements.size() - pos) + " elements follow");
      n.children.reserve(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) {
        PLENROW_ASSIGN_OR_RETURN(auto child, parse(n.def, n.rep, depth + 1));
        n.children.push_back(std::move(child));
      }
      // `front()` is valid because is_group() holds only for a count above zero.
      n.first_leaf = n.children.front().first_leaf;
    } else {
      // A negative count makes is_group() false, so it arrives here and has to be rejected before
      // the node can pass as a leaf.
      if (e.num_children && *e.num_children < 0)
        return fail("schema field '" + e.name + "' has a negative child count");
      if (!e.type) return fail("schema field '" + e.name + "' has neither a physical type nor children");
      auto t = static_cast<int32_t>(*e.type);
      // The enum value comes straight from the file. Rejecting unknown numbers here lets the later
      // switches over the physical type rely on a known one.
      if (t < 0 || t > static_cast<int32_t>(Type::FIXED_LEN_BYTE_ARRAY))
        return fail("schema field '" + e.name + "' has the unknown physical type " + std::to_string(t));
      ColumnDescriptor c;
      c.path = path;
      // The descriptor keeps a pointer into the caller's element vector, so that vector must stay
      // alive and unmoved for as long as the descriptors' `element` is used.
      c.element = &e;
      c.physical = *e.type;
      c.max_def = n.def;
      c.max_rep = n.rep;
      c.root = root;
      if (c.physical == Type::FIXED_LEN_BYTE_ARRAY) {
        if (!e.type_length || *e.type_length <= 0 || *e.type_length > (1 << 24))
          return fail("FIXED_LEN_BYTE_ARRAY field '" + e.name + "' has the invalid length " +
                      std::to_string(e.type_length.value_or(0)));
        c.type_length = *e.type_length;
      } else if (c.physical == Type::INT96) {
        c.type_length = 12;
      }
      // The index is taken before the push, so it equals the position the descriptor is about to
      // get.
      n.leaf = n.first_leaf = static_cast<int>(columns.size());
      columns.push_back(std::move(c));
    }
    // The early error returns skip this pop; that does no harm because a failed parse abandons the
    // whole Parser.
    path.pop_back();
    return n;
  }
};

bool has_converted(const SchemaElement& e, ConvertedType t) { return e.converted_type && *e.converted_type == t; }

// An unrecognized logical type counts as absent, which lets callers fall back to the older
// converted type. When a recognized one exists, callers ignore the converted type.
const LogicalType* logical(const SchemaElement& e) {
  return e.logical_type && e.logical_type->kind != LogicalType::UNRECOGNIZED ? &*e.logical_type : nullptr;
}

col::TimeUnit unit_of(TimeUnit u) {
  switch (u.kind) {
    case TimeUnit::MILLIS: return col::TimeUnit::Millisecond;
    case TimeUnit::MICROS: return col::TimeUnit::Microsecond;
    default: return col::TimeUnit::Nanosecond;
  }
}

int64_t unit_per_second(col::TimeUnit u) {
  switch (u) {
    case col::TimeUnit::Second: return 1;
    case col::TimeUnit::Millisecond: return 1000;
    case col::TimeUnit::Microsecond: return 1000000;
    default: return 1000000000;
  }
}

// Missing precision in a converted type arrives as 0 and is refused here. A scale equal to the
// precision is allowed: precision 4 with scale 4 holds 0.1234.
Status decimal_leaf(ReadNode& n, const ColumnDescriptor& c, int32_t precision, int32_t scale) {
  if (c.physical == Type::FIXED_LEN_BYTE_ARRAY && c.type_length > 16)
    return fail(fmt::format("decimal column of {} bytes does not fit Decimal128", c.type_length));
  if (precision <= 0 || precision > 38 || scale < 0 || scale > precision)
    return fail(fmt::format("decimal precision {} and scale {} are not supported (Decimal128 holds up to 38 digits)",
                            precision, scale));
  n.type = col::decimal128(precision, scale);
  n.conversion = LeafConversion::Decimal;
  return {};
}

// The Arrow type a leaf arrives as without a stored Arrow schema.
Status infer_leaf(ReadNode& n, const ColumnDescriptor& c) {
  const SchemaElement& e = *c.element;
  const LogicalType* lt = logical(e);
  n.conversion = LeafConversion::Copy;
  // Checked before the physical type matters: a column annotated this way reads as nulls whatever
  // its storage.
  if (lt && lt->kind == LogicalType::UNKNOWN) {
    n.type = col::null();
    n.conversion = LeafConversion::Null;
    return {};
  }
  // Decimals can sit on several physical types, so they are handled ahead of the switch over them.
  if (lt && lt->kind == LogicalType::DECIMAL) return decimal_leaf(n, c, lt->precision, lt->scale);
  if (!lt && has_converted(e, ConvertedType::DECIMAL))
    return decimal_leaf(n, c, e.precision.value_or(0), e.scale.value_or(0));

  switch (c.physical) {
    case Type::BOOLEAN:
      n.type = col::boolean();
      n.conversion = LeafConversion::Boolean;
      return {};
    case Type::INT32: {
      int bits = 32;
      bool is_signed = true;
      if (lt && lt->kind == LogicalType::INTEGER) {
        bits = lt->bit_width;
        is_signed = lt->is_signed;
      } else if (!lt && e.converted_type) {
        switch (*e.converted_type) {
          case ConvertedType::INT_8: bits = 8; break;
          case ConvertedType::INT_16: bits = 16; break;
          case ConvertedType::UINT_8: bits = 8, is_signed = false; break;
          case ConvertedType::UINT_16: bits = 16, is_signed = false; break;
          case ConvertedType::UINT_32: bits = 32, is_signed = false; break;
          default: break;
        }
      }
      // Date and time are tested before the bit width, because they leave `bits` at 32 and would
      // otherwise end as plain int32.
      if ((lt && lt->kind == LogicalType::DATE) || (!lt && has_converted(e, ConvertedType::DATE))) {
        n.type = col::date32();
      } else if ((lt && lt->kind == LogicalType::TIME && lt->unit.kind == TimeUnit::MILLIS) ||
                 (!lt && has_converted(e, ConvertedType::TIME_MILLIS))) {
        n.type = col::time32(col::TimeUnit::Millisecond);
      } else if (bits == 8) {
        n.type = is_signed ? col::int8() : col::uint8();
        // The file stores these values in 32 bits each, so they need narrowing and not a plain
        // copy.
        n.conversion = LeafConversion::Narrow;
      } else if (bits == 16) {
        n.type = is_signed ? col::int16() : col::uint16();
        n.conversion = LeafConversion::Narrow;
      } else {
        n.type = is_signed ? col::int32() : col::uint32();
      }
      return {};
    }
    case Type::INT64:
      if (lt && lt->kind == LogicalType::TIMESTAMP) {
        n.type = col::timestamp(unit_of(lt->unit),
                                lt->is_adjusted_to_utc ? std::optional<std::string>("UTC") : std::nullopt);
      } else if (lt && lt->kind == LogicalType::TIME && lt->unit.kind != TimeUnit::MILLIS) {
        n.type = col::time64(unit_of(lt->unit));
      } else if (lt && lt->kind == LogicalType::INTEGER && !lt->is_signed) {
        n.type = col::uint64();
      } else if (!lt && has_converted(e, ConvertedType::TIMESTAMP_MILLIS)) {
        // The converted type carries no flag for local time, and its timestamps are defined as
        // normalized to UTC.
        n.type = col::timestamp(col::TimeUnit::Millisecond, "UTC");
      } else if (!lt && has_converted(e, ConvertedType::TIMESTAMP_MICROS)) {
        n.type = col::timestamp(col::TimeUnit::Microsecond, "UTC");
      } else if (!lt && has_converted(e, ConvertedType::TIME_MICROS)) {
        n.type = col::time64(col::TimeUnit::Microsecond);
      } else if (!lt && has_converted(e, ConvertedType::UINT_64)) {
        n.type = col::uint64();
      } else {
        n.type = col::int64();
      }
      return {};
    case Type::INT96:
      // Microseconds hold every day of the years 1 to 9999; nanoseconds end
      // in 2262, before the far-future dates registers use as "no end".
      n.type = col::timestamp(col::TimeUnit::Microsecond);
      n.conversion = LeafConversion::Int96;
      // The factor divides nanoseconds down to microseconds: 5,000,000 ns become 5,000 us.
      n.factor = 1000;
      n.divide = true;
      return {};
    case Type::FLOAT:
      n.type = col::float32();
      return {};
    case Type::DOUBLE:
      n.type = col::float64();
      return {};
    case Type::BYTE_ARRAY: {
      // With a logical type present the converted one is not consulted, so a non-text logical type
      // yields binary even beside a UTF8 converted type.
      bool text = lt ? (lt->kind == LogicalType::STRING || lt->kind == LogicalType::ENUM || lt->kind == LogicalType::JSON)
                     : (has_converted(e, ConvertedType::UTF8) || has_converted(e, ConvertedType::ENUM) ||
                        has_converted(e, ConvertedType::JSON));
      n.type = text ? col::utf8() : col::binary();
      n.conversion = LeafConversion::Binary;
      return {};
    }
    case Type::FIXED_LEN_BYTE_ARRAY:
      if (lt && lt->kind == LogicalType::FLOAT16 && c.type_length == 2) {
        n.type = col::float16();
      } else {
        n.type = col::fixed_size_binary(c.type_length);
      }
      n.conversion = LeafConversion::FixedBinary;
      return {};
  }
  return fail("unknown physical type");
}

// Adopts the stored Arrow type of a leaf where the file's values can be
// read as it; otherwise the inferred type stays.
void refine_leaf(ReadNode& n, const ColumnDescriptor& c, const col::TypePtr& stored) {
  using col::TypeId;
  const col::DataType& s = *stored;
  // `i` refers to the type `n.type` holds now. adopt replaces that pointer, so `i` must not be
  // read afterwards; the branches below return right after adopting.
  const col::DataType& i = *n.type;
  if (s == i) return;
  auto adopt = [&](LeafConversion conv, int64_t factor = 1, bool divide = false) {
    n.type = stored;
    n.conversion = conv;
    n.factor = factor;
    n.divide = divide;
  };
  switch (c.physical) {
    case Type::BYTE_ARRAY:
      // Decimals and null columns on byte arrays have another conversion and keep their inferred
      // type.
      if (n.conversion != LeafConversion::Binary) return;
      if (col::is_binary_like(s.id())) return adopt(LeafConversion::Binary);
      if (s.id() == TypeId::Dictionary && s.index_type() && col::is_integer(s.index_type()->id()) && s.value_type() &&
          col::is_binary_like(s.value_type()->id()))
        return adopt(LeafConversion::Dictionary);
      return;
    case Type::INT32:
      // Dates are days in the file and milliseconds in Date64, at 86,400,000 per day: day 2
      // becomes 172,800,000.
      if (s.id() == TypeId::Date64 && i.id() == TypeId::Date32) return adopt(LeafConversion::Widen, 86400000);
      // Seconds are kept as milliseconds in the file.
      if (s.id() == TypeId::Time32 && s.unit() == col::TimeUnit::Second && i.id() == TypeId::Time32 &&
          i.unit() == col::TimeUnit::Millisecond)
        return adopt(LeafConversion::Scale, 1000, true);
      if (i.id() == TypeId::Int32 && (s.id() == TypeId::UInt32 || s.id() == TypeId::Int32))
        return adopt(LeafConversion::Copy);
      return;
    case Type::INT64:
      // Lets through the plain 64-bit inferences and holds back decimals and nulls, whose
      // conversion must survive.
      if (n.conversion != LeafConversion::Copy) return;
      if (s.id() == TypeId::Timestamp) {
        if (i.id() == TypeId::Timestamp) {
          int64_t from = unit_per_second(i.unit()), to = unit_per_second(s.unit());
          if (from == to) return adopt(LeafConversion::Copy);
          // The factor is the ratio of the two units. Milliseconds read as nanoseconds multiply by
          // 1,000,000; microseconds read as milliseconds divide by 1,000. With equal units the
          // types can still differ, as in the time zone, and the values are copied.
          return from < to ? adopt(LeafConversion::Scale, to / from) : adopt(LeafConversion::Scale, from / to, true);
        }
        // A bare INT64 has no unit of its own, so its values are taken to be in the stored type's
        // unit already.
        if (i.id() == TypeId::Int64) return adopt(LeafConversion::Copy);
        return;
      }
      if ((s.id() == TypeId::Date64 || s.id() == TypeId::Duration || s.id() == TypeId::UInt64) &&
          i.id() == TypeId::Int64)
        return adopt(LeafConversion::Copy);
      // Writers without an unsigned 32-bit annotation keep UInt32 as INT64.
      if (s.id() == TypeId::UInt32 && (i.id() == TypeId::Int64 || i.id() == TypeId::UInt64))
        return adopt(LeafConversion::Narrow);
      if (s.id() == TypeId::Time64 && i.id() == TypeId::Time64 && s.unit() == i.unit()) return adopt(LeafConversion::Copy);
      return;
    case Type::INT96:
      if (s.id() == TypeId::Timestamp) {
        int64_t to = unit_per_second(s.unit());
        // The divisor is nanoseconds per target unit: 1 for nanoseconds, 1,000,000 for
        // milliseconds.
        return adopt(LeafConversion::Int96, 1000000000 / to, true);
      }
      return;
    case Type::FIXED_LEN_BYTE_ARRAY:
      if (s.id() == TypeId::Float16 && c.type_length == 2) return adopt(LeafConversion::FixedBinary);
      return;
    default:
      return;
  }
}

bool is_list_like(col::TypeId id) {
  return id == col::TypeId::List || id == col::TypeId::LargeList || id == col::TypeId::FixedSizeList;
}

// Holds a reference to the finished descriptors, so parsing must be complete before mapping
// starts. Its methods call each other through field(), which decides the kind of a node and
// recurses into its children.
struct Mapper {
  const std::vector<ColumnDescriptor>& columns;

  col::Field field_of(const ReadNode& n) const { return col::Field(n.name, n.type, n.nullable); }

  // Builds a nested type out of the children's types, so it must run after all children have been
  // appended. `stored` contributes just names, the large offsets and the fixed list size; the
  // child types come from the nodes.
  Status finish_type(ReadNode& n, const col::TypePtr& stored) const {
    using col::TypeId;
    switch (n.kind) {
      case ReadNode::Kind::Leaf:
        return {};
      case ReadNode::Kind::Struct: {
        std::vector<col::Field> fields;
        for (const auto& ch : n.children) fields.push_back(field_of(ch));
        n.type = col::struct_(std::move(fields));
        return {};
      }
      case ReadNode::Kind::List: {
        bool large = stored && stored->id() == TypeId::LargeList;
        col::Field element = field_of(n.children[0]);
        // Writers name the element "element" in the file but keep the Arrow
        // name ("item") in the stored schema; the stored one is the type's.
        if (stored && is_list_like(stored->id()) && stored->num_fields() == 1) element.name = stored->field(0).name;
        // The list size is not part of the file's own schema, so it has to come from the stored
        // type.
        if (stored && stored->id() == TypeId::FixedSizeList && stored->list_size() >= 0)
          n.type = col::fixed_size_list(std::move(element), stored->list_size());
        else
          n.type = large ? col::large_list(std::move(element)) : col::list(std::move(element));
        return {};
      }
      case ReadNode::Kind::Map: {
        std::vector<col::Field> kv = {field_of(n.children[0]), field_of(n.children[1])};
        // Arrow map keys cannot be null, so the type says so even if the file declares the key
        // optional. The child node itself is left unchanged.
        kv[0].nullable = false;
        std::string entries_name = stored && stored->id() == TypeId::Map && stored->num_fields() == 1
                                       ? stored->field(0).name
                                       : std::string("key_value");
        n.type = col::map(col::Field(entries_name, col::struct_(std::move(kv)), false), false);
        return {};
      }
    }
    return {};
  }

  // The stored type of child `i` of a nested stored type, when its shape fits.
  static col::TypePtr stored_child(const col::TypePtr& stored, ReadNode::Kind kind, size_t i, size_t count,
                                   const std::string& name) {
    // A null result is no error: the subtree below falls back to the types inferred from the file.
    if (!stored) return nullptr;
    using col::TypeId;
    switch (kind) {
      case ReadNode::Kind::Struct:
        // Struct fields are matched by position and name together. One renamed field loses its own
        // stored type, while a different field count loses those of all the fields.
        if (stored->id() == TypeId::Struct && static_cast<size_t>(stored->num_fields()) == count &&
            stored->field(i).name == name)
          return stored->field(i).type;
        return nullptr;
      case ReadNode::Kind::List:
        // `name` is not compared for lists, since element names differ between the file and the
        // stored schema.
        if (is_list_like(stored->id()) && stored->num_fields() == 1)
          return stored->field(0).type;
        return nullptr;
      case ReadNode::Kind::Map:
        if (stored->id() == TypeId::Map && stored->num_fields() == 1) {
          const auto& entries = stored->field(0).type;
          if (entries && entries->id() == TypeId::Struct && entries->num_fields() == 2) return entries->field(i).type;
        }
        return nullptr;
      default:
        return nullptr;
    }
  }

  // A node of `kind` for raw node `r`, with the place in the levels that
  // every kind shares.
  static ReadNode node_for(ReadNode::Kind kind, const RawNode& r, bool as_element) {
    ReadNode n;
    n.kind = kind;
    n.name = r.e->name;
    n.nullable = !as_element && r.repetition() == FieldRepetitionType::OPTIONAL;
    // For a node that is not a repeated element, an entry with a definition level of at least this
    // value has the node present.
    n.def_level = r.def;
    n.first_leaf = r.first_leaf;
    return n;
  }

  // A list or map node whose elements are the repetitions of `repeated`.
  static ReadNode repeated_node_for(ReadNode::Kind kind, const RawNode& r, bool as_element, const RawNode& repeated) {
    ReadNode n = node_for(kind, r, as_element);
    n.elem_def = repeated.def;
    n.elem_rep = repeated.rep;
    return n;
  }

  Result<ReadNode> leaf(const RawNode& r, bool as_element, const col::TypePtr& stored) const {
    ReadNode n = node_for(ReadNode::Kind::Leaf, r, as_element);
    n.leaf = n.first_leaf = r.leaf;
    const auto& c = columns[static_cast<size_t>(r.leaf)];
    // Inference has to come first: refine_leaf compares the stored type with the inferred one and
    // may replace the conversion chosen here.
    PLENROW_TRY(with_context(infer_leaf(n, c), [&] { return "column '" + c.path_string() + "'"; }));
    if (stored) refine_leaf(n, c, stored);
    return n;
  }

  Result<ReadNode> group_as_struct(const RawNode& r, bool as_element, const col::TypePtr& stored) const {
    ReadNode n = node_for(ReadNode::Kind::Struct, r, as_element);
    for (size_t i = 0; i < r.children.size(); ++i) {
      auto st = stored_child(stored, ReadNode::Kind::Struct, i, r.children.size(), r.children[i].e->name);
      // Passing false makes a repeated child become a list of its own within the struct.
      PLENROW_ASSIGN_OR_RETURN(auto ch, field(r.children[i], false, st));
      n.children.push_back(std::move(ch));
    }
    PLENROW_TRY(finish_type(n, stored));
    return n;
  }

  // A field of a group (or a root column). `as_element` maps a repeated
  // node as the element it stands for (its own repetition is then the
  // enclosing list's).
  Result<ReadNode> field(const RawNode& r, bool as_element, const col::TypePtr& stored) const {
    const SchemaElement& e = *r.e;
    if (!as_element && r.repetition() == FieldRepetitionType::REPEATED) {
      // A repeated field outside LIST / MAP: a non-null list of required elements.
      ReadNode n = repeated_node_for(ReadNode::Kind::List, r, as_element, r);
      n.nullable = false;
      // `r.def` includes the level added by the repetition itself, while the list exists one level
      // lower. For a repeated root column the list sits at 0 and its elements at 1, so level 0
      // means an empty list.
      n.def_level = static_cast<int16_t>(r.def - 1);
      auto st = stored_child(stored, ReadNode::Kind::List, 0, 1, e.name);
      // The same raw node is mapped again, now as the element. The flag keeps this call from
      // entering the repeated branch once more and recursing without end.
      PLENROW_ASSIGN_OR_RETURN(auto elem, field(r, true, st));
      n.children.push_back(std::move(elem));
      PLENROW_TRY(finish_type(n, stored));
      return n;
    }
    if (!r.is_group()) return leaf(r, as_element, stored);

    const LogicalType* lt = logical(e);
    bool is_list = lt ? lt->kind == LogicalType::LIST : has_converted(e, ConvertedType::LIST);
    bool is_map = lt ? lt->kind == LogicalType::MAP
                     : (has_converted(e, ConvertedType::MAP) || has_converted(e, ConvertedType::MAP_KEY_VALUE));
    if (is_list) {
      if (r.children.size() != 1 || r.children[0].repetition() != FieldRepetitionType::REPEATED)
        return fail("LIST group '" + e.name + "' must hold exactly one repeated field");
      const RawNode& rep = r.children[0];
      // The list takes its level from the outer group and its elements theirs from the repeated
      // field. With an optional outer group these are 1 and 2: level 0 is a null list, 1 an empty
      // one, and 2 or more has an element.
      ReadNode n = repeated_node_for(ReadNode::Kind::List, r, as_element, rep);
      auto st = stored_child(stored, ReadNode::Kind::List, 0, 1, "");
      ReadNode elem;
      if (!rep.is_group()) {
        // The two-level form with a bare repeated value: there is no level for a null element, so
        // elements are not nullable.
        PLENROW_ASSIGN_OR_RETURN(elem, leaf(rep, true, st));
      } else if (rep.children.size() > 1 || rep.e->name == "array" || rep.e->name == e.name + "_tuple") {
        // The repeated group is the element itself (a struct, or a list of
        // the legacy two-level form).
        PLENROW_ASSIGN_OR_RETURN(elem, field(rep, true, st));
      } else {
        // The three-level form: the repeated group is a mere wrapper and is dropped. Its single
        // child keeps its own repetition, so an optional child gives nullable elements.
        PLENROW_ASSIGN_OR_RETURN(elem, field(rep.children[0], false, st));
      }
      n.children.push_back(std::move(elem));
      PLENROW_TRY(finish_type(n, stored));
      return n;
    }
    if (is_map) {
      if (r.children.size() != 1 || r.children[0].repetition() != FieldRepetitionType::REPEATED ||
          !r.children[0].is_group())
        return fail("MAP group '" + e.name + "' must hold exactly one repeated group");
      const RawNode& kv = r.children[0];
      if (kv.children.size() == 1) {
        // A map without values reads as the list of its keys.
        ReadNode n = repeated_node_for(ReadNode::Kind::List, r, as_element, kv);
        // The stored type is left out here and below, because a stored map type does not have the
        // shape of a list.
        PLENROW_ASSIGN_OR_RETURN(auto key, field(kv.children[0], false, nullptr));
        n.children.push_back(std::move(key));
        PLENROW_TRY(finish_type(n, nullptr));
        return n;
      }
      // A group has at least one child and the one-child case has returned, so this catches three
      // or more.
      if (kv.children.size() != 2)
        return fail("MAP group '" + e.name + "' must hold a key and a value field, it holds " +
                    std::to_string(kv.children.size()));
      ReadNode n = repeated_node_for(ReadNode::Kind::Map, r, as_element, kv);
      for (size_t i = 0; i < 2; ++i) {
        auto st = stored_child(stored, ReadNode::Kind::Map, i, 2, "");
        PLENROW_ASSIGN_OR_RETURN(auto ch, field(kv.children[i], false, st));
        n.children.push_back(std::move(ch));
      }
      PLENROW_TRY(finish_type(n, stored));
      return n;
    }
    return group_as_struct(r, as_element, stored);
  }
};

}  // namespace

// `stored` may be null, and one that does not match is ignored without an error. The result refers
// to `elements` through its column descriptors.
Result<FileSchema> build_schema(const std::vector<SchemaElement>& elements, const columnar::SchemaPtr& stored) {
  FileSchema fs;
  if (elements.empty()) return fail("the schema is empty");
  const SchemaElement& root = elements[0];
  int32_t count = root.num_children.value_or(0);
  // The sign is tested before the cast, which would turn a negative count into a huge one. The
  // subtraction cannot wrap because the list is not empty.
  if (count < 0 || static_cast<size_t>(count) > elements.size() - 1)
    return fail("the schema root announces " + std::to_string(count) + " columns, only " +
                std::to_string(elements.size() - 1) + " elements follow");
  Parser parser{elements, fs.columns, 0, 0, {}};
  // Skips the root element, which adds no level and no path part; its children therefore start
  // from levels 0 and 0.
  parser.pos = 1;
  std::vector<RawNode> raw;
  for (int32_t i = 0; i < count; ++i) {
    parser.root = i;
    PLENROW_ASSIGN_OR_RETURN(auto node, parser.parse(0, 0, 1));
    raw.push_back(std::move(node));
  }
  // Every group took exactly the children it announced, so elements left over belong to no column,
  // and the root's count disagrees with the list.
  if (parser.pos != elements.size())
    return fail("the schema lists " + std::to_string(elements.size() - parser.pos) +
                " elements outside the tree its root announces");

  // The stored schema is used only when its root fields match by name.
  bool use_stored = stored && stored->num_fields() == count;
  // All or nothing at this level: one differing name drops the stored types of all columns, unlike
  // inside a struct, where a mismatch costs one field.
  for (int32_t i = 0; use_stored && i < count; ++i)
    use_stored = stored->field(static_cast<size_t>(i)).name == raw[static_cast<size_t>(i)].e->name;

  Mapper mapper{fs.columns};
  std::vector<col::Field> fields;
  for (size_t i = 0; i < raw.size(); ++i) {
    col::TypePtr st = use_stored ? stored->field(i).type : nullptr;
    PLENROW_ASSIGN_OR_RETURN(auto node, mapper.field(raw[i], false, st));
    // The field copies what it needs from the node, so this must come before the node is moved
    // from on the next line.
    fields.push_back(mapper.field_of(node));
    fs.roots.push_back(std::move(node));
  }
  fs.arrow = col::schema(std::move(fields));
  return fs;
}

}  // namespace plenrow::parquet
