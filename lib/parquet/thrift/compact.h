// Thrift compact protocol: the encoding of every Parquet footer and page
// header. The reader works on an untrusted byte span: every read is
// bounds-checked, nesting is depth-limited, and the first fault makes the
// reader sticky-failed (later reads return zeros), so decoders can read a
// whole struct and check `ok()` once. Unknown fields of any type are skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plenrow::parquet::thrift {

// Wire types of the compact protocol (field header low nibble, container
// element types).
enum class WireType : uint8_t {
  Stop = 0,
  BoolTrue = 1,
  BoolFalse = 2,
  Byte = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

struct ListHeader {
  WireType element_type = WireType::Stop;
  uint32_t size = 0;
};

class CompactReader {
 public:
  static constexpr int kDefaultMaxDepth = 64;

  explicit CompactReader(std::span<const uint8_t> data, int max_depth = kDefaultMaxDepth)
      : data_(data), max_depth_(max_depth) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Bytes consumed so far (a page header's length).
  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }

  // Reads one struct: calls `on_field(id, type)` for each field; the handler
  // reads the value with the typed readers below and returns true, or returns
  // false to have the value skipped. Booleans carried in the field header are
  // read with `read_bool()`.
  template <class F>
  void read_struct(F&& on_field) {
    if (!enter()) return;
    int16_t last_id = 0;
    while (ok()) {
      uint8_t header = read_byte();
      if (!ok() || header == 0) break;
      auto type = static_cast<WireType>(header & 0x0f);
      int delta = header >> 4;
      int16_t id = delta != 0 ? static_cast<int16_t>(last_id + delta) : read_i16();
      if (!ok()) break;
      if (type == WireType::BoolTrue || type == WireType::BoolFalse) {
        pending_bool_ = type == WireType::BoolTrue ? 1 : 0;
      } else if (!valid_field_type(type)) {
        fail(std::string("invalid field type ") + std::to_string(static_cast<int>(type)));
        break;
      }
      if (!on_field(id, type)) skip(type);
      pending_bool_ = -1;
      last_id = id;
    }
    leave();
  }

  // Reads a list (or set) header; the size is checked against the remaining
  // bytes, since every element takes at least one byte.
  ListHeader read_list_header();

  // Typed value readers. `read_bool` serves both a struct field (value in
  // the header) and a list element (one byte).
  bool read_bool();
  int8_t read_i8();
  int16_t read_i16();
  int32_t read_i32();
  int64_t read_i64();
  double read_double();
  // Binary/string: a view into the input (valid while the input is).
  std::string_view read_binary();
  std::string read_string() { return std::string(read_binary()); }

  // Skips a value of the given wire type (nested values included).
  void skip(WireType type);

  // Marks the reader as failed with `message` (keeps the first message).
  void fail(std::string message);

  // Reads a list of elements of the expected wire type with `read_element`.
  // A list of another element type is skipped and reported as a fault.
  template <class F>
  void read_list(WireType expected, F&& read_element) {
    ListHeader h = read_list_header();
    if (!ok()) return;
    if (h.element_type != expected &&
        !(expected == WireType::BoolTrue && h.element_type == WireType::BoolFalse)) {
      fail("unexpected list element type " + std::to_string(static_cast<int>(h.element_type)));
      return;
    }
    if (!enter()) return;
    for (uint32_t i = 0; i < h.size && ok(); ++i) read_element();
    leave();
  }

 private:
  uint8_t read_byte();
  uint64_t read_varint();
  bool enter();
  void leave() { --depth_; }
  static bool valid_field_type(WireType t);

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  int depth_ = 0;
  int max_depth_;
  int pending_bool_ = -1;  // -1: no header-carried boolean pending
  std::string error_;
};

// Appends compact-protocol values to a byte vector. Structs nest: each
// `begin_struct` must be matched by `end_struct`.
class CompactWriter {
 public:
  explicit CompactWriter(std::vector<uint8_t>& out) : out_(out) {}

  void begin_struct() { last_ids_.push_back(0); }
  void end_struct() {
    out_.push_back(0);
    last_ids_.pop_back();
  }

  // Field headers; the value follows with the plain writers below.
  void field_header(int16_t id, WireType type);
  void bool_field(int16_t id, bool v) { field_header(id, v ? WireType::BoolTrue : WireType::BoolFalse); }
  void i8_field(int16_t id, int8_t v) {
    field_header(id, WireType::Byte);
    write_i8(v);
  }
  void i16_field(int16_t id, int16_t v) {
    field_header(id, WireType::I16);
    write_i16(v);
  }
  void i32_field(int16_t id, int32_t v) {
    field_header(id, WireType::I32);
    write_i32(v);
  }
  void i64_field(int16_t id, int64_t v) {
    field_header(id, WireType::I64);
    write_i64(v);
  }
  void binary_field(int16_t id, std::string_view v) {
    field_header(id, WireType::Binary);
    write_binary(v);
  }
  // A struct-valued field: writes the header and opens the nested struct.
  void begin_struct_field(int16_t id) {
    field_header(id, WireType::Struct);
    begin_struct();
  }
  void list_field_header(int16_t id, WireType element_type, size_t size) {
    field_header(id, WireType::List);
    list_header(element_type, size);
  }

  void list_header(WireType element_type, size_t size);
  void write_bool_element(bool v) { out_.push_back(v ? 1 : 2); }
  void write_i8(int8_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void write_i16(int16_t v) { write_varint(zigzag(v)); }
  void write_i32(int32_t v) { write_varint(zigzag(v)); }
  void write_i64(int64_t v) { write_varint(zigzag(v)); }
  void write_binary(std::string_view v);

 private:
  static uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
  void write_varint(uint64_t v);

  std::vector<uint8_t>& out_;
  std::vector<int16_t> last_ids_;
};

}  // namespace plenrow::parquet::thrift
