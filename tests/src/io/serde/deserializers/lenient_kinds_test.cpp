// The lenient kinds cell by cell, column type by column type.
#include <gtest/gtest.h>

#include <cmath>

#include "io/serde/deserializers/basic.h"
#include "io/serde/deserializers/datetime.h"
#include "support/columns.h"

namespace plenrow::io::serde::deserializers {
namespace {

using namespace plenrow::testing;
using columnar::TimeUnit;

// One decimal cell worth v divided by ten to the power of scale: dec(500, 2) is 5.00, dec(5, -2)
// is 500. The precision stays at 38, so a case varies only the digits and the scale.
ArrayPtr dec(__int128 v, int scale) {
  return prim<columnar::Decimal128Value>(columnar::decimal128(38, scale),
                                         {columnar::Decimal128Value::from_int128(v)});
}
// One unsigned cell of the given width. The casts wrap a value too big for the type without a
// word, so a case must pass one that fits. A type id not named in the switch gets uint64_t data,
// so pass unsigned types only.
ArrayPtr u(TypePtr type, uint64_t v) {
  switch (type->id()) {
    case columnar::TypeId::UInt8: return prim<uint8_t>(type, {static_cast<uint8_t>(v)});
    case columnar::TypeId::UInt16: return prim<uint16_t>(type, {static_cast<uint16_t>(v)});
    case columnar::TypeId::UInt32: return prim<uint32_t>(type, {static_cast<uint32_t>(v)});
    default: return prim<uint64_t>(type, {v});
  }
}
// One list cell holding the single value 1. The cases use it as a column that no scalar kind can
// read.
ArrayPtr list_of_ints() {
  auto b = columnar::ListBuilder::make(columnar::list(columnar::int32()));
  (*b)->append();
  (*b)->value_builder_as<columnar::Int32Builder>().append(1);
  return must((*b)->finish());
}

// Outcome of one cell: a value text, absent, or the type error's message;
// plus the warning line, if any.
struct Outcome {
  // All three results share one string so that a single comparison tells them apart. A text cell
  // that itself reads "absent" would look the same as an empty result.
  std::string value;  // "absent", "error: ..." or the value
  std::string warning;
};

// Runs f with the log captured. f's result leaves the capture through the reference to o, because
// captured_log hands back only the log.
template <class F>
Outcome run(F&& f) {
  Outcome o;
  std::string log = captured_log([&] { o.value = f(); });
  auto at = log.find("] ");
  // Keeps what follows the first "] " and drops the final newline. The 3 is the two characters of
  // "] " plus that newline: in "[x] abc\n" the bracket is at 2 and the size is 8, so three
  // characters are kept, "abc". A second warning would stay in the text and make the comparison
  // fail.
  if (at != std::string::npos) o.warning = log.substr(at + 2, log.size() - at - 3);
  return o;
}

// Error, empty and filled are tested in that order, because *r may be read only on success and **r
// only when the optional is filled.
template <class T>
std::string show(const Result<std::optional<T>>& r) {
  if (!r) return "error: " + r.error().message();
  if (!*r) return "absent";
  // std::to_string would print a bool as 1 or 0 and cut a double to six decimals, so that
  // 0.10000000149011612 became 0.100000. Both therefore get their own branch.
  if constexpr (std::is_same_v<T, bool>) return **r ? "true" : "false";
  else if constexpr (std::is_same_v<T, double>) return float_to_text(**r);
  else return std::to_string(**r);
}
// Text needs its own overload, since std::to_string takes numbers only. Being no template, it also
// wins over the one above when both match equally well.
std::string show(const Result<records::OptText>& r) {
  if (!r) return "error: " + r.error().message();
  if (!*r) return "absent";
  return std::string(**r);
}

// The tests read row 0 of the column, so the cell under test has to come first. For
// dict_utf8({"x", "-3"}, {1}) that row holds index 1 and so reads "-3".
struct Case {
  const char* what;
  ArrayPtr column;
  std::string value;
  // Leaving this out is a claim too: check compares it in every case, so the cell must then
  // convert, or fail, without a log line.
  std::string warning = "";
};

// Each case gets a capture of its own, so a warning cannot spill into the next one. The checks are
// EXPECT, so one bad cell does not hide those after it.
void check(const char* kind, const std::vector<Case>& cases, std::function<std::string(const ArrayPtr&)> f) {
  for (const auto& c : cases) {
    Outcome o = run([&] { return f(c.column); });
    EXPECT_EQ(o.value, c.value) << kind << ": " << c.what;
    EXPECT_EQ(o.warning, c.warning) << kind << ": " << c.what;
  }
}

// Three outcomes to keep apart: a cell that converts, a cell of an accepted type whose value does
// not fit (absent, with a warning), and a column type that is refused (an error, without a
// warning).
TEST(LenientKinds, I32ByColumnType) {
  // Decimals are judged by their text: 500 at scale 2 reads "5.00" and fails at the point, though
  // the float 3.0 passes as 3. At scale -2, 5 reads "500" and passes. 2147483648 is one above the
  // largest i32.
  check("i32",
        {
            {"null cell", i32({std::nullopt}), "absent"},
            {"null column", nulls(columnar::null(), 1), "absent"},
            {"int8", prim<int8_t>(columnar::int8(), {-5}), "-5"},
            {"uint16", u(columnar::uint16(), 65535), "65535"},
            {"int64 min i32", i64({INT32_MIN}), "-2147483648"},
            {"int64 too large", i64({2147483648LL}), "absent", "Integer value 2147483648 out of range for i32"},
            {"uint32 too large", u(columnar::uint32(), 4294967295u), "absent",
             "Unsigned integer value 4294967295 out of range for i32"},
            {"uint64 fits", u(columnar::uint64(), 7), "7"},
            {"date32 day count", date32({19000}), "19000"},
            {"timestamp raw", prim<int64_t>(columnar::timestamp(TimeUnit::Second), {12}), "12"},
            {"float 3.0", f64({3.0}), "3"},
            {"float 2.5", f64({2.5}), "absent", "Float value 2.5 is not a whole number"},
            {"float big", f64({2147483648.0}), "absent", "Float value 2147483648 out of range for i32"},
            {"float nan", f64({std::nan("")}), "absent", "Cannot convert NaN or infinite float to integer"},
            {"float32 0.1", prim<float>(columnar::float32(), {0.1f}), "absent",
             "Float value 0.10000000149011612 is not a whole number"},
            {"decimal 5.00", dec(500, 2), "absent", "Could not parse '5.00' as integer: invalid digit found in string"},
            {"decimal 500", dec(500, 0), "500"},
            {"decimal scale -2", dec(5, -2), "500"},
            {"text", utf8({" 1,234 "}), "1234"},
            {"large text", large_utf8({"12"}), "12"},
            {"dictionary text", dict_utf8({"x", "-3"}, {1}), "-3"},
            {"text 12a", utf8({"12a"}), "absent", "Could not parse '12a' as integer: invalid digit found in string"},
            {"boolean", booleans({true}), "error: invalid type: boolean `true`, expected a string or an integer"},
            {"binary", text<columnar::TypeId::Binary>({"x"}),
             "error: invalid type: byte array, expected a string or an integer"},
            {"list", list_of_ints(), "error: invalid type: sequence, expected a string or an integer"},
        },
        [](const ArrayPtr& c) { return show(deserialize_lenient_i32(c, 0)); });
}

// A double holds 53 significant bits, so the largest uint64, 18446744073709551615, rounds up to
// 2^64, which ends in 616. The float16 column stores raw bits: 0x3C00 has a zero fraction and an
// exponent equal to the bias, which makes 1.
TEST(LenientKinds, F64ByColumnType) {
  check("f64",
        {
            {"int32", i32({-3}), "-3"},
            {"uint64 max rounds", u(columnar::uint64(), UINT64_MAX), "18446744073709551616"},
            {"date32 raw", date32({19000}), "19000"},
            {"float32", prim<float>(columnar::float32(), {0.1f}), "0.10000000149011612"},
            {"float16", prim<uint16_t>(columnar::float16(), {0x3C00}), "1"},
            {"decimal", dec(12345, 2), "123.45"},
            {"text", utf8({"1,234.5"}), "1234.5"},
            {"text bad", utf8({" 12a "}), "absent", "Could not parse string as number: 12a"},
            {"boolean", booleans({false}), "error: invalid type: boolean `false`, expected a string or a float"},
            {"binary", text<columnar::TypeId::LargeBinary>({"x"}),
             "error: invalid type: byte array, expected a string or a float"},
        },
        [](const ArrayPtr& c) { return show(deserialize_lenient_f64(c, 0)); });
}

TEST(LenientKinds, BoolByColumnType) {
  // int8 -1 and uint8 255 have the same bits but must give different messages, so the sign of the
  // column type has to survive. Decimals go by text again: "1" is true, "1.00" is not. Floats are
  // refused by type, even 1.0.
  check("bool",
        {
            {"boolean", booleans({true}), "true"},
            {"int 0", i32({0}), "false"},
            {"int8 -1", prim<int8_t>(columnar::int8(), {-1}), "absent",
             "Integer value -1 not valid as boolean (expected 0 or 1)"},
            {"uint8 255", u(columnar::uint8(), 255), "absent",
             "Unsigned integer value 255 not valid as boolean (expected 0 or 1)"},
            {"uint16 7", u(columnar::uint16(), 7), "absent",
             "Unsigned integer value 7 not valid as boolean (expected 0 or 1)"},
            {"date32 1", date32({1}), "true"},
            {"decimal 1", dec(1, 0), "true"},
            {"decimal 1.00", dec(100, 2), "absent", "Could not parse '1.00' as boolean"},
            {"text", utf8({" Yes "}), "true"},
            {"text maybe", utf8({"maybe"}), "absent", "Could not parse 'maybe' as boolean"},
            {"float", f64({1.0}), "error: invalid type: floating point `1.0`, expected a string or a boolean"},
            {"float nan", f64({std::nan("")}), "error: invalid type: floating point `NaN`, expected a string or a boolean"},
        },
        [](const ArrayPtr& c) { return show(deserialize_lenient_bool(c, 0)); });
}

TEST(LenientKinds, StringByColumnType) {
  // Only the exact "null" counts as empty; "Null" is kept as text. A date32 gives its raw day
  // count, not a date. Floats are written without an exponent, and -0 keeps its sign. Integers
  // never pass through a double, so the largest uint64 keeps its last digit.
  check("string",
        {
            {"text trimmed", utf8({"  abc  "}), "abc"},
            {"text blanks", utf8({"   "}), "absent"},
            {"text null", utf8({"null"}), "absent"},
            {"text Null", utf8({"Null"}), "Null"},
            {"boolean", booleans({true}), "true"},
            {"int64", i64({-42}), "-42"},
            {"uint64", u(columnar::uint64(), UINT64_MAX), "18446744073709551615"},
            {"date32 not a date", date32({19000}), "19000"},
            {"float 2.0", f64({2.0}), "2"},
            {"float -0", f64({-0.0}), "-0"},
            {"float 1e21", f64({1e21}), "1000000000000000000000"},
            {"float inf", f64({-HUGE_VAL}), "-Infinity"},
            {"float32", prim<float>(columnar::float32(), {0.1f}), "0.10000000149011612"},
            {"decimal", dec(-5, 2), "-0.05"},
            {"decimal scale -2", dec(12, -2), "1200"},
            {"dictionary", dict_utf8({" K "}, {0}), "K"},
            {"list", list_of_ints(),
             "error: invalid type: sequence, expected a string or a value that can be converted to a string"},
        },
        [](const ArrayPtr& c) { return show(deserialize_lenient_string(c, 0)); });
}

TEST(LenientKinds, DateByColumnType) {
  // Zero is refused as a plain integer but accepted as a date32, where day 0 is a real date,
  // 1970-01-01.
  const std::string seconds_warning = "Could not interpret integer 0 as date timestamp";
  // For date64, -1 is one millisecond before 1970 and must give 1969-12-31, so the division into
  // days has to round down; rounding toward zero would give 1970-01-01. The decimal at scale 2
  // reads "202003.05", which matches no pattern, so the text comes back with a warning instead of
  // becoming absent. Signed integers are accepted while uint32 is refused.
  check("date",
        {
            {"int seconds", i64({1}), "1970-01-01"},
            {"int32 yyyymmdd", i32({20200305}), "2020-03-05"},
            {"int64 seconds 2019", i64({1552003200}), "2019-03-08"},
            {"int zero", i32({0}), "absent", seconds_warning},
            {"date32", date32({19000}), "2022-01-08"},
            {"date32 2099", date32({47481}), "2099-12-31"},
            {"date32 epoch", date32({0}), "1970-01-01"},
            {"date32 1936", date32({-12356}), "1936-03-04"},
            {"date64", prim<int64_t>(columnar::date64(), {1640995200000}), "2022-01-01"},
            {"date64 before 1970", prim<int64_t>(columnar::date64(), {-1}), "1969-12-31"},
            {"timestamp ms", prim<int64_t>(columnar::timestamp(TimeUnit::Millisecond), {1640995200000}), "2022-01-01"},
            {"timestamp utc ns 1900", prim<int64_t>(columnar::timestamp(TimeUnit::Nanosecond, "UTC"),
                                                    {-2208988800000000000}),
             "1900-01-01"},
            {"decimal", dec(20200305, 0), "2020-03-05"},
            {"decimal scale 2", dec(20200305, 2), "202003.05", "Could not parse date string: 202003.05"},
            {"text", utf8({" 25/03/2020 "}), "2020-03-25"},
            {"dictionary", dict_utf8({"2020-Mar-05"}, {0}), "2020-03-05"},
            {"boolean", booleans({true}), "error: invalid type: boolean `true`, expected a date string in a recognized format"},
            {"uint32", u(columnar::uint32(), 5), "error: invalid type: integer `5`, expected a date string in a recognized format"},
            {"float", f64({2.5}), "error: invalid type: floating point `2.5`, expected a date string in a recognized format"},
        },
        [](const ArrayPtr& c) { return show(deserialize_lenient_date(c, 0)); });
}

}  // namespace
}  // namespace plenrow::io::serde::deserializers
