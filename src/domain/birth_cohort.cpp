// Birth-cohort populations from MFR and BEF, and their migration and death
// data.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <functional>

#include "domain/population.h"
#include "log/log.h"
#include "registers/bef.h"
#include "registers/dod.h"
#include "registers/dodsaars.h"
#include "registers/mfr.h"
#include "registers/vnds.h"

namespace plenrow::domain {
namespace {

constexpr std::string_view kTarget = "plenrow::domain::population";

OptText owned(const records::OptText& text) { return text.to_optional(); }

// The birth year of an MFR birth date when it lies in the cohort's years:
// the text begins with "19" or "20" and its first four bytes are digits.
std::optional<std::uint32_t> cohort_year(const records::OptText& date, std::uint32_t start, std::uint32_t end) {
  if (!date) return std::nullopt;
  std::string_view text = *date;
  if (text.size() < 4 || !(text.starts_with("19") || text.starts_with("20"))) return std::nullopt;
  std::uint32_t year = 0;
  // Builds the year digit by digit: "1998" passes through 1, 19, 199 and 1998. One non-digit among
  // the four rejects the whole date.
  for (char c : text.substr(0, 4)) {
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Both ends belong to the cohort, so a start and end of 2000 select that one year.
  if (year < start || year > end) return std::nullopt;
  return year;
}

// A parent starts out with just a PNR and the gender implied by the role. It is not a primary
// subject of the cohort, and a BEF record may later fill in the rest through rebuild().
Individual parent(const records::OptText& pnr, Gender gender) {
  Individual p;
  p.pnr = pnr.str();
  p.gender = gender;
  return p;
}

}  // namespace

BirthCohortBuilder::BirthCohortBuilder(std::string name, std::uint32_t start_year, std::uint32_t end_year)
    : population_(fmt::format("{} ({}-{})", name, start_year, end_year)), start_year_(start_year), end_year_(end_year) {
  population_.details.description =
      fmt::format("Birth cohort of children born between {} and {}", start_year, end_year);
  population_.details.sources = {"MFR", "BEF"};
}

// Adds the live-born children of the cohort's years together with their parents. The selected
// count goes up before the PNR and live-birth checks, so the number finish() logs can exceed the
// number of children added.
void BirthCohortBuilder::add_mfr(std::span<const registers::MfrRecord> records) {
  mfr_seen_ += records.size();
  for (const auto& r : records) {
    if (!cohort_year(r.FOEDSELSDATO, start_year_, end_year_)) continue;
    ++mfr_selected_;
    if (!r.CPR_BARN) continue;
    // An absent status counts as a live birth; just a present value other than "L" drops the
    // record.
    if (r.LEVENDE_ELLER_DOEDFOEDT && *r.LEVENDE_ELLER_DOEDFOEDT != "L") continue;

    Individual child;
    child.pnr = r.CPR_BARN.str();
    child.birth_date = owned(r.FOEDSELSDATO);
    child.gender = Gender::from_register_code(r.KOEN_BARN.opt());
    child.mother_pnr = owned(r.CPR_MODER);
    child.father_pnr = owned(r.CPR_FADER);
    child.is_primary_subject = true;
    child.birth_weight = r.VAEGT_BARN;
    // No check is needed here: cohort_year() returned a year, so the date is present and at least
    // four bytes long.
    child.birth_year = std::string((*r.FOEDSELSDATO).substr(0, 4));
    if (r.GESTATIONSALDER_DAGE) child.gestational_age = fmt::format("{}", *r.GESTATIONSALDER_DAGE);
    child.multiple_birth = owned(r.FLERFOLDSFOEDSEL_BEREGNET);
    std::string key = child.pnr;
    // A later record for the same PNR replaces the whole entry, even one made earlier for a
    // parent, so that someone who is both ends up as a primary subject.
    population_.individuals.insert_or_assign(std::move(key), std::move(child));

    // try_emplace leaves an existing entry alone. A mother of two cohort children is added once,
    // and a parent who is also a cohort child keeps the child's data.
    if (r.CPR_MODER) population_.individuals.try_emplace(r.CPR_MODER.str(), parent(r.CPR_MODER, Gender::Female));
    if (r.CPR_FADER) population_.individuals.try_emplace(r.CPR_FADER.str(), parent(r.CPR_FADER, Gender::Male));
  }
  // An index built earlier has no slots for the people just added, so it is made anew. Before the
  // first index exists there is nothing to refresh, and the work waits for index_persons().
  if (!slots_.empty()) reindex_persons();
}

void BirthCohortBuilder::index_persons() {
  if (slots_.empty()) reindex_persons();
}

void BirthCohortBuilder::reindex_persons() {
  std::vector<Slot> previous = std::move(slots_);
  // At most half the slots are taken, so a probe for someone outside the
  // cohort soon meets an empty one.
  slots_.assign(std::bit_ceil(std::max<std::size_t>(16, population_.individuals.size() * 2)), Slot{});
  // The table size is a power of two, so `hash & mask` picks a slot without a division. For
  // example, 1,000 people ask for 2,000 slots and get 2,048, with a mask of 2,047.
  const std::size_t mask = slots_.size() - 1;
  for (auto& entry : population_.individuals) {
    const std::string_view pnr = entry.first;
    const std::size_t hash = std::hash<std::string_view>{}(pnr);
    // Linear probing: a taken slot sends the entry on to the next one, wrapping at the end. In a
    // table of 16, two people whose hashes both map to 15 land in slots 15 and 0.
    std::size_t i = hash & mask;
    while (slots_[i].entry) i = (i + 1) & mask;
    Slot& slot = slots_[i];
    slot.entry = &entry;
    slot.hash = static_cast<std::uint32_t>(hash);
    // A short PNR is copied into the slot, so that comparing it does not have to follow the
    // pointer to the map entry. A longer one is marked kLongKey and compared through the entry, so
    // kLongKey must differ from every length that fits.
    if (pnr.size() <= slot.key.size()) {
      slot.length = static_cast<std::uint8_t>(pnr.size());
      std::copy(pnr.begin(), pnr.end(), slot.key.begin());
    } else {
      slot.length = kLongKey;
    }
  }
  // A person rebuilt before more MFR records came stays rebuilt.
  for (const Slot& old : previous) {
    if (!old.rebuilt) continue;
    // The old slot's pointer is followed after add_mfr() may have inserted people, so the map must
    // keep its elements at fixed addresses while it grows.
    const std::string_view pnr = old.entry->first;
    if (const std::uint32_t i = find_person(pnr, std::hash<std::string_view>{}(pnr)); i != kNoPerson)
      slots_[i].rebuilt = true;
  }
}

// Returns a position in slots_, or kNoPerson. The table must not be empty, and `hash` must be the
// std::hash of the same text that reindex_persons() uses. The loop ends because at least half the
// slots are free, so a probe that finds no match reaches an empty one.
std::uint32_t BirthCohortBuilder::find_person(std::string_view pnr, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto short_hash = static_cast<std::uint32_t>(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.entry) return kNoPerson;
    // The stored 32 bits of the hash rule out most other entries cheaply; equal bits still prove
    // nothing, so the PNR itself is compared next.
    if (slot.hash != short_hash) continue;
    const bool same = slot.length == kLongKey
                          ? slot.entry->first == pnr
                          : std::string_view(slot.key.data(), slot.length) == pnr;
    if (same) return static_cast<std::uint32_t>(i);
  }
}

// Gives one entry per record, in the same order, with kNoPerson for a row without a PNR or for
// someone outside the population. The entries are slot positions, so they go stale when add_mfr()
// rebuilds the table and must be used before that.
std::vector<std::uint32_t> BirthCohortBuilder::persons_of(std::span<const registers::BefRecord> records) const {
  std::vector<std::uint32_t> persons(records.size(), kNoPerson);
  if (slots_.empty()) return persons;  // not indexed: no one to find
  // Rows are looked up a few at a time, with the slots of the next rows
  // fetched while the current ones are settled.
  constexpr std::size_t kAhead = 16;
  std::array<std::size_t, kAhead> hashes{};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t start = 0; start < records.size(); start += kAhead) {
    const std::size_t n = std::min(kAhead, records.size() - start);
    // The first pass hashes and prefetches, the second looks up; 40 records run as batches of 16,
    // 16 and 8. A row without a PNR leaves an old value in `hashes`, which is why the second pass
    // repeats the PNR check.
    for (std::size_t i = 0; i < n; ++i) {
      const registers::BefRecord& r = records[start + i];
      if (!r.PNR) continue;
      hashes[i] = std::hash<std::string_view>{}(*r.PNR);
      __builtin_prefetch(&slots_[hashes[i] & mask]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const registers::BefRecord& r = records[start + i];
      if (r.PNR) persons[start + i] = find_person(*r.PNR, hashes[i]);
    }
  }
  return persons;
}

// `persons` must come from persons_of() for these same records and the current index. The first
// BEF record of a person is the one used and later ones are skipped, so the order of the records
// matters, also across calls.
void BirthCohortBuilder::add_bef(std::span<const registers::BefRecord> records,
                                 std::span<const std::uint32_t> persons) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (persons[i] == kNoPerson) continue;
    Slot& slot = slots_[persons[i]];
    if (!slot.rebuilt) rebuild(slot, records[i]);
  }
}

