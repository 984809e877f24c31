// A read-only view over one JoinedDataset for the cross-register questions of
// the join command: persons meeting a condition in a period, persons grouped
// by education in a period, and one person's joined records over all periods.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "model/temporal/joined.h"

namespace plenrow::model::temporal {

class TemporalAnalyzer {
 public:
  explicit TemporalAnalyzer(const JoinedDataset& dataset) : dataset_(&dataset) {}

  // The common persons whose joined record in `period` satisfies `condition`,
  // in the set's order; the keys view the dataset. Empty at once, without a
  // look-up, when a register the condition reads (`needs`) is not loaded. A
  // condition that takes a JoinedAt reads the fields it uses alone; one that
  // takes a JoinedRecord is given the records made.
  template <class Condition>
  std::vector<std::string_view> find_persons(std::string_view period, std::initializer_list<RegisterKind> needs,
                                             Condition&& condition) const {
    std::vector<std::string_view> found;
    for (RegisterKind kind : needs) {
      if (!dataset_->is_loaded(kind)) return found;
    }
    const PeriodKeys keys = dataset_->match_period(period);
    for (std::string_view pnr : dataset_->common_pnrs()) {
      bool met;
      if constexpr (std::is_invocable_v<Condition&, const JoinedAt&>) met = condition(JoinedAt(*dataset_, pnr, keys));
      else met = condition(dataset_->joined_record(pnr, period, keys));
      if (met) found.push_back(pnr);
    }
    return found;
  }

  // The common persons with an education (HFAUDD) and an employment status
  // (BESKST13) in `period`, grouped by their education text; empty when UDDF
  // or IND is not loaded.
  std::unordered_map<std::string, std::vector<std::string>> group_persons(std::string_view period) const;

  // One joined record of the person for every period of the dataset, in order.
  std::vector<JoinedRecord> person_timeline(std::string_view pnr) const;

 private:
  const JoinedDataset* dataset_;
};

}  // namespace plenrow::model::temporal
