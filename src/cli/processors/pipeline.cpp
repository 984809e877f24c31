/*
 * Prints the status lines, reads loosely written dates and carries the run from the loaded persons
 * to the final cohort. The order of the steps matters because persons change hands:
 * identify_eligible_children moves them out of individuals_ into shared records,
 * perform_scd_analysis copies those records into cases or controls and gives the full list to the
 * result, and create_final_cohort finds family members in both places. The timelines and the
 * family data must be in place before these steps. Follow-up and classification share one cached
 * year.
 */
#include "cli/processors/pipeline.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "cli/console.h"
#include "domain/study/format.h"
#include "error/app_error.h"
#include "log/log.h"
#include "unicode/unicode.h"

namespace plenrow::cli::processors {
namespace {

using console::Colour;
using domain::study::EligibleChild;
using domain::study::fixed;
using domain::study::StudyCohortResult;

// Only the icon goes through paint. The line is put together first and handed to write_err in one
// call.
void status_line(std::string_view icon, Colour colour, bool bold, std::string_view message) {
  std::string line = console::paint(icon, colour, bold);
  line += ' ';
  line += message;
  line += '\n';
  console::write_err(line);
}

}  // namespace

void print_info_status(std::string_view message) { status_line("ℹ", Colour::Blue, true, message); }
void print_step_status(std::string_view message) { status_line("⏳", Colour::Cyan, false, message); }
void print_done_status(std::string_view message) { status_line("✓", Colour::Green, true, message); }
void print_pipeline_complete() { status_line("🎉", Colour::BrightGreen, false, "Pipeline completed successfully!"); }

// The order of the patterns settles texts that fit more than one. "03/04/2010" is taken day first,
// as 3 April, while "03/25/2010" has no month 25 and falls through to the month-first pattern.
std::optional<domain::temporal::Date> parse_flexible_date(std::string_view text) {
  text = unicode::trim_white_space(text);
  if (text.empty() || text == "null") return std::nullopt;
  for (std::string_view pattern : {"%Y-%m-%d", "%d/%m/%Y", "%m/%d/%Y", "%d%m%Y", "%Y%m%d"})
    if (auto date = domain::temporal::parse_date_pattern(text, pattern)) return date;
  return std::nullopt;
}

std::int32_t current_local_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 124 gives 2024.
  return local.tm_year + 1900;
}

// Resetting a field restores it exactly, because enrichment writes into empty fields only. A mask
// of 5 (1 + 4) clears the birth date and the municipality and leaves the rest. A person without an
// entry is left alone. The entry itself stays, so the call works on a copy of a person as well as
// on the person.
void DataProcessingPipeline::undo_enrichment(domain::Individual& person) const {
  auto found = enriched_fields_.find(person.pnr);
  if (found == enriched_fields_.end()) return;
  const std::uint8_t filled = found->second;
  if (filled & kEnrichedBirthDate) person.birth_date.reset();
  if (filled & kEnrichedFamilyArrangement) person.family_arrangement.reset();
  if (filled & kEnrichedMunicipality) person.municipality_code.reset();
  if (filled & kEnrichedOrigin) person.origin_country.reset();
  if (filled & kEnrichedCitizenship) person.citizenship.reset();
}

// The year is kept after the first call, so a run that passes midnight on New Year's Eve still
// measures with one year.
std::int32_t DataProcessingPipeline::current_year() {
  if (!current_year_) current_year_ = fixed_current_year_ ? *fixed_current_year_ : current_local_year();
  return *current_year_;
}

