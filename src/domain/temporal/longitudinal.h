// Per-person hospital-admission timelines of the study-cohort pipeline, dates
// whose month and day may be unknown, and the early severe chronic disease
// (SCD) test applied to them.
//
// Timelines exist for every person of the pipeline; the pipeline files into
// them only the admissions at an early age that carry an early-SCD code, the
// only ones any later step looks at.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/individual.h"
#include "domain/temporal/date_pattern.h"

namespace plenrow::domain::temporal {

// A date whose month and day may be absent. Ordered by year, month, day; an
// absent part sorts before any present one.
struct PartialDate {
  std::uint32_t year = 0;
  std::optional<std::uint32_t> month;
  std::optional<std::uint32_t> day;

  auto operator<=>(const PartialDate&) const = default;
  bool operator==(const PartialDate&) const = default;

  static PartialDate year_only(std::uint32_t year) { return PartialDate{year, std::nullopt, std::nullopt}; }

  // The first day the date can stand for (1 January of a year alone); none
  // when that is no calendar date.
  std::optional<Date> first_day() const;
};

// "%Y-%m-%d" or "%d/%m/%Y" as a full date; else the first four bytes as a
// year alone when they are four digits, or "+" and three digits; else none.
std::optional<PartialDate> parse_partial_date(std::string_view text);

enum class HealthEventType { HospitalAdmission };

struct HealthEvent {
  HealthEventType event_type = HealthEventType::HospitalAdmission;
  PartialDate date;
  // "Hospital admission (RECNUM: {})".
  std::string description;
  // The LPR_DIAG codes filed under the admission's record number, in record order.
  std::vector<std::string> diagnosis_codes;
  std::string source = "LPR_ADM";
  std::string category = "admission";
  std::optional<std::string> hospital_code;
  // "speciality" and "department", each when recorded.
  std::map<std::string, std::string> metadata;
};

struct HealthTimeline {
  std::string pnr;
  // Events by date, dates ascending; within a date in the order added.
  std::map<PartialDate, std::vector<HealthEvent>> events;
  std::optional<PartialDate> birth_date;
  std::optional<PartialDate> death_date;

  // Age in whole years on `date`: the difference of the years, one less when
  // both months are known and the birthday has not come yet. None without a
  // birth date or before it.
  std::optional<double> age_at(const PartialDate& date) const;

  // Whether the person is aged 0 to `max_scd_age` on `date`, the ages at
  // which a diagnosis counts as early.
  bool at_early_age(const PartialDate& date, double max_scd_age) const;

  void add_event(HealthEvent event);
};

// Three-character ICD-10 prefixes of early severe chronic disease, besides
// every code beginning with "C".
inline constexpr std::string_view EARLY_SCD_CODE_PREFIXES[] = {
    "E10", "E11", "F70", "F71", "F72", "F73", "Q90", "G80",
    "M30", "M31", "M32", "M33", "M34", "M35", "K50", "K51",
};

// True when the code, as written, begins with one of the prefixes or with
// "C"; LPR writes its codes with a leading "D" ("DE109"), so a code also
// qualifies when it begins with "D" and the rest qualifies as written. No
// trimming or case folding.
bool is_early_scd_code(std::string_view code);

// One person with an early SCD diagnosis.
struct ScdCase {
  std::string pnr;
  // All codes of the qualifying admission, also those that do not qualify.
  std::vector<std::string> diagnosis_codes;
  double age_at_diagnosis = 0;
  PartialDate diagnosis_date;
};

// Early SCD status of one timeline.
struct EarlyScdStatus {
  enum Kind { Case, Control, Neither };
  Kind kind = Neither;
  // For a case.
  std::optional<ScdCase> scd_case;
};

using TimelineMap = std::unordered_map<std::string, HealthTimeline, TextHash, std::equal_to<>>;

struct LongitudinalAnalyzer {
  TimelineMap timelines;
  PartialDate study_start;
  PartialDate study_end;

  LongitudinalAnalyzer(std::uint32_t start_year, std::uint32_t end_year)
      : study_start(PartialDate::year_only(start_year)), study_end(PartialDate::year_only(end_year)) {}

  // A timeline without events under the person's PNR, replacing any there.
  void add_individual(const Individual& individual);

  // A case when an admission at an age from 0 to `max_scd_age` carries an
  // early-SCD code (the earliest such admission); else a control when the
  // person is older than `max_scd_age` in `current_year`; else neither, as is
  // everyone without a birth date.
  static EarlyScdStatus classify(const HealthTimeline& timeline, double max_scd_age, std::int32_t current_year);

  // Every timeline classified: the cases, and the PNRs of the controls.
  struct Classification {
    std::vector<ScdCase> cases;
    std::vector<std::string> control_pnrs;
  };
  Classification classify_early_scd(double max_scd_age, std::int32_t current_year) const;
};

}  // namespace plenrow::domain::temporal
