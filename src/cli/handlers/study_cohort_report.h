// The texts of the `study-cohort` command and its case-control matching run:
// the summary, the SCD details and the cohort data written from the study
// cohort, and the matching report with its baseline comparison.
// Log target: "plenrow::cli::handlers::study_cohort".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/study/cohort.h"
#include "domain/study/matching.h"
#include "io/atomic_file.h"

namespace plenrow::cli::handlers {

inline constexpr std::string_view kStudyCohortTarget = "plenrow::cli::handlers::study_cohort";

// "=== STUDY COHORT ANALYSIS SUMMARY ===" with the counts, shares and rates;
// no final line break.
std::string format_study_summary(const domain::study::StudyCohortResult& result);

// "=== DETAILED SCD ANALYSIS ===" with one line per case.
std::string format_scd_details(const domain::study::StudyCohortResult& result);

// "=== STUDY COHORT DATA ===": the eligible children, the case and control
// families and the first 20 cohort individuals (in PNR order).
std::string format_cohort_data(const domain::study::StudyCohortResult& result);

// Writes `content` to `path` whole or not at all; a failure is
// "Failed to write {path}" caused by the operating system's error.
using io::write_output_file;

// The matching report: summary, criteria, match quality (when anything was
// matched) and the baseline comparison of the kept matches.
std::string format_matching_report(std::size_t case_count, std::size_t candidate_count,
                                   std::span<const domain::study::MatchedCase> kept,
                                   const domain::study::MatchingCriteria& criteria);

// Matches every case against the candidates, logs the outcome, writes the
// report to `output_path` and prints the matching summary on standard output.
// `random`, when given, replaces the thread's generator (tests).
Status run_case_control_matching(std::vector<domain::study::MatchingCase> cases,
                                 std::vector<domain::study::MatchingCandidate> candidates,
                                 const domain::study::MatchingCriteria& criteria, const std::string& output_path,
                                 domain::study::CaseControlMatcher::Random* random = nullptr);

}  // namespace plenrow::cli::handlers