std::vector<EligibleChild> DataProcessingPipeline::identify_eligible_children() {
  const std::int64_t now = current_year();
  // Both source counts describe the persons before the loop moves some of them out, and the last
  // log line needs them that way.
  const std::size_t persons = individuals_.size();
  std::size_t source_marked = 0;
  std::vector<EligibleChild> eligible;
  // The loop steps in its body. extract(it++) moves the iterator on before its element leaves the
  // map, since an iterator to an extracted element can no longer be used.
  for (auto it = individuals_.begin(); it != individuals_.end();) {
    const domain::Individual& person = it->second;
    if (person.family_arrangement) ++source_marked;
    std::optional<domain::temporal::Date> birth;
    if (person.birth_date) birth = parse_flexible_date(*person.birth_date);
    const std::int64_t year = birth ? static_cast<int>(birth->year()) : -1;
    // With a study period of 2000 to 2020, at least 5 years of follow-up and the year 2024, a
    // birth in 2015 passes with 9 years and one in 2020 is skipped with 4. Past this test neither
    // the year nor the follow-up is negative, which the unsigned casts below rely on.
    if (!birth || year < 0 || year < config_.start_year || year > config_.end_year || year > now ||
        now - year < config_.min_followup_years) {
      ++it;
      continue;
    }
    EligibleChild child;
    // The PNR and the family are read before the person is moved, as `person` refers to the map's
    // own element.
    child.pnr = person.pnr;
    if (family_data_) child.family_id = domain::family::family_of(*family_data_, person.pnr);
    child.birth_year = static_cast<std::uint32_t>(year);
    child.followup_years = static_cast<std::uint32_t>(now - year);
    // The person moves into its record rather than being copied.
    child.individual = std::make_shared<const domain::Individual>(std::move(individuals_.extract(it++).mapped()));
    eligible.push_back(std::move(child));
  }
  // PNR order, so that the outputs do not depend on hashing.
  std::sort(eligible.begin(), eligible.end(), [](const EligibleChild& a, const EligibleChild& b) { return a.pnr < b.pnr; });

  log::info(kPipelineTarget, "Identified {} eligible children", eligible.size());
  const std::size_t eligible_marked = static_cast<std::size_t>(std::count_if(
      eligible.begin(), eligible.end(), [](const EligibleChild& c) { return c.individual->family_arrangement.has_value(); }));
  log::info(kPipelineTarget, "Eligible children with FM_MARK: {}/{} ({}%)", eligible_marked, eligible.size(),
            domain::study::share_text(eligible_marked, eligible.size()));
  log::info(kPipelineTarget, "Source individuals with FM_MARK: {}/{} ({}%)", source_marked, persons,
            domain::study::share_text(source_marked, persons));
  return eligible;
}

// Children are taken in the order given, so cases and controls keep PNR order. Copying a child
// into a list copies its record but shares the person behind the pointer. A child without a
// timeline joins neither list, yet stays among the eligible children.
Status DataProcessingPipeline::perform_scd_analysis(std::vector<EligibleChild> eligible, StudyCohortResult& result) {
  if (!longitudinal_analyzer_) {
    log::error(kPipelineTarget, "Longitudinal analyzer not initialized");
    return fail(Error(error::AppError(error::AppError::DataProcessing{"Longitudinal analyzer not available"})));
  }
  print_info_status("Analyzing severe chronic diseases in children...");
  const double max_age = static_cast<double>(config_.max_scd_age);
  const std::int32_t now = current_year();
  std::size_t neither = 0;
  for (EligibleChild& child : eligible) {
    auto timeline = longitudinal_analyzer_->timelines.find(child.pnr);
    if (timeline == longitudinal_analyzer_->timelines.end()) {
      ++neither;
      continue;
    }
    auto status = domain::temporal::LongitudinalAnalyzer::classify(timeline->second, max_age, now);
    if (status.kind == domain::temporal::EarlyScdStatus::Case) {
      // Set before the copy, so that the entry in cases and the one in eligible_children both
      // carry the date.
      child.diagnosis_date = status.scd_case->diagnosis_date;
      result.cases.push_back(child);
    } else if (status.kind == domain::temporal::EarlyScdStatus::Control) {
      result.controls.push_back(child);
    } else {
      ++neither;
    }
  }
  log::info(kPipelineTarget, "SCD Analysis: {} cases, {} controls", result.cases.size(), result.controls.size());
  log::info(kPipelineTarget,
            "Neither case nor control: {} eligible children (no birth date on their timeline, or not older than {} "
            "years yet)",
            neither, config_.max_scd_age);
  result.total_analyzed = result.cases.size() + result.controls.size();
  // Children in neither group are left out of the rate: 25 cases and 75 controls give 25.0,
  // whatever `neither` is.
  result.case_rate = result.total_analyzed == 0 ? 0.0
                                                : static_cast<double>(result.cases.size()) * 100.0 /
                                                      static_cast<double>(result.total_analyzed);
  result.eligible_children = std::move(eligible);
  return {};
}

