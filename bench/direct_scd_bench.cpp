// The classification step of the direct SCD analysis at several thread counts.
//
//   bench_direct_scd DATA_DIR [PASSES] [THREADS...]
//
// Loads DATA_DIR/lpr_adm and DATA_DIR/lpr_diag and links diagnoses to persons
// as the analysis does (timed once), then runs tally_scd_chunks over every
// patient in a worker arena of each thread count (default 1 2 4 8), best of
// PASSES (default 5). Prints one line per thread count,
//   threads=N seconds=S cpu_seconds=C speedup=X efficiency=E
// and then the tally, for the comparison script:
//   patients\tN / scd\tS / category\tNAME\tCOUNT
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "examples/direct_scd_analysis.h"
#include "io/reader.h"
#include "model/health/utils.h"
#include "records/bridge.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace plenrow;

// User and system CPU time of the whole process so far.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class R>
std::vector<R> load(const std::string& dir) {
  auto batches = io::read_parquet_dir(dir);
  if (!batches) {
    std::fprintf(stderr, "%s\n", batches.error().chain_text().c_str());
    std::exit(1);
  }
  auto records = records::records_from_batches<R>(*batches);
  if (!records) {
    std::fprintf(stderr, "%s\n", records.error().chain_text().c_str());
    std::exit(1);
  }
  return std::move(*records);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_direct_scd DATA_DIR [PASSES] [THREADS...]\n");
    return 2;
  }
  const std::string data = argv[1];
  const int passes = argc >= 3 ? std::max(1, std::stoi(argv[2])) : 5;
  std::vector<int> threads;
  for (int i = 3; i < argc; ++i) threads.push_back(std::stoi(argv[i]));
  if (threads.empty()) threads = {1, 2, 4, 8};

  auto start = Clock::now();
  const auto admissions = load<registers::LprAdmRecord>(data + "/lpr_adm");
  const auto diagnoses = load<registers::LprDiagRecord>(data + "/lpr_diag");
  const auto recnums = model::health::build_recnum_to_pnr_map(admissions);
  const auto by_pnr = model::health::map_diagnoses_to_pnrs(diagnoses, recnums);
  std::vector<std::string> pnrs;
  pnrs.reserve(by_pnr.size());
  std::size_t codes = 0;
  for (const auto& [pnr, list] : by_pnr) {
    pnrs.push_back(pnr);
    codes += list.size();
  }
  std::printf("load and link: %.2f s; %zu admissions, %zu diagnoses, %zu patients, %zu linked codes\n",
              seconds_since(start), admissions.size(), diagnoses.size(), pnrs.size(), codes);

  double one = 0;
  examples::ScdChunkTally tally;
  for (int t : threads) {
    double best = 1e300, cpu = 0;
    WorkerPool pool(static_cast<std::size_t>(t) - 1);
    UsePool use(pool);
    for (int p = 0; p < passes; ++p) {
      const auto s = Clock::now();
      const double c = cpu_seconds();
      tally = examples::tally_scd_chunks(pnrs, by_pnr);
      const double wall = seconds_since(s);
      if (wall < best) {
        best = wall;
        cpu = cpu_seconds() - c;
      }
    }
    if (t == threads.front()) one = best * t;
    // CPU seconds of the best pass: equal across thread counts when the work
    // does not grow with the threads, so a speed-up short of the thread count
    // is the machine's cores being busy elsewhere.
    std::printf("threads=%d seconds=%.4f cpu_seconds=%.4f speedup=%.2f efficiency=%.2f\n", t, best, cpu, one / best,
                one / best / t);
  }
  std::printf("patients\t%zu\nscd\t%d\n", pnrs.size(), tally.scd_patients);
  for (const auto& [name, count] : tally.category_counts)
    std::printf("category\t%s\t%llu\n", name.c_str(), static_cast<unsigned long long>(count));
  return 0;
}
