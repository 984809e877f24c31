// The six steps of the study-cohort pipeline in order, with their status
// lines on standard error and their log lines. Memory that runs out names
// the step, or the register being read in it.

#include "cli/console.h"
#include "cli/processors/pipeline.h"
#include "log/log.h"

namespace plenrow::cli::processors {

// Runs the pipeline's steps strictly in sequence and returns the finished cohort. The first four
// steps take the data directory and pass no value on here, so identifying the children, which gets
// no arguments, depends on what the object already holds. From there the data travels through
// locals: the eligible children go into the SCD analysis, which fills the result that the last
// step completes. A failing step returns its error at once, so its "done" line and all later steps
// are skipped.
Result<domain::study::StudyCohortResult> DataProcessingPipeline::run(const std::string& data_dir) {
  current_year();
  console::print_section_header("Data Processing Pipeline");
  print_info_status("Starting multi-register data processing pipeline");

  print_step_status("Step 1/6: Loading core register data...");
  log::info(kPipelineTarget, "Step 1: Loading core register data");
  PLENROW_TRY(guard_step("loading core register data", [&] { return load_core_register_data(data_dir); }));
  print_done_status("Core register data loaded");

  print_step_status("Step 2/6: Building family linkages...");
  log::info(kPipelineTarget, "Step 2: Building family linkages");
  PLENROW_TRY(guard_step("building family linkages", [&] { return build_family_linkages(data_dir); }));
  print_done_status("Family linkages built");

  print_step_status("Step 3/6: Enriching parent data...");
  // Log numbers differ from the status numbers from here on: status step 3/6 is logged as 2.5, 4/6
  // as 3, and 6/6 covers both 5 and 6.
  log::info(kPipelineTarget, "Step 2.5: Enriching parent data with BEF information");
  PLENROW_TRY(guard_step("enriching parent data", [&] { return enrich_parent_data(data_dir); }));
  print_done_status("Parent data enriched");

  print_step_status("Step 4/6: Creating longitudinal timelines...");
  log::info(kPipelineTarget, "Step 3: Creating longitudinal timelines");
  PLENROW_TRY(guard_step("creating longitudinal timelines", [&] { return create_longitudinal_timelines(data_dir); }));
  print_done_status("Longitudinal timelines created");

  print_step_status("Step 5/6: Identifying eligible children...");
  log::info(kPipelineTarget, "Step 4: Identifying eligible children");
  PLENROW_ASSIGN_OR_RETURN(auto eligible, guard_step("identifying eligible children", [&] {
                             // The list is wrapped in a Result so that the guard can return either
                             // it or an error.
                             return Result<std::vector<domain::study::EligibleChild>>(identify_eligible_children());
                           }));
  print_done_status("Eligible children identified");

  print_step_status("Step 6/6: Performing SCD analysis...");
  log::info(kPipelineTarget, "Step 5: Performing SCD analysis");
  // Declared outside the guarded lambdas because both remaining steps write to it by reference.
  domain::study::StudyCohortResult result;
  PLENROW_TRY(guard_step("performing the SCD analysis",
                         [&] { return perform_scd_analysis(std::move(eligible), result); }));
  log::info(kPipelineTarget, "Step 6: Creating final study cohort");
  // The return type is spelled out because `return {}` gives the compiler nothing to deduce.
  PLENROW_TRY(guard_step("creating the final study cohort", [&]() -> Status {
    create_final_cohort(result);
    return {};
  }));
  // Set after the cohort is built, so these configured values overwrite anything the earlier steps
  // left in the three fields.
  result.start_year = config_.start_year;
  result.end_year = config_.end_year;
  result.max_scd_age = config_.max_scd_age;
  print_done_status("Study cohort created");

  print_pipeline_complete();
  log::info(kPipelineTarget, "Pipeline completed successfully");
  return result;
}

}  // namespace plenrow::cli::processors
