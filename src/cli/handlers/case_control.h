// The `case-control` command: matching candidates from a cohort file. It
// does not use the data directory. The command has no source of cases, so it
// states its criteria and candidates and ends with an error saying that no
// matching was performed.
#pragma once

#include <cstddef>
#include <vector>

#include "base/error.h"
#include "cli/commands/records.h"
#include "domain/individual.h"
#include "domain/study/matching.h"

namespace plenrow::cli::handlers {

Status handle_case_control(const commands::CaseControlCommand& command);

// The criteria the command's options give.
domain::study::MatchingCriteria case_control_criteria(const commands::CaseControlCommand& command);

struct CohortCandidates {
  // In the order of the individuals map.
  std::vector<domain::study::MatchingCandidate> candidates;
  // Persons left out because their birth date is absent or not year-month-day.
  std::size_t without_birth_date = 0;
};

// One candidate per person with a year-month-day birth date: its family id
// (its own PNR when it has none), family arrangement, and the birth date as
// both birth and index date; parents' birth dates are not known here.
CohortCandidates cohort_candidates(const domain::IndividualMap& individuals);

}  // namespace plenrow::cli::handlers