void BirthCohortBuilder::add_bef(std::span<const registers::BefRecord> records) {
  index_persons();
  add_bef(records, persons_of(records));
}

void BirthCohortBuilder::add_bef(const registers::BefRecord& record) {
  add_bef(std::span<const registers::BefRecord>(&record, 1));
}

// Replaces the person with one made from the BEF record, then fills the gaps from the MFR data
// held so far. The result of from_bef is used unchecked; persons_of() leads here only for records
// that have a PNR.
void BirthCohortBuilder::rebuild(Slot& slot, const registers::BefRecord& record) {
  slot.rebuilt = true;
  Individual& held = slot.entry->second;
  std::optional<Individual> from_bef = Individual::from_bef(record, held.is_primary_subject);
  Individual& p = *from_bef;
  // Date and year move together, so that the year always belongs to the date beside it.
  if (!p.birth_date) {
    p.birth_date = std::move(held.birth_date);
    p.birth_year = std::move(held.birth_year);
  }
  if (!p.gender) p.gender = held.gender;
  if (!p.mother_pnr) p.mother_pnr = std::move(held.mother_pnr);
  if (!p.father_pnr) p.father_pnr = std::move(held.father_pnr);
  // These three are taken from the held MFR data whatever the BEF record gave.
  p.birth_weight = held.birth_weight;
  p.gestational_age = std::move(held.gestational_age);
  p.multiple_birth = std::move(held.multiple_birth);
  // Assigning into the existing entry keeps its address, on which the slot's pointer depends.
  held = std::move(p);
}

