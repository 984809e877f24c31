/*
 * Answers questions about persons by walking the dataset's common persons, or its periods, and
 * looking up each one's records.
 */
#include "model/temporal/analyzer.h"

namespace plenrow::model::temporal {

std::unordered_map<std::string, std::vector<std::string>> TemporalAnalyzer::group_persons(
    std::string_view period) const {
  std::unordered_map<std::string, std::vector<std::string>> groups;
  if (!dataset_->is_loaded(RegisterKind::UDDF) || !dataset_->is_loaded(RegisterKind::IND)) return groups;
  // Matched once, since the keys depend on the period and not on the person.
  const PeriodKeys keys = dataset_->match_period(period);
  const Field hfaudd(&registers::UddfRecord::HFAUDD);
  const Field beskst13(&registers::IndRecord::BESKST13);
  for (std::string_view pnr : dataset_->common_pnrs()) {
    const auto uddf = dataset_->record_at<RegisterKind::UDDF>(pnr, keys);
    const auto ind = dataset_->record_at<RegisterKind::IND>(pnr, keys);
    if (!uddf || !ind) continue;
    const auto education = uddf.value(hfaudd);
    // BESKST13 only has to be present; its value does not affect the group.
    if (!education || !ind.value(beskst13)) continue;
    groups[std::string(*education)].emplace_back(pnr);
  }
  return groups;
}

std::vector<JoinedRecord> TemporalAnalyzer::person_timeline(std::string_view pnr) const {
  std::vector<JoinedRecord> records;
  records.reserve(dataset_->time_periods().size());
  // Periods without data still give a record, so entry i belongs to time_periods()[i].
  for (const std::string& period : dataset_->time_periods()) records.push_back(dataset_->joined_record(pnr, period));
  return records;
}

}  // namespace plenrow::model::temporal
