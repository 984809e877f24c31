#!/usr/bin/env bash
# The SCD analysis of a birth cohort on the benchmark data set of bench/run.sh
# (generated once and shared with it under bench/data/parquet): the analysis
# alone, as birth-cohort --analyze-scd runs it on the live-born MFR children of
# 2004-2023, against the four LPR registers merely read whole into records;
# then the whole birth-cohort command with and without --analyze-scd. Wall
# time, CPU time and peak resident memory of each from /usr/bin/time -v.
#
#   bash bench/scd_analysis.sh [persons, default 1000000]
set -euo pipefail
cd "$(dirname "$0")/.."

persons=${1:-1000000}
data=bench/data/parquet
[ "$persons" != 1000000 ] && data=bench/data/scd_$persons
gen_args=(--persons "$persons" --bef-years 10 --birth-years 20 --last-year 2023 --diagnoses-per-person 10 --seed 1)
gen_version=$(cat tools/gen_registers/*.cpp tools/gen_registers/*.h | md5sum | cut -c1-12)

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_TESTS=OFF -DPLENROW_BENCH=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$build" -j3 --target bench_scd_analysis gen-registers plenrow >/dev/null

stamp="$data/.generated-with"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "${gen_args[*]} $gen_version" ]; then
  rm -rf "$data"
  "$build/tools/gen_registers/gen-registers" --out "$data" "${gen_args[@]}" >"$data.summary.tmp"
  mv "$data.summary.tmp" "$data/.summary"
  echo "${gen_args[*]} $gen_version" >"$stamp"
fi

timing=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$timing" "$out"' EXIT
run() {
  /usr/bin/time -v -o "$timing" "$@" 2>/dev/null
  awk '/Elapsed \(wall clock\) time/ { n = split($NF, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
       /Maximum resident set size/ { kib = $NF }
       /User time/ { u = $NF } /System time/ { sy = $NF }
       END { printf "  process: wall %.2f s, cpu %.2f s, peak %.0f MiB\n", s, u + sy, kib / 1024 }' "$timing"
}

echo "data: $data ($(du -sh "$data" | cut -f1)); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for f in lpr_adm lpr_diag lpr3_kontakter lpr3_diagnoser; do
  echo "  $f: $(find "$data/$f" -name '*.parquet' | wc -l) files, $(du -sh "$data/$f" | cut -f1)"
done
echo "whole registers held as records:"
run "$build/bench/bench_scd_analysis" whole "$data"
echo "SCD analysis of the 2004-2023 birth cohort (log at info, discarded):"
run "$build/bench/bench_scd_analysis" analysis "$data" 2004 2023
cohort=(birth-cohort --start-year 2004 --end-year 2023 --output "$out/cohort.parquet")
echo "plenrow ${cohort[*]} --analyze-scd --scd-output F:"
run "$build/src/plenrow" -d "$data" "${cohort[@]}" --analyze-scd --scd-output "$out/scd_report.txt"
echo "plenrow ${cohort[*]} (no SCD analysis):"
run "$build/src/plenrow" -d "$data" "${cohort[@]}"
