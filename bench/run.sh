#!/usr/bin/env bash
# The benchmark suite: generates the benchmark data set of national shape once
# (cached under bench/data/, ignored by git), runs every plenrow command on it
# under /usr/bin/time -v, and writes wall time and peak memory into its own
# section of bench/RESULTS.md, with the core count and the date.
#
#   bash bench/run.sh              1,000,000 persons, 10 yearly BEF files, 20 MFR
#                                  birth years, about 10,000,000 LPR diagnoses
#   bash bench/run.sh national     6,000,000 persons (for runs by hand)
#   COMPARE=1 bash bench/run.sh    also the DuckDB comparisons (Parquet decoding,
#                                  SCD classification; need node and npm)
#
# A command that this build does not have yet ("is not available yet") is
# listed as such. The decode floor is the time the project's reader takes to
# merely decode every register file that birth-cohort --analyze-scd reads.
set -euo pipefail
cd "$(dirname "$0")/.."

scale=${1:-benchmark}
case "$scale" in
  benchmark) persons=1000000; data=bench/data/parquet ;;
  national) persons=6000000; data=bench/data/national ;;
  *) echo "usage: bench/run.sh [national]" >&2; exit 2 ;;
esac
gen_args=(--persons "$persons" --bef-years 10 --birth-years 20 --last-year 2023 --diagnoses-per-person 10 --seed 1)
# A new generator makes the cached data stale.
gen_version=$(cat tools/gen_registers/*.cpp tools/gen_registers/*.h | md5sum | cut -c1-12)

release=build/release
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" -j4 --target plenrow gen-registers >/dev/null
plenrow=$release/src/plenrow
gen=$release/tools/gen_registers/gen-registers

# "wall_seconds peak_mib exit_status" of one command under /usr/bin/time -v;
# its standard error is kept in $last_err.
last_err=$(mktemp)
last_out=$(mktemp)
timing=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$last_err" "$last_out" "$timing" "$out"' EXIT
measure() {
  local status=0
  /usr/bin/time -v -o "$timing" "$@" >"$last_out" 2>"$last_err" || status=$?
  awk -v status="$status" '
    /Elapsed \(wall clock\) time/ {
      n = split($NF, p, ":"); s = 0
      for (i = 1; i <= n; i++) s = s * 60 + p[i]
    }
    /Maximum resident set size/ { kib = $NF }
    END { printf "%.2f %.0f %d\n", s, kib / 1024, status }' "$timing"
}

stamp="$data/.generated-with"
generation="cached"
[ -f "$data/.generation-time" ] && generation="$(cat "$data/.generation-time")"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "${gen_args[*]} $gen_version" ]; then
  rm -rf "$data"
  read -r secs mib status < <(measure "$gen" --out "$data" "${gen_args[@]}")
  if [ "$status" -ne 0 ]; then
    cat "$last_err" >&2
    exit 1
  fi
  echo "${gen_args[*]} $gen_version" >"$stamp"
  cp "$last_out" "$data/.summary"
  generation="${secs} s, ${mib} MiB peak"
  echo "$generation" >"$data/.generation-time"
  echo "generated $data in $generation"
fi
files=$(find "$data" -name '*.parquet' | wc -l)
size=$(du -sh "$data" | cut -f1)
diagnoses=$(sed -n 's/.*; \([0-9]*\) LPR diagnoses.*/\1/p' "$data/.summary" 2>/dev/null || true)

# Decode floor of birth-cohort --analyze-scd: the project's reader over every
# file of the nine registers it reads.
floor="not measured"
bench_build=build/bench
if cmake -S . -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_TESTS=OFF -DPLENROW_BENCH=ON >/dev/null 2>&1 &&
  cmake --build "$bench_build" -j4 --target bench_parquet_decode >/dev/null 2>&1; then
  total=0
  skipped=""
  for r in mfr bef vnds dod dodsaars lpr_adm lpr_diag lpr3_kontakter lpr3_diagnoser; do
    # A register the decode benchmark cannot read is left out and named.
    if ! line=$("$bench_build/bench/bench_parquet_decode" read "$data/$r" 2>/dev/null); then
      skipped+=" $r"
      continue
    fi
    s=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
    total=$(awk -v a="$total" -v b="$s" 'BEGIN { printf "%.2f", a + b }')
  done
  floor=$total
fi
floor_note=""
[ -n "${skipped:-}" ] && floor_note=" (without${skipped}: the decode benchmark failed on them)"

cohort=$out/birth_cohort.parquet
commands=(
  "register bef|register bef"
  "join bef ind|join bef ind"
  "birth-cohort --analyze-scd|birth-cohort --start-year 2004 --end-year 2023 --analyze-scd --output $cohort --scd-output $out/scd_report.txt"
  "study-cohort --perform-case-control-matching|study-cohort --start-year 2004 --end-year 2023 --output $out/study_cohort.parquet --summary-output $out/case_control_summary.txt --scd-output $out/scd_analysis_results.txt --perform-case-control-matching --case-control-output $out/case_control_matching_results.txt"
  "analyze family-changes|analyze family-changes"
  "analyze education-income|analyze education-income"
  "analyze severe-chronic-disease|analyze severe-chronic-disease --cohort-file $cohort --output $out/scd"
  "analyze direct-scd-analysis|analyze direct-scd-analysis"
  "case-control|case-control --cohort-file $cohort --output $out/case_control.parquet"
  "domain-models|domain-models --output $out/domain_models"
)
rows=""
for entry in "${commands[@]}"; do
  name=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  read -r secs mib status < <(measure "$plenrow" -d "$data" -l warn "${args[@]}")
  if [ "$status" -eq 0 ]; then
    result="ok"
    if [ "$name" = "birth-cohort --analyze-scd" ] && [ "$floor" != "not measured" ]; then
      result="ok; $(awk -v a="$secs" -v b="$floor" 'BEGIN { printf "%.1f", a / b }')× the decode floor"
    fi
    rows+="| \`$name\` | $secs s | $mib MiB | $result |"$'\n'
  elif grep -q "is not available yet" "$last_err"; then
    rows+="| \`$name\` | - | - | not available yet |"$'\n'
  else
    why=$(grep -m1 -i "error" "$last_err" | cut -c1-120 | tr '|' '/' || true)
    rows+="| \`$name\` | $secs s | $mib MiB | failed (exit $status) ${why} |"$'\n'
  fi
  echo "$name: $secs s, $mib MiB, exit $status"
done

section=$(mktemp)
{
  echo "<!-- bench/run.sh $scale -->"
  echo "## Commands on the $scale data set (bench/run.sh${1:+ $1})"
  echo
  echo "$(date -u +%Y-%m-%d), $(nproc) cores, release build. Data: $persons persons, 10 yearly BEF"
  echo "files, 20 MFR birth years, ${diagnoses:-?} LPR and LPR3 diagnoses; $files files, $size"
  echo "(gen-registers ${gen_args[*]}: $generation). Decode floor of birth-cohort"
  echo "--analyze-scd (the project's reader over mfr, bef, vnds, dod, dodsaars, lpr_adm, lpr_diag,"
  echo "lpr3_kontakter, lpr3_diagnoser): ${floor} s${floor_note}. Wall time and peak resident memory from /usr/bin/time -v."
  echo
  echo "| command | wall time | peak memory | result |"
  echo "|---|---|---|---|"
  printf '%s' "$rows"
  echo "<!-- end bench/run.sh $scale -->"
} >"$section"

results=bench/RESULTS.md
touch "$results"
awk -v begin="<!-- bench/run.sh $scale -->" -v end="<!-- end bench/run.sh $scale -->" -v file="$section" '
  function put() { while ((getline line < file) > 0) print line; close(file); done = 1 }
  $0 == begin { skip = 1; put(); next }
  $0 == end { skip = 0; next }
  !skip { print }
  END { if (!done) { print ""; put() } }' "$results" >"$results.new"
mv "$results.new" "$results"
rm -f "$section"
cat <<<"$(sed -n "/<!-- bench\/run.sh $scale -->/,/<!-- end bench\/run.sh $scale -->/p" "$results")"

if [ "${COMPARE:-0}" = 1 ]; then
  bash bench/parquet_decode.sh
  bash bench/scd_vs_duckdb.sh
fi
