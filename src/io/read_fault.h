// A Parquet file that changes under its reader is an error, not a signal.
//
// The readers map their files (parquet/file_reader.h). When a file is cut
// short while it is read, or a disk or network file system cannot deliver a
// mapped page, touching the page raises SIGBUS; left alone, that kills the
// run with no report. The handler installed here ends such a run like any
// failed read: it claims the run's final report (base/final_report.h),
// removes the pending output files (io/atomic_file.h), writes
//
//   Error: Failed to read parquet file: {path}
//
//   Caused by:
//       {path}: the file changed or could not be read while it was being read
//
// to standard error and exits with status 1. A SIGBUS anywhere else is a bug,
// and dies of the signal as it would without the handler.
#pragma once

namespace plenrow::io {

// Installs the handler; later calls do nothing. Called first thing in main.
void report_read_faults();

}  // namespace plenrow::io
