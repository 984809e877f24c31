#!/usr/bin/env bash
# study-cohort against its decode floor on the benchmark data set.
#
#   bash bench/study_cohort.sh [DATA_DIR]     (default bench/data/parquet,
#                                              made by bench/run.sh)
#
# The decode floor is the time the project's reader takes to merely decode
# every file of the registers the pipeline reads (bef, mfr, lpr_adm,
# lpr_diag), one directory after another with all cores; a register whose
# column types the decode benchmark does not take is left out and named.
# Then study-cohort runs with and without case-control matching under
# /usr/bin/time -v; each line gives wall time, peak resident memory and the
# ratio to the floor.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-bench/data/parquet}
[ -d "$data/bef" ] || { echo "no benchmark data at $data (run bench/run.sh first)" >&2; exit 1; }

release=build/release
bench_build=build/bench
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" -j3 --target plenrow >/dev/null
cmake -S . -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_TESTS=OFF -DPLENROW_BENCH=ON >/dev/null
cmake --build "$bench_build" -j3 --target bench_parquet_decode >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

floor=0
skipped=""
for r in bef mfr lpr_adm lpr_diag; do
  if ! line=$("$bench_build/bench/bench_parquet_decode" read "$data/$r" 2>/dev/null); then
    skipped+=" $r"
    continue
  fi
  s=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  rows=$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<<"$line")
  echo "decode $r: $rows rows, $s s"
  floor=$(awk -v a="$floor" -v b="$s" 'BEGIN { printf "%.2f", a + b }')
done
echo "decode floor: $floor s${skipped:+ (without$skipped)}"

run() {
  local name=$1
  shift
  /usr/bin/time -v -o "$out/time" "$release/src/plenrow" -d "$data" -l warn study-cohort --start-year 2004 \
    --end-year 2023 --output "$out/cohort.txt" --summary-output "$out/summary.txt" --scd-output "$out/scd.txt" \
    --case-control-output "$out/matching.txt" "$@" >"$out/stdout" 2>"$out/stderr"
  awk -v name="$name" -v floor="$floor" '
    /Elapsed \(wall clock\) time/ { n = split($NF, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
    /Maximum resident set size/ { kib = $NF }
    END { printf "%s: %.2f s, %.0f MiB peak, %.2f x the decode floor\n", name, s, kib / 1024, s / floor }' "$out/time"
}
run "study-cohort"
run "study-cohort --perform-case-control-matching" --perform-case-control-matching
grep -E "Total eligible|Cases \(early|Controls \(no|Total individuals|Successfully matched|Failed to match" "$out/stdout"
