/*
 * Loads registers into typed slots and joins their records by person and period. Each register
 * kind has its own record type, so work on the slots goes through for_each_index, which turns a
 * kind known at run time into a slot index known at compile time. For a lookup, match_period first
 * finds each slot's own key for the period, and joined_record then uses those keys to gather one
 * person's data. The set of common persons is worked out separately, from the joining slots that
 * are filled.
 */
#include "model/temporal/joined.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "log/log.h"

namespace plenrow::model::temporal {
namespace {

constexpr std::string_view kTarget = "plenrow::model::temporal::joined";

// Calls f(std::integral_constant<std::size_t, I>) for every slot index I below N.
template <std::size_t N, class F>
void for_each_index(F&& f) {
  // The index reaches f as a type, so f can use it in std::get and in constants. The calls run in
  // ascending order, and a return inside f ends the work on that slot only.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<N>{});
}

// The member of JoinedRecord for each joining slot, in slot order.
constexpr auto kRecordMembers = std::make_tuple(
    &JoinedRecord::bef, &JoinedRecord::vnds, &JoinedRecord::bfl, &JoinedRecord::akm, &JoinedRecord::ras,
    &JoinedRecord::uddf, &JoinedRecord::lpr_adm, &JoinedRecord::lpr_bes, &JoinedRecord::lpr3_kontakter,
    &JoinedRecord::mfr, &JoinedRecord::morbarnforloeb, &JoinedRecord::ind, &JoinedRecord::ilme, &JoinedRecord::dod,
    &JoinedRecord::dodsaars, &JoinedRecord::dodsaasg);
// Catches a member missing from the list or one too many, but not two in the wrong order; the
// order must follow the slots by hand.
static_assert(std::tuple_size_v<decltype(kRecordMembers)> == kJoiningSlots);

}  // namespace

// Loads in the order given and stops at the first failure; the registers loaded until then are
// dropped with the local dataset.
Result<JoinedDataset> JoinedDataset::load_registers(std::string_view base_dir, std::span<const RegisterKind> kinds) {
  JoinedDataset dataset;
  for (RegisterKind kind : kinds) {
    std::string path = registers::dir_path(base_dir, kind);
    Status loaded = dataset.load_register(kind, path);
    if (!loaded) return fail(std::move(loaded.error()).context(fmt::format("Failed to load {} dataset", dir_name(kind))));
  }
  return dataset;
}

Status JoinedDataset::load_register(RegisterKind kind, std::string_view path) {
  // Diagnoses are refused before a directory is read: an LPR_DIAG record names an admission's
  // record number and no person, so it cannot be filed by PNR here.
  if (kind == RegisterKind::LprDiag) return fail("LprDiag register is related to LPR_ADM and requires special handling");
  if (kind == RegisterKind::Lpr3Diagnoser)
    return fail("Lpr3Diagnoser register is related to Lpr3Kontakter and requires special handling");

  Status result;
  // A loader is compiled for every joined kind, and the one whose slot matches `kind` runs. The
  // lambda cannot return from load_register, so it passes an error out through `result`.
  for_each_index<kJoinedKinds.size()>([&](auto index) {
    constexpr RegisterKind slot_kind = kJoinedKinds[index];
    if (slot_kind != kind) return;
    auto loaded = LongitudinalDataset<RecordOf<slot_kind>>::load_from_directory(path);
    if (!loaded) {
      result = fail(std::move(loaded.error()));
      return;
    }
    store(std::move(*loaded));
  });
  return result;
}

void JoinedDataset::merge_time_periods(const std::vector<std::string>& periods) {
  if (periods.empty()) return;
  // The union goes to a new vector because std::set_union must not write over its inputs. For
  // example, 2018, 2019 merged with 2019, 2020 gives 2018, 2019, 2020.
  std::vector<std::string> merged;
  merged.reserve(time_periods_.size() + periods.size());
  std::set_union(time_periods_.begin(), time_periods_.end(), periods.begin(), periods.end(),
                 std::back_inserter(merged));
  // Both inputs are sorted and unique; a key in both is taken once.
  time_periods_ = std::move(merged);
}

// Run this again after a joining slot is filled or replaced, before the common persons are read:
// the old set may view keys that are gone.
void JoinedDataset::update_common_pnrs() {
  // The smallest filled joining slot is walked; each of its keys is probed in
  // every other filled slot. No key is copied: the set views the walked
  // slot's own keys.
  struct Filled {
    // The slots' maps differ in type, so each is reduced to its size and two callbacks that can
    // share one vector.
    std::size_t persons;
    std::function<bool(std::string_view)> contains;
    std::function<void(PersonKeySet&, const std::function<bool(std::string_view)>&)> collect;
  };
  std::vector<Filled> filled;
  for_each_index<kJoiningSlots>([&](auto index) {
    const auto& slot = std::get<index>(slots_);
    if (!slot) return;
    const auto* persons = &slot->persons();
    filled.push_back(Filled{
        persons->size(),
        [persons](std::string_view key) { return persons->contains(key); },
        [persons](PersonKeySet& out, const std::function<bool(std::string_view)>& keep) {
          for (const auto& [key, timeline] : *persons) {
            if (keep(key)) out.insert(std::string_view(key));
          }
        },
    });
  });

  PersonKeySet common;
  if (!filled.empty()) {
    // Walking the smallest slot keeps the probes few: with 5, 2 and 9 persons, 2 keys are tested
    // against 2 slots, at most 4 probes. A loaded register without persons is the smallest and
    // makes the result empty.
    auto smallest = std::min_element(filled.begin(), filled.end(),
                                     [](const Filled& a, const Filled& b) { return a.persons < b.persons; });
    common.reserve(smallest->persons);
    smallest->collect(common, [&](std::string_view key) {
      for (const Filled& other : filled) {
        // The walked slot is told apart by address, as its own keys need no probe.
        if (&other != &*smallest && !other.contains(key)) return false;
      }
      return true;
    });
  }
  // Replaces the old set even when no joining slot is filled, which leaves it empty.
  common_pnrs_ = std::move(common);
}

// The kinds come in slot order, whatever order they were loaded in.
std::vector<RegisterKind> JoinedDataset::loaded_registers() const {
  std::vector<RegisterKind> kinds;
  for_each_index<kJoinedKinds.size()>([&](auto index) {
    if (std::get<index>(slots_)) kinds.push_back(kJoinedKinds[index]);
  });
  return kinds;
}

// A kind outside kJoinedKinds gives false.
bool JoinedDataset::is_loaded(RegisterKind kind) const {
  bool loaded = false;
  for_each_index<kJoinedKinds.size()>([&](auto index) {
    if (kJoinedKinds[index] == kind && std::get<index>(slots_)) loaded = true;
  });
  return loaded;
}

PeriodKeys JoinedDataset::match_period(std::string_view period) const {
  PeriodKeys keys;
  auto parsed = TimePeriod::parse(period);
  // A period that cannot be parsed is logged and sets no key, so joined_record then finds no data.
  if (!parsed) {
    log::warn(kTarget, "Invalid period {} in joined record lookup: {}", period, parsed.error());
    return keys;
  }
  for_each_index<kJoiningSlots>([&](auto index) {
    const auto& slot = std::get<index>(slots_);
    // Each slot is matched against its own periods, so registers may reach the same period by
    // different keys.
    if (slot) keys.keys[index] = parsed->match_key(slot->time_periods());
  });
  return keys;
}

// `keys` must come from match_period on this dataset for the same `period`, which is only copied
// into the record and not checked against them.
JoinedRecord JoinedDataset::joined_record(std::string_view pnr, std::string_view period,
                                          const PeriodKeys& keys) const {
  JoinedRecord record;
  record.pnr = pnr;
  record.period = period;
  for_each_index<kJoiningSlots>([&](auto index) {
    const auto& slot = std::get<index>(slots_);
    const auto& key = keys.keys[index];
    // A register that is not loaded, has no key for the period or does not know the person leaves
    // its member untouched, so an unknown person gets a record with just the PNR and period.
    if (!slot || !key) return;
    auto it = slot->persons().find(pnr);
    if (it == slot->persons().end()) return;
    record.*std::get<index>(kRecordMembers) = it->second.data(*key);
  });
  return record;
}

}  // namespace plenrow::model::temporal
