// Steps 1 and 3 of the study-cohort pipeline: the persons of BEF, and the
// parents completed from BEF. BEF is read once, in step 1; what step 3 needs
// of it is kept aside until then.

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "cli/processors/pipeline.h"
#include "cli/processors/pipeline_util.h"
#include "domain/study/format.h"
#include "io/reader.h"
#include "io/record_stream.h"
#include "log/log.h"
#include "registers/bef.h"
#include "unicode/unicode.h"

namespace plenrow::cli::processors {
namespace {

using domain::Individual;
using domain::study::debug_optional;
using registers::BefRecord;

// The first six characters and "...", as the BEF sample shows identifiers.
std::string shortened(const records::OptText& text) {
  if (!text) return "None";
  std::string_view v = *text;
  std::size_t pos = 0;
  // Steps by decoded characters, not bytes, so a character of several bytes is not cut.
  // "1234567890" becomes "123456...", and a text of fewer than six characters is kept whole but
  // still gets the dots.
  for (int i = 0; i < 6 && pos < v.size(); ++i) pos += unicode::decode(v, pos).length;
  return debug_optional(std::string(v.substr(0, pos)) + "...");
}

bool ten_digits(std::string_view pnr) {
  return pnr.size() == 10 && std::all_of(pnr.begin(), pnr.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// A later record replaces the whole entry, even where it lacks a value the earlier one had. When
// the person is complete an older entry may remain, but it has no effect, since enrichment writes
// into empty fields only.
void DataProcessingPipeline::keep_fillable(BefLookup& lookup, const Individual& person, const BefRecord& record) {
  if (person.birth_date && person.family_arrangement && person.municipality_code && person.origin_country &&
      person.citizenship)
    return;
  lookup.fillable.insert_or_assign(
      person.pnr, BefLookup::Fillable{record.FOED_DAG, record.FM_MARK, record.OPR_LAND, record.STATSB, record.KOM});
}

// Works in two modes. With `load_persons` the first accepted record of a PNR makes the person, and
// later ones may replace it or refresh what is kept for enrichment. Without it no person is
// touched and no quality check is made: the last record of each PNR is stored, and the fillable
// values are derived from those at the end.
Status DataProcessingPipeline::read_bef(const std::string& directory, BefLookup& lookup, bool load_persons) {
  std::uint64_t records = 0, with_pnr = 0, with_mother = 0, with_father = 0, with_parent = 0;
  std::uint64_t from_bef_failed = 0, quality_failed = 0, processed = 0, duplicates = 0;
  std::vector<std::string> sample;

  // Reads the PNR without testing that it is there, so `consume` must drop records without one
  // first. A birth date that is missing or fits no pattern does not fail the check.
  auto quality_ok = [&](const BefRecord& r) {
    const std::string_view pnr = *r.PNR;
    if (pnr.empty()) return false;
    if (r.FOED_DAG) {
      if (auto birth = parse_flexible_date(*r.FOED_DAG)) {
        const std::int64_t year = static_cast<int>(birth->year());
        auto within = [&](std::int64_t low, std::int64_t high) { return year >= low && year <= high; };
        // With the default limits of 1900 and 2030, the year 1870 passes through the second range
        // and 1845 fails both. A year such as 2060 passes only if max_birth_year is raised to
        // reach it.
        if (!within(config_.min_birth_year, config_.max_birth_year) && !within(1850, 2050)) return false;
      }
    }
    if (config_.validate_pnr_format && !ten_digits(pnr)) return false;
    return true;
  };

  auto consume = [&](std::span<BefRecord> batch) -> Status {
    for (BefRecord& r : batch) {
      const bool has_parent = r.MOR_ID || r.FAR_ID;
      if (load_persons) {
        ++records;
        if (r.PNR) ++with_pnr;
        if (r.MOR_ID) ++with_mother;
        if (r.FAR_ID) ++with_father;
        if (has_parent) ++with_parent;
        // Looks at the first ten records only and takes up to five with a parent. The number
        // printed is the place in the sample, not in the register.
        if (records <= 10 && has_parent && sample.size() < 5)
          sample.push_back(fmt::format("  Record {}: PNR={}, MOR_ID={}, FAR_ID={}", sample.size() + 1,
                                       shortened(r.PNR), shortened(r.MOR_ID), shortened(r.FAR_ID)));
      }
      if (!r.PNR) {
        ++from_bef_failed;
        continue;
      }
      const std::string_view pnr = *r.PNR;
      if (!load_persons) {
        lookup.last_records.insert_or_assign(std::string(pnr), r);
        continue;
      }
      // Looked up before the quality check, because a rejected record is kept in a different form
      // for a known person than for an unknown PNR.
      auto stored = individuals_.find(pnr);
      // A rejected record never makes or changes a person, but it still counts as the latest
      // source for enrichment. An unknown PNR keeps the whole record, from which a parent can be
      // made later; a known person needs just the fillable values.
      if (!quality_ok(r)) {
        ++quality_failed;
        if (stored == individuals_.end()) lookup.last_records.insert_or_assign(std::string(pnr), r);
        else keep_fillable(lookup, stored->second, r);
        continue;
      }
      ++processed;
      if (stored == individuals_.end()) {
        auto person = Individual::from_bef(r, false);
        if (!person) continue;
        stored = individuals_.emplace(std::string(pnr), std::move(*person)).first;
        // An earlier rejected record of the PNR no longer matters.
        if (!lookup.last_records.empty()) lookup.last_records.erase(stored->first);
      } else {
        ++duplicates;
        const Individual& kept = stored->second;
        // A later record takes over when it brings a birth date the person lacks, or a parent
        // where neither is known. A person with a mother is not replaced merely because a record
        // adds the father. The new person is built from the later record alone; nothing is merged
        // from the old one.
        const bool replace = (r.FOED_DAG && !kept.birth_date) || (has_parent && !kept.mother_pnr && !kept.father_pnr);
        if (replace) {
          // If no person can be made from the record, the stored one stays.
          if (auto person = Individual::from_bef(r, false)) stored->second = std::move(*person);
        }
      }
      // Comes after a possible replacement, so that the test for missing fields sees the person as
      // now stored.
      keep_fillable(lookup, stored->second, r);
    }
    return {};
  };

  if (load_persons) {
    print_info_status("Deserializing BEF records...");
  } else {
    print_info_status("Deserializing parent BEF records...");
  }
  // enrich_parent_data reads this to decide whether the PNRs of individuals_ count as found in
  // BEF.
  lookup.with_persons = load_persons;
  // The persons are made on this thread, slower than files are read: a second
  // file read ahead keeps it busy, more would only be held.
  PLENROW_TRY(io::stream_directory_records<BefRecord>(directory, consume, {.window = 2, .release_each_file = true}));
  // No persons were compared while reading, so each stored PNR gets its fillable values, whether
  // or not the person turns out to need them.
  if (!load_persons) {
    for (const auto& [pnr, record] : lookup.last_records)
      lookup.fillable.emplace(pnr, BefLookup::Fillable{record.FOED_DAG, record.FM_MARK, record.OPR_LAND, record.STATSB,
                                                       record.KOM});
    return {};
  }

  const std::string loaded = fmt::format("Loaded {} BEF records", records);
  print_info_status(loaded);
  log::info(kPipelineTarget, "{}", loaded);
  log::info(kPipelineTarget, "BEF field availability:");
  log::info(kPipelineTarget, "  PNR: {}/{} have PNR ({} missing)", with_pnr, records, records - with_pnr);
  log::info(kPipelineTarget, "  MOR_ID: {}/{} have mother ID ({}%)", with_mother, records, domain::study::percent_text(with_mother, records));
  log::info(kPipelineTarget, "  FAR_ID: {}/{} have father ID ({}%)", with_father, records, domain::study::percent_text(with_father, records));
  log::info(kPipelineTarget, "  Any parent: {}/{} have parent info ({}%)", with_parent, records,
            domain::study::percent_text(with_parent, records));
  log::info(kPipelineTarget, "Sample BEF records with parent info:");
  for (const std::string& line : sample) log::info(kPipelineTarget, "{}", line);
  log::info(kPipelineTarget, "BEF processing: {} total records processed, {} duplicates found", processed, duplicates);
  log::info(kPipelineTarget, "BEF results: {} unique individuals, {} from_bef_failed, {} quality_failed",
            individuals_.size(), from_bef_failed, quality_failed);
  return {};
}

// A missing directory is not an error: the step succeeds without loading persons and leaves
// bef_lookup_ empty, which makes enrich_parent_data read BEF itself if it exists by then.
Status DataProcessingPipeline::load_core_register_data(const std::string& data_dir) {
  const std::string bef = detail::register_path(data_dir, registers::RegisterKind::Bef);
  if (!io::path_exists(bef)) {
    log::warn(kPipelineTarget, "BEF directory not found at {}", bef);
  } else {
    const std::string loading = fmt::format("Loading BEF (population) data from {}", bef);
    print_info_status(loading);
    log::info(kPipelineTarget, "{}", loading);
    // Filled locally and stored after the read succeeds, so a failed read does not leave half a
    // lookup in the member.
    BefLookup lookup;
    PLENROW_TRY(read_bef(bef, lookup, true));
    bef_lookup_ = std::move(lookup);
  }
  log::info(kPipelineTarget, "Processed {} individuals from BEF data", individuals_.size());
  return {};
}

// Completes the mothers and fathers named by the persons, in two ways: a parent who is no person
// yet is made from its stored record, and one who is gets its empty fields filled. A value already
// present is never overwritten.
Status DataProcessingPipeline::enrich_parent_data(const std::string& data_dir) {
  const std::string bef = detail::register_path(data_dir, registers::RegisterKind::Bef);
  if (!io::path_exists(bef)) {
    log::warn(kPipelineTarget, "BEF directory not found at {}, skipping parent enrichment", bef);
    // The values gathered in step 1 are dropped too, as no later step reads them.
    bef_lookup_.reset();
    return {};
  }
  print_info_status("Loading BEF data for parent enrichment...");
  log::info(kPipelineTarget, "Loading BEF data for parent enrichment");
  if (!bef_lookup_) {
    // Step 1 found no BEF to gather it from.
    BefLookup lookup;
    PLENROW_TRY(read_bef(bef, lookup, false));
    bef_lookup_ = std::move(lookup);
  } else {
    print_info_status("Deserializing parent BEF records...");
  }
  // Moving the lookup into a local frees its memory when the step returns and leaves the member
  // empty, so a second call would read BEF again.
  BefLookup lookup = std::move(*bef_lookup_);
  bef_lookup_.reset();
  // When the persons came from this BEF, a PNR is either in last_records or among the persons,
  // never in both, so the sum counts it once: 1000 persons and 20 stored records make 1020
  // entries.
  const std::size_t entries = lookup.last_records.size() + (lookup.with_persons ? individuals_.size() : 0);
  log::info(kPipelineTarget, "Created BEF lookup table with {} entries", entries);
  auto in_bef = [&](const std::string& pnr) {
    return lookup.last_records.contains(pnr) || (lookup.with_persons && individuals_.contains(pnr));
  };

  // Collected in full before anything is added, because the later loop inserts into individuals_
  // and must not walk it at the same time. A parent of several children is listed once. `seen`
  // holds views of the persons' own strings and ends with the block.
  std::vector<std::string> parents;
  {
    std::unordered_set<std::string_view> seen;
    for (const auto& [pnr, person] : individuals_) {
      for (const auto* parent : {&person.mother_pnr, &person.father_pnr})
        if (*parent && seen.insert(**parent).second) parents.push_back(**parent);
    }
  }
  log::info(kPipelineTarget, "Found {} unique parent PNRs that may need enrichment", parents.size());

  // These counts are taken before any field is filled, so the log shows how complete the parents
  // were beforehand.
  std::uint64_t in_lookup = 0, known = 0, known_with_birth = 0, known_with_mark = 0;
  for (const std::string& pnr : parents) {
    if (in_bef(pnr)) ++in_lookup;
    auto person = individuals_.find(pnr);
    if (person == individuals_.end()) continue;
    ++known;
    if (person->second.birth_date) ++known_with_birth;
    if (person->second.family_arrangement) ++known_with_mark;
  }
  const std::uint64_t n = parents.size();
  log::info(kPipelineTarget, "Parent PNRs found in BEF lookup: {}/{} ({}%)", in_lookup, n, domain::study::share_text(in_lookup, n));
  log::info(kPipelineTarget, "Parent PNRs already in individuals collection: {}/{} ({}%)", known, n, domain::study::share_text(known, n));
  log::info(kPipelineTarget, "Data completeness for parents in individuals collection:");
  log::info(kPipelineTarget, "  Parents with birth dates: {}/{} ({}%)", known_with_birth, known,
            domain::study::share_text(known_with_birth, known));
  log::info(kPipelineTarget, "  Parents with FM_MARK: {}/{} ({}%)", known_with_mark, known, domain::study::share_text(known_with_mark, known));

  std::uint64_t created = 0, enriched = 0, births_added = 0, marks_added = 0;
  for (const std::string& pnr : parents) {
    auto person = individuals_.find(pnr);
    if (person == individuals_.end()) {
      auto record = lookup.last_records.find(pnr);
      if (record == lookup.last_records.end()) continue;
      auto made = Individual::from_bef(record->second, false);
      if (!made) continue;
      // No bit is recorded for a parent made here, so undo_enrichment later leaves all its fields
      // in place.
      individuals_.emplace(pnr, std::move(*made));
      ++created;
      // Made from the very record the fields come from: nothing left to fill.
      continue;
    }
    // A person that lacks none of the fields has no values kept.
    auto fillable = lookup.fillable.find(pnr);
    if (fillable == lookup.fillable.end()) continue;
    Individual& parent = person->second;
    const BefLookup::Fillable& f = fillable->second;
    // Gathers one bit for each field filled below: a birth date and a citizenship give 1 + 16 =
    // 17. A field is filled when the parent lacks it and the kept values have it.
    std::uint8_t filled = 0;
    if (!parent.birth_date && f.FOED_DAG) {
      // Stored as the register's text; it is parsed where a year is needed.
      parent.birth_date = f.FOED_DAG.str();
      filled |= kEnrichedBirthDate;
      ++births_added;
    }
    if (!parent.family_arrangement && f.FM_MARK) {
      parent.family_arrangement = f.FM_MARK.str();
      filled |= kEnrichedFamilyArrangement;
      ++marks_added;
    }
    if (!parent.municipality_code && f.KOM) {
      parent.municipality_code = f.KOM;
      filled |= kEnrichedMunicipality;
    }
    if (!parent.origin_country && f.OPR_LAND) {
      parent.origin_country = f.OPR_LAND.str();
      filled |= kEnrichedOrigin;
    }
    if (!parent.citizenship && f.STATSB) {
      parent.citizenship = f.STATSB.str();
      filled |= kEnrichedCitizenship;
    }
    if (filled != 0) {
      ++enriched;
      // Written only when something was filled. The bits are added to those already there, so an
      // earlier enrichment of the same person can still be undone.
      enriched_fields_[pnr] |= filled;
    }
  }
  log::info(kPipelineTarget, "Parent enrichment completed:");
  log::info(kPipelineTarget, "  New parents created from BEF: {}", created);
  // Counts persons, while the next two lines count fields: a parent who gains both a birth date
  // and a mark adds one to each of the three.
  log::info(kPipelineTarget, "  Parents enriched: {}", enriched);
  log::info(kPipelineTarget, "  Birth dates added: {}", births_added);
  log::info(kPipelineTarget, "  FM_MARK (family arrangement) added: {}", marks_added);
  return {};
}

}  // namespace plenrow::cli::processors
