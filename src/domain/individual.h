// The person record of the system: one Individual per person, with the 31
// fields in the order that is also the column order of the person-record file.
// Dates, years and ages stay text exactly as the registers delivered them.
//
// The field walk `Individual::trace_fields` is the one description of the
// fields: the person-record writer derives its schema from it and the reader
// matches column names through `Individual::field_from_name`, which is built
// from the same walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace plenrow::registers {
struct BefRecord;
}

namespace plenrow::domain {

// Sex of a person. An Individual with unknown sex has no Gender at all, which
// is a fourth state distinct from Other.
class Gender {
 public:
  enum Value : std::uint8_t { Male = 0, Female = 1, Other = 2 };

  // The variant names, in variant order; they are also the stored texts.
  static constexpr std::array<std::string_view, 3> kNames = {"Male", "Female", "Other"};

  constexpr Gender(Value value) noexcept : value_(value) {}
  constexpr operator Value() const noexcept { return value_; }

  constexpr std::string_view name() const noexcept { return kNames[value_]; }

  // The register sex code: "M" or "1" is Male, "K" or "2" is Female, any other
  // present code Other, an absent code no gender. Statistics Denmark codes sex
  // both ways, so both are read.
  static std::optional<Gender> from_register_code(std::optional<std::string_view> code);

  // The variant whose name is exactly `text`, or none.
  static std::optional<Gender> from_name(std::string_view text);

  // The error for a stored text that names no variant.
  static Error unknown_variant(std::string_view text);

 private:
  Value value_;
};

// What a field holds; the person-record file gives each kind one column type.
enum class FieldKind : std::uint8_t {
  Text,            // always present
  OptionalText,
  OptionalGender,
  Bool,            // always present
  OptionalInt32,
  OptionalFloat64,
  TextList,        // always present, possibly empty
  TextFloat64Map,  // always present, possibly empty
};

struct FieldInfo {
  std::string_view name;
  FieldKind kind;
};

using OptText = std::optional<std::string>;

// Maps keyed by PNR or id text that can be searched with a string_view.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

struct Individual {
  std::string pnr;
  OptText birth_date;
  std::optional<Gender> gender;
  OptText familie_id;
  OptText mother_pnr;
  OptText father_pnr;
  bool is_primary_subject = false;
  OptText age;
  std::optional<std::int32_t> municipality_code;
  OptText origin_country;
  OptText citizenship;
  OptText civil_status;
  OptText civil_status_date;
  OptText housing_type;
  std::optional<std::int32_t> children_in_family;
  std::optional<std::int32_t> persons_in_household;
  OptText family_arrangement;
  OptText migration_date;
  OptText migration_type;
  OptText death_date;
  OptText cause_of_death;
  std::vector<std::string> secondary_causes;
  OptText manner_of_death;
  std::optional<double> birth_weight;
  OptText birth_year;
  OptText gestational_age;
  OptText multiple_birth;
  std::vector<std::string> diagnoses;
  OptText education_level;
  OptText employment_status;
  std::map<std::string, double> income;

  static constexpr std::size_t kFieldCount = 31;

  // Visits the 31 fields in declaration order, calling
  // `visitor(index, name, member_pointer)` for each. The member pointer's type
  // tells the field's kind; it reads no values.
  template <class Visitor>
  static constexpr void trace_fields(Visitor&& visitor);

  // The names and kinds of the fields in declaration order, from the walk.
  static const std::array<FieldInfo, kFieldCount>& fields();

  // The position 0-30 of the field named exactly `name`, or none for any other
  // name (such a column is ignored).
  static std::optional<std::size_t> field_from_name(std::string_view name);

  // The person of a BEF record, or none when the record has no PNR.
  static std::optional<Individual> from_bef(const registers::BefRecord& record, bool is_primary_subject);

  // The birth year as a number: from `birth_year` when it is an unsigned
  // decimal, else from the first four digits of a "19"/"20" birth date, else
  // from the part after the last "/" of the birth date.
  std::optional<std::uint32_t> get_birth_year() const;

  bool operator==(const Individual&) const = default;
};

using IndividualMap = TextMap<Individual>;

template <class Visitor>
constexpr void Individual::trace_fields(Visitor&& v) {
  using I = Individual;
  v(0, "pnr", &I::pnr);
  v(1, "birth_date", &I::birth_date);
  v(2, "gender", &I::gender);
  v(3, "familie_id", &I::familie_id);
  v(4, "mother_pnr", &I::mother_pnr);
  v(5, "father_pnr", &I::father_pnr);
  v(6, "is_primary_subject", &I::is_primary_subject);
  v(7, "age", &I::age);
  v(8, "municipality_code", &I::municipality_code);
  v(9, "origin_country", &I::origin_country);
  v(10, "citizenship", &I::citizenship);
  v(11, "civil_status", &I::civil_status);
  v(12, "civil_status_date", &I::civil_status_date);
  v(13, "housing_type", &I::housing_type);
  v(14, "children_in_family", &I::children_in_family);
  v(15, "persons_in_household", &I::persons_in_household);
  v(16, "family_arrangement", &I::family_arrangement);
  v(17, "migration_date", &I::migration_date);
  v(18, "migration_type", &I::migration_type);
  v(19, "death_date", &I::death_date);
  v(20, "cause_of_death", &I::cause_of_death);
  v(21, "secondary_causes", &I::secondary_causes);
  v(22, "manner_of_death", &I::manner_of_death);
  v(23, "birth_weight", &I::birth_weight);
  v(24, "birth_year", &I::birth_year);
  v(25, "gestational_age", &I::gestational_age);
  v(26, "multiple_birth", &I::multiple_birth);
  v(27, "diagnoses", &I::diagnoses);
  v(28, "education_level", &I::education_level);
  v(29, "employment_status", &I::employment_status);
  v(30, "income", &I::income);
}

// The birth year a BEF birth date gives: the first four bytes of a text that
// begins with "19" or "20", else the text after the last "/" when the text
// starts with a numeric character; none otherwise.
std::optional<std::string> birth_year_from_bef_date(std::optional<std::string_view> foed_dag);

// The kind a member pointer of Individual stands for.
constexpr FieldKind field_kind_of(std::string Individual::*) { return FieldKind::Text; }
constexpr FieldKind field_kind_of(OptText Individual::*) { return FieldKind::OptionalText; }
constexpr FieldKind field_kind_of(std::optional<Gender> Individual::*) { return FieldKind::OptionalGender; }
constexpr FieldKind field_kind_of(bool Individual::*) { return FieldKind::Bool; }
constexpr FieldKind field_kind_of(std::optional<std::int32_t> Individual::*) { return FieldKind::OptionalInt32; }
constexpr FieldKind field_kind_of(std::optional<double> Individual::*) { return FieldKind::OptionalFloat64; }
constexpr FieldKind field_kind_of(std::vector<std::string> Individual::*) { return FieldKind::TextList; }
constexpr FieldKind field_kind_of(std::map<std::string, double> Individual::*) { return FieldKind::TextFloat64Map; }

}  // namespace plenrow::domain