Population BirthCohortBuilder::finish() {
  log::debug(kTarget, "Filtered {}/{} MFR records for birth years {}-{}", mfr_selected_, mfr_seen_, start_year_,
             end_year_);
  population_.build_families();
  std::size_t children = 0;
  for (const auto& [pnr, p] : population_.individuals) children += p.is_primary_subject ? 1 : 0;
  population_.details.metadata.insert_or_assign("primary_subject_count", fmt::format("{}", children));
  // The slots point into the population that is about to be moved out, so they are dropped first.
  // The builder is spent after this.
  slots_ = {};
  return std::move(population_);
}

Population Population::create_birth_cohort(std::string name, std::uint32_t start_year, std::uint32_t end_year,
                                           std::span<const registers::MfrRecord> mfr,
                                           std::span<const registers::BefRecord> bef) {
  BirthCohortBuilder builder(std::move(name), start_year, end_year);
  // MFR has to come first: BEF records only complete people already present and add no one, so in
  // the other order they would all be passed over.
  builder.add_mfr(mfr);
  for (const auto& r : bef) builder.add_bef(r);
  return builder.finish();
}

void MigrationEnricher::add(const registers::VndsRecord& record) {
  if (!record.PNR) return;
  auto it = population_.individuals.find(*record.PNR);
  if (it == population_.individuals.end()) return;
  // Choices are keyed by the person's address, so entries must not be removed from the population
  // between add() and finish().
  auto [slot, inserted] = chosen_.try_emplace(&it->second);
  Choice& best = slot->second;
  // The greatest date wins (a present one over an absent one); on a tie the
  // later record does.
  bool wins;
  // Take records dated none, 2001, none, 2001: the first is taken, the second replaces it, the
  // third loses, and the fourth wins the tie and brings its own INDUD_KODE. Dates compare as text,
  // so the greatest is the latest only where the text runs from year to day at fixed width.
  if (inserted || !best.date) wins = true;
  else if (!record.HAEND_DATO) wins = false;
  else wins = *record.HAEND_DATO >= std::string_view(*best.date);
  if (wins) best = Choice{owned(record.HAEND_DATO), owned(record.INDUD_KODE)};
}

