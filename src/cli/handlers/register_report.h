// The console text of the register command over a loaded dataset: the
// summary of periods and persons, and the change statistics and sample
// timeline of the detailed and sample formats. Which variables a register
// shows is given by RegisterVariables<R>, specialised per record type.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "model/temporal/longitudinal.h"

namespace plenrow::cli::handlers {

enum class ReportDepth { Summary, Sample, Detailed };

// A value as the reports print it: {:.2} for floats (NaN as "NaN").
inline std::string fixed2(double value) {
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.2f}", value);
}

// A list of texts in list notation: ["2019", "2020"].
template <class Texts>
std::string debug_list(const Texts& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += debug_quoted(item);
  }
  out += ']';
  return out;
}

// Specialised for each register the command processes, with
//   static void change_counts(std::string& out, const LongitudinalDataset<R>&,
//                             std::string_view first, std::string_view last);
//   static void sample_changes(std::string& out, const PersonTimeline<R>&);
template <class R>
struct RegisterVariables;

template <class R>
std::string format_dataset_summary(const model::temporal::LongitudinalDataset<R>& dataset) {
  std::string out = fmt::format("Dataset contains {} time periods with {} unique persons\n",
                                dataset.time_periods().size(), dataset.persons().size());
  out += "\nTime periods in dataset:\n";
  const std::vector<std::size_t> counts = dataset.persons_per_period();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    out += fmt::format("  {} - {} persons\n", dataset.time_periods()[i], counts[i]);
  }
  return out;
}

// Nothing for fewer than two periods or the summary depth.
template <class R>
std::string format_change_statistics(const model::temporal::LongitudinalDataset<R>& dataset, ReportDepth depth) {
  const auto& periods = dataset.time_periods();
  if (depth == ReportDepth::Summary || periods.size() < 2) return {};
  std::string out;
  RegisterVariables<R>::change_counts(out, dataset, periods.front(), periods.back());
  out += fmt::format("\nPeople present in all {} time periods: {}\n", periods.size(),
                     model::temporal::count_present_in_all_periods(dataset));
  if (depth != ReportDepth::Detailed || dataset.persons().empty()) return out;

  // The first person the map yields; which one that is, is not fixed.
  const auto& timeline = dataset.persons().begin()->second;
  out += fmt::format("\nSample person timeline for PNR {}\n", timeline.pnr());
  out += fmt::format("Time periods: {}\n", debug_list(timeline.time_periods()));
  RegisterVariables<R>::sample_changes(out, timeline);
  return out;
}

// The header line and one entry line per change of one field.
template <class R, class Field, class Entry>
void append_value_changes(std::string& out, const model::temporal::PersonTimeline<R>& timeline,
                          std::string_view header, Field&& field, Entry&& entry) {
  out += header;
  for (const auto& change : timeline.value_changes(field)) out += entry(change.period, change.value);
}

}  // namespace plenrow::cli::handlers
