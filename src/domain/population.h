// A population: a named set of persons (by PNR) and families (by family id)
// with descriptive details. Populations are built by inserting individuals
// and then calling build_families once; families are always rebuilt from the
// individuals, never stored.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/family.h"
#include "domain/individual.h"

namespace plenrow::registers {
struct BefRecord;
struct MfrRecord;
struct VndsRecord;
struct DodRecord;
struct DodsaarsRecord;
}  // namespace plenrow::registers

namespace plenrow::domain {

struct PopulationDetails {
  std::string description;
  // Local time of creation, "2025-05-20 14:03:07.123 +02:00".
  std::string created_at;
  // Registers the population was built from, in the order added.
  std::vector<std::string> sources;
  std::unordered_map<std::string, std::string> metadata;
  // Counts as of the last build_families (or reader insertion).
  std::uint64_t individual_count = 0;
  std::uint64_t family_count = 0;
};

struct Population {
  std::string name;
  OptText reference_date;
  IndividualMap individuals;
  TextMap<Family> families;
  PopulationDetails details;

  // An empty population with that name, created now.
  explicit Population(std::string population_name);

  // Rebuilds `families` from `individuals` and sets both counts.
  //
  // Persons with a family id form that family. Within it, a member is the
  // mother (father) when another member names them as mother_pnr
  // (father_pnr); when no member names another member as a parent, members
  // who are not primary subjects take the role of their gender. Where several
  // members qualify for one role, the one named most often wins, then the
  // smallest PNR. Every other member is a child.
  //
  // Persons without a family id but with a known parent are children of the
  // synthetic family "SYN_" + mother PNR + father PNR, whose parents are those
  // of the first such person met.
  void build_families();

  // Adds `source` to the sources unless it is there already.
  void add_source(std::string_view source);

  // The population of the live-born MFR children born from `start_year` to
  // `end_year`, with their mothers and fathers, rebuilt from BEF where BEF
  // has them, and its families. Named "{name} ({start}-{end})".
  static Population create_birth_cohort(std::string name, std::uint32_t start_year, std::uint32_t end_year,
                                        std::span<const registers::MfrRecord> mfr,
                                        std::span<const registers::BefRecord> bef);

  // Sets each person's latest migration (greatest HAEND_DATO, a later record
  // winning a tie) and adds "VNDS" to the sources.
  void enrich_with_migration_data(std::span<const registers::VndsRecord> vnds);

  // Sets the death date from DOD and the causes and manner of death from
  // DODSAARS (a later record of a PNR winning) and adds "DOD" to the sources.
  void enrich_with_death_data(std::span<const registers::DodRecord> dod,
                              std::span<const registers::DodsaarsRecord> dodsaars);
};

// Builds a birth-cohort population step by step, so that a caller can feed
// BEF record by record as it reads the register and keep none of it:
// add_mfr, then add_bef for every BEF record in register order, then finish.
//
// A child replaces whatever is held under its PNR (a later MFR record of the
// same child wins); a mother or father is added only when nobody is held under
// that PNR yet, so a child who is also a parent stays a primary subject. A
// person found in BEF is rebuilt from its first BEF record, keeping its
// primary flag and, where BEF has none, its birth date and year, sex, parents
// and the birth details that only MFR has.
class BirthCohortBuilder {
 public:
  BirthCohortBuilder(std::string name, std::uint32_t start_year, std::uint32_t end_year);

  void add_mfr(std::span<const registers::MfrRecord> records);
  void add_bef(std::span<const registers::BefRecord> records);
  void add_bef(const registers::BefRecord& record);

  // The BEF pass in two steps, so that the lookups can run on other threads:
  // index_persons() once the MFR records are in, then persons_of on any
  // thread (it changes nothing, and add_bef leaves alone what it reads), and
  // add_bef with what it gave, in register order. Valid until add_mfr.
  static constexpr std::uint32_t kNoPerson = UINT32_MAX;
  std::vector<std::uint32_t> persons_of(std::span<const registers::BefRecord> records) const;
  void add_bef(std::span<const registers::BefRecord> records, std::span<const std::uint32_t> persons);
  void index_persons();

  // Builds the families, sets "primary_subject_count" (distinct children) and
  // hands the population over.
  Population finish();

 private:
  Population population_;
  std::uint32_t start_year_;
  std::uint32_t end_year_;
  std::size_t mfr_seen_ = 0;
  std::size_t mfr_selected_ = 0;

  // The persons by PNR for the BEF pass, each PNR hashed once. Short PNRs sit
  // in the slot itself, so that a row of someone outside the cohort or of
  // someone already rebuilt (most BEF rows) is settled without touching the
  // person; a slot is 32 bytes.
  struct Slot {
    IndividualMap::value_type* entry = nullptr;  // none: an empty slot
    std::uint32_t hash = 0;
    std::uint8_t length = 0;  // of the PNR, kLongKey when not held here
    bool rebuilt = false;
    std::array<char, 14> key{};
  };
  static constexpr std::uint8_t kLongKey = 0xFF;
  void reindex_persons();
  std::uint32_t find_person(std::string_view pnr, std::size_t hash) const;
  void rebuild(Slot& slot, const registers::BefRecord& record);

  std::vector<Slot> slots_;
};

// Streams migration records into a population: add every VNDS record in
// register order, then finish.
class MigrationEnricher {
 public:
  explicit MigrationEnricher(Population& population) : population_(population) {}
  void add(const registers::VndsRecord& record);
  void finish();

 private:
  struct Choice {
    OptText date;
    OptText type;
  };
  Population& population_;
  std::unordered_map<Individual*, Choice> chosen_;
};

// Streams death records into a population: add the DOD and DODSAARS records
// in register order, then finish.
class DeathEnricher {
 public:
  explicit DeathEnricher(Population& population) : population_(population) {}
  void add_dod(const registers::DodRecord& record);
  void add_dodsaars(const registers::DodsaarsRecord& record);
  void finish();

 private:
  struct Causes {
    OptText first;
    OptText second;
    OptText third;
    OptText fourth;
    OptText manner;
  };
  Population& population_;
  std::unordered_map<Individual*, OptText> death_dates_;
  std::unordered_map<Individual*, Causes> causes_;
};

// The error context of a failed DODSAARS conversion.
Result<std::vector<registers::DodsaarsRecord>> dodsaars_error_context(
    Result<std::vector<registers::DodsaarsRecord>> records);

// The created-at text of a local time: whole seconds, a fraction of 3, 6 or 9
// digits when the sub-second part is not zero, and the UTC offset as +HH:MM
// (with :SS when the offset has seconds).
std::string format_created_at(const std::tm& local, long nanoseconds, long utc_offset_seconds);

}  // namespace plenrow::domain