void MigrationEnricher::finish() {
  for (auto& [person, choice] : chosen_) {
    // Date and type come from the same record and overwrite what the person had, even when absent.
    // People without a VNDS record are left as they were.
    person->migration_date = std::move(choice.date);
    person->migration_type = std::move(choice.type);
  }
  chosen_.clear();
  population_.add_source("VNDS");
}

void Population::enrich_with_migration_data(std::span<const registers::VndsRecord> vnds) {
  MigrationEnricher enricher(*this);
  for (const auto& r : vnds) enricher.add(r);
  enricher.finish();
}

void DeathEnricher::add_dod(const registers::DodRecord& record) {
  if (!record.PNR) return;
  auto it = population_.individuals.find(*record.PNR);
  if (it == population_.individuals.end()) return;
  // The last record of a person stands, whatever its date; unlike for migrations, dates are not
  // compared.
  death_dates_.insert_or_assign(&it->second, owned(record.DODDATO));
}

void DeathEnricher::add_dodsaars(const registers::DodsaarsRecord& record) {
  if (!record.PNR) return;
  auto it = population_.individuals.find(*record.PNR);
  if (it == population_.individuals.end()) return;
  causes_.insert_or_assign(&it->second, Causes{owned(record.C_DOD1), owned(record.C_DOD2), owned(record.C_DOD3),
                                               owned(record.C_DOD4), owned(record.C_DODSMAADE)});
}

void DeathEnricher::finish() {
  for (auto& [person, date] : death_dates_) person->death_date = std::move(date);
  for (auto& [person, c] : causes_) {
    person->cause_of_death = std::move(c.first);
    person->manner_of_death = std::move(c.manner);
    std::vector<std::string> secondary;
    // Absent and empty codes are left out and the others keep their order: an absent second, a
    // third "A" and a fourth "B" give the list A, B.
    for (auto* cause : {&c.second, &c.third, &c.fourth}) {
      if (*cause && !(*cause)->empty()) secondary.push_back(std::move(**cause));
    }
    // With no secondary cause found, the person's earlier list stays, whereas cause and manner
    // above are overwritten even by absent values.
    if (!secondary.empty()) person->secondary_causes = std::move(secondary);
  }
  death_dates_.clear();
  causes_.clear();
  population_.add_source("DOD");
}

void Population::enrich_with_death_data(std::span<const registers::DodRecord> dod,
                                        std::span<const registers::DodsaarsRecord> dodsaars) {
  DeathEnricher enricher(*this);
  // The two registers are gathered separately, so their relative order is free; within each one
  // the last record for a person wins. Nothing reaches the people until finish().
  for (const auto& r : dod) enricher.add_dod(r);
  for (const auto& r : dodsaars) enricher.add_dodsaars(r);
  enricher.finish();
}

Result<std::vector<registers::DodsaarsRecord>> dodsaars_error_context(
    Result<std::vector<registers::DodsaarsRecord>> records) {
  return with_context(std::move(records), [] { return "Failed to deserialize DODSAARS records"; });
}

}  // namespace plenrow::domain