void DataProcessingPipeline::create_final_cohort(StudyCohortResult& result) {
  // The sets hold views of the family ids inside result.cases and result.controls, which must not
  // change until the sorted copies are made.
  std::unordered_set<std::string_view> case_families;
  for (const EligibleChild& c : result.cases)
    if (c.family_id) case_families.insert(*c.family_id);
  // A family with both a case and a control is a case family only, so the two lists never overlap
  // and their sizes can be added.
  std::unordered_set<std::string_view> control_families;
  for (const EligibleChild& c : result.controls)
    if (c.family_id && !case_families.contains(*c.family_id)) control_families.insert(*c.family_id);
  // Text order, so that the outputs do not depend on hashing.
  auto sorted = [](const std::unordered_set<std::string_view>& set) {
    std::vector<std::string> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
  };
  result.case_families = sorted(case_families);
  result.control_families = sorted(control_families);

  // Without family data no members are gathered and individuals_ is left as it is.
  if (family_data_) {
    // The eligible children's persons are in their records.
    std::unordered_map<std::string_view, const domain::Individual*> eligible;
    for (const EligibleChild& c : result.eligible_children)
      if (c.individual) eligible.try_emplace(c.pnr, c.individual.get());
    // The members in the order met; a member of several families is taken
    // with the first.
    struct Member {
      // Either `held` owns a person taken from the map, or it is empty and the two pointers lead
      // to the PNR in the family data and the person in a child's record.
      domain::IndividualMap::node_type held;
      const std::string* pnr = nullptr;
      const domain::Individual* eligible = nullptr;
    };
    std::vector<Member> members;
    for (const auto* ids : {&result.case_families, &result.control_families}) {
      for (const std::string& id : *ids) {
        auto family = family_data_->families.find(id);
        if (family == family_data_->families.end()) continue;
        for (const std::string& pnr : family->second.member_pnrs) {
          // Extracting here, and erasing from `eligible` below, is what keeps a member of a second
          // family from being taken again.
          if (auto held = individuals_.extract(pnr)) {
            members.push_back(Member{std::move(held)});
          } else if (auto child = eligible.find(pnr); child != eligible.end()) {
            members.push_back(Member{{}, &pnr, child->second});
            eligible.erase(child);
          }
        }
      }
    }
    // No step uses the other persons again; freed first, they make room for
    // the copies of the eligible members.
    individuals_ = {};
    for (Member& member : members) {
      if (member.held) {
        undo_enrichment(member.held.mapped());
        result.individuals.insert(std::move(member.held));
        continue;
      }
      // The record's person is const and shared with cases and controls, so the enriched values
      // are removed from a copy and the record keeps them.
      domain::Individual copy = *member.eligible;
      undo_enrichment(copy);
      result.individuals.emplace(*member.pnr, std::move(copy));
    }
  }

  const std::size_t families = result.case_families.size() + result.control_families.size();
  log::info(kPipelineTarget, "Final cohort: {} families ({} case families, {} control families), {} individuals",
            families, result.case_families.size(), result.control_families.size(), result.individuals.size());
  // Counted after undo_enrichment, so marks that parent enrichment filled in are not included,
  // unlike in the source count of identify_eligible_children.
  std::size_t marked = 0, primary = 0, primary_marked = 0;
  for (const auto& [pnr, person] : result.individuals) {
    if (person.family_arrangement) ++marked;
    if (person.is_primary_subject) {
      ++primary;
      if (person.family_arrangement) ++primary_marked;
    }
  }
  log::info(kPipelineTarget, "FM_MARK availability in final cohort:");
  log::info(kPipelineTarget, "  Total individuals with FM_MARK: {}/{} ({}%)", marked, result.individuals.size(),
            domain::study::share_text(marked, result.individuals.size()));
  log::info(kPipelineTarget, "  Primary children with FM_MARK: {}/{} ({}%)", primary_marked, primary,
            domain::study::share_text(primary_marked, primary));
}

}  // namespace plenrow::cli::processors
