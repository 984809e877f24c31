// The Parquet schema as a tree, and its mapping to Arrow fields: which Arrow
// type each root column arrives as, and how its leaf columns' definition and
// repetition levels rebuild it (LIST in the three-level layout and the
// legacy two-level and unannotated repeated forms, MAP, Struct). A stored
// Arrow schema ("ARROW:schema") refines the types where it names a
// compatible one (large offsets, dictionary, time zone, unit, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "columnar/type.h"
#include "parquet/metadata.h"

namespace plenrow::parquet {

// One leaf column of the file.
struct ColumnDescriptor {
  std::vector<std::string> path;  // names from the root's child to the leaf
  const SchemaElement* element = nullptr;
  Type physical = Type::BOOLEAN;
  int32_t type_length = 0;
  int16_t max_def = 0;
  int16_t max_rep = 0;
  int root = 0;  // index of the root column holding this leaf
  std::string path_string() const;
};

// How a leaf's physical values become the values of its Arrow array.
enum class LeafConversion : uint8_t {
  Copy,            // same bytes (INT32 -> Int32/Date32/Time32/UInt32, DOUBLE -> Float64, ...)
  Narrow,          // INT32 -> Int8/Int16/UInt8/UInt16 (low bytes); INT64 -> UInt32 (range checked)
  Widen,           // INT32 -> Int64/UInt64/Date64/Timestamp..., sign- or zero-extended, then scaled
  Scale,           // INT64 -> 64-bit target, times or divided by a factor; INT32 -> Time32(second)
  Boolean,
  Binary,          // BYTE_ARRAY / FIXED_LEN_BYTE_ARRAY -> Utf8, Binary, LargeUtf8, LargeBinary
  Dictionary,      // BYTE_ARRAY -> Dictionary of a binary-like value type
  FixedBinary,     // FIXED_LEN_BYTE_ARRAY -> FixedSizeBinary, Float16 (bytes as they are)
  Decimal,         // INT32/INT64/FIXED_LEN_BYTE_ARRAY/BYTE_ARRAY -> Decimal128
  Int96,           // INT96 -> Timestamp
  Null,            // all values null
};

struct ReadNode {
  enum class Kind : uint8_t { Leaf, Struct, List, Map };
  Kind kind = Kind::Leaf;
  std::string name;
  columnar::TypePtr type;
  bool nullable = true;
  // A slot of this node is valid when its definition level >= def_level.
  int16_t def_level = 0;
  // List and Map: an entry starts an element when its repetition level
  // <= elem_rep and its definition level >= elem_def.
  int16_t elem_def = 0;
  int16_t elem_rep = 0;
  // Struct: fields; List: the element; Map: key and value.
  std::vector<ReadNode> children;
  int first_leaf = -1;  // first leaf column under this node
  // Leaf only.
  int leaf = -1;
  LeafConversion conversion = LeafConversion::Copy;
  int64_t factor = 1;    // Widen/Scale/Int96: multiply by factor, or divide when divide is set
  bool divide = false;
  bool is_signed = true;  // Widen: sign- or zero-extension
};

struct FileSchema {
  std::vector<ColumnDescriptor> columns;  // leaves, in file order
  std::vector<ReadNode> roots;            // one per root column
  columnar::SchemaPtr arrow;              // Arrow schema of the roots
};

// Builds the tree from the flattened schema elements, checking child counts,
// names, repetition and physical types. `stored` is the Arrow schema found
// under "ARROW:schema" (null when absent or unreadable).
Result<FileSchema> build_schema(const std::vector<SchemaElement>& elements, const columnar::SchemaPtr& stored);

}  // namespace plenrow::parquet
