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
#                                  SCD classification, direct SCD analysis; need
#                                  node and npm)
#
# A command that this build does not have yet ("is not available yet") is
# listed as such; a failing command shows the first line of its error. Every
# command runs inside a scratch directory, so a file it writes by default never
# lands in the repository. The decode floor is the time the project's reader
# takes to merely decode every register file that birth-cohort --analyze-scd
# reads. Other builds may share the machine: each row carries the load average
# when the command started. With node, birth-cohort --analyze-scd, register bef
# and join bef uddf ind also run beside the same jobs as DuckDB SQL
# (bench/birth_cohort_vs_duckdb.sh, bench/temporal_vs_duckdb.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache speeds rebuilds where it is installed; nothing needs it.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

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
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$release" -j3 --target plenrow gen-registers >/dev/null
plenrow=$PWD/$release/src/plenrow
gen=$PWD/$release/tools/gen_registers/gen-registers
load() { cut -d' ' -f1 /proc/loadavg; }

# "wall_seconds peak_mib exit_status" of one command (bench/measure.sh); its
# standard error is kept in $last_err.
last_err=$(mktemp)
last_out=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$last_err" "$last_out" "$out"' EXIT
source bench/measure.sh

stamp="$data/.generated-with"
generation="cached"
[ -f "$data/.generation-time" ] && generation="$(cat "$data/.generation-time")"
# A set cached without its timing still has the generator's own clock.
if [ "$generation" = cached ] && [ -f "$data/.summary" ]; then
  own=$(sed -n 's/.* (\([0-9.]*\) s).*/\1/p' "$data/.summary")
  [ -n "$own" ] && generation="cached; ${own} s by the generator's own clock"
fi
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "${gen_args[*]} $gen_version" ]; then
  rm -rf "$data"
  gen_load=$(load)
  read -r secs mib status < <(measure "$gen" --out "$data" "${gen_args[@]}")
  if [ "$status" -ne 0 ]; then
    cat "$last_err" >&2
    exit 1
  fi
  echo "${gen_args[*]} $gen_version" >"$stamp"
  cp "$last_out" "$data/.summary"
  generation="${secs} s, ${mib} MiB peak, load average ${gen_load} at its start"
  echo "$generation" >"$data/.generation-time"
  echo "generated $data in $generation"
fi
# The trailing slash follows a data folder that is a link.
files=$(find "$data/" -name '*.parquet' | wc -l)
size=$(du -sh "$data/" | cut -f1)
diagnoses=$(sed -n 's/.*; \([0-9]*\) LPR diagnoses.*/\1/p' "$data/.summary" 2>/dev/null || true)

# Decode floor of birth-cohort --analyze-scd: the project's reader over every
# file of the nine registers it reads.
floor="not measured"
bench_build=build/bench
if cmake -S . -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_TESTS=OFF -DPLENROW_BENCH=ON \
  "${launcher[@]}" >/dev/null 2>&1 &&
  cmake --build "$bench_build" -j3 --target bench_parquet_decode >/dev/null 2>&1; then
  total=0
  skipped=""
  parts=""
  floor_load=$(load)
  for r in mfr bef vnds dod dodsaars lpr_adm lpr_diag lpr3_kontakter lpr3_diagnoser; do
    # A register the decode benchmark cannot read is left out and named.
    if ! line=$("$bench_build/bench/bench_parquet_decode" read "$data/$r" 2>/dev/null); then
      skipped+=" $r"
      continue
    fi
    s=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
    total=$(awk -v a="$total" -v b="$s" 'BEGIN { printf "%.2f", a + b }')
    parts+="${parts:+ + }$r $s s"
  done
  floor=$total
fi
floor_note=""
[ -n "${skipped:-}" ] && floor_note=" (without${skipped}: the decode benchmark failed on them)"
[ -n "${parts:-}" ] && floor_note+="; $parts; load average ${floor_load} at its start"

cohort=$out/birth_cohort.parquet
data_abs=$(cd "$data" && pwd)
# "name|arguments|message": a command that ends with status 1 on purpose (its
# work is not built, or the data cannot give it any) names its message, and is
# listed as refused with that message rather than as failed.
commands=(
  "register bef|register bef"
  "join bef ind|join bef ind"
  "birth-cohort --analyze-scd|birth-cohort --start-year 2004 --end-year 2023 --analyze-scd --output $cohort --scd-output $out/scd_report.txt"
  "study-cohort --perform-case-control-matching|study-cohort --start-year 2004 --end-year 2023 --output $out/study_cohort.parquet --summary-output $out/case_control_summary.txt --scd-output $out/scd_analysis_results.txt --perform-case-control-matching --case-control-output $out/case_control_matching_results.txt"
  "analyze family-changes|analyze family-changes --output $out/family_changes.txt"
  "analyze education-income|analyze education-income --output $out/education_income.txt"
  "analyze severe-chronic-disease|analyze severe-chronic-disease --cohort-file $cohort --output $out/scd_cohort_report.txt"
  "analyze direct-scd-analysis|analyze direct-scd-analysis --output $out/direct_scd.txt"
  "analyze custom|analyze custom --script $out/analysis.script --output $out/custom.txt|Custom analysis scripts are not yet implemented"
  "case-control|case-control --cohort-file $cohort --output $out/case_control.parquet --quality-report $out/matching_quality_report.txt --baseline-output $out/baseline_characteristics.txt|no cases found in the cohort"
  "domain-models|domain-models --output $out/domain_models.txt"
)
rows=""
for entry in "${commands[@]}"; do
  name=${entry%%|*}
  rest=${entry#*|}
  expected=""
  if [[ "$rest" == *"|"* ]]; then
    expected=${rest#*|}
    rest=${rest%%|*}
  fi
  read -r -a args <<<"$rest"
  at_load=$(load)
  read -r secs mib status < <(cd "$out" && measure "$plenrow" -d "$data_abs" -l warn "${args[@]}")
  # The error as the command printed it (its first line), else its last words.
  why=$(grep -m1 -i '^error: ' "$last_err" || true)
  [ -z "$why" ] && why=$(grep -v '^[[:space:]]*$' "$last_err" | tail -n1 || true)
  [ -z "$why" ] && why="no message on standard error"
  why=$(cut -c1-160 <<<"$why" | tr '|' '/')
  if [ "$status" -eq 0 ]; then
    result="ok"
    if [ "$name" = "birth-cohort --analyze-scd" ]; then
      bc_secs=$secs
      bc_mib=$mib
    fi
    if [ "$name" = "birth-cohort --analyze-scd" ] && [ "$floor" != "not measured" ]; then
      result="ok; $(awk -v a="$secs" -v b="$floor" 'BEGIN { printf "%.1f", a / b }')× the decode floor"
    fi
    rows+="| \`$name\` | $secs s | $mib MiB | $at_load | $result |"$'\n'
  elif grep -q "is not available yet" "$last_err"; then
    rows+="| \`$name\` | - | - | $at_load | not available yet |"$'\n'
  elif [ -n "$expected" ] && [ "$status" -eq 1 ] && grep -qF "$expected" "$last_err"; then
    rows+="| \`$name\` | $secs s | $mib MiB | $at_load | refused as built (exit 1): ${why} |"$'\n'
  else
    rows+="| \`$name\` | $secs s | $mib MiB | $at_load | failed (exit $status): ${why} |"$'\n'
  fi
  echo "$name: $secs s, $mib MiB, exit $status, load $at_load"
  if [ "$status" -ne 0 ]; then echo "  $why"; fi
done

# birth-cohort --analyze-scd and the temporal commands against the same jobs
# as DuckDB SQL, side by side (skipped without node).
peer_rows=""
if command -v node >/dev/null && command -v npm >/dev/null; then
  peer_rows=$(bash bench/birth_cohort_vs_duckdb.sh "$data_abs" "$plenrow") ||
    peer_rows+=$'\n'"(the birth-cohort counts disagree: see the script's output)"
  peer_rows+=$'\n'$(bash bench/temporal_vs_duckdb.sh "$data_abs" "$plenrow") ||
    peer_rows+=$'\n'"(the summaries disagree: see the script's output)"
  echo "$peer_rows"
fi

# The goals: on the benchmark set, birth-cohort --analyze-scd within 4 GiB and
# 3× its decode floor and the per-command goals against the peer below; on
# both sets, every command within the memory of its scale and the generator
# under five minutes.
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "missed") }'; }
goals=""
if [ "$scale" != benchmark ]; then
  :
elif [ -n "${bc_secs:-}" ]; then
  goals+="- birth-cohort --analyze-scd peak memory: ${bc_mib} MiB against 4096 MiB, $(verdict "$bc_mib" 4096)."$'\n'
  if [ "$floor" != "not measured" ]; then
    ratio=$(awk -v a="$bc_secs" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
    goals+="- birth-cohort --analyze-scd wall time: ${bc_secs} s, ${ratio}× the decode floor of ${floor} s against 3×, $(verdict "$ratio" 3)."$'\n'
  fi
else
  goals+="- birth-cohort --analyze-scd did not succeed: no figures against its goals."$'\n'
fi
# birth-cohort --analyze-scd within the peer's wall time and peak memory;
# register bef within 1.5 GiB and join bef uddf ind within 2 GiB, each within
# 4x the peer's wall time.
while IFS='|' read -r _ job secs mib _ _ time_ratio mem_ratio _ _; do
  job=$(tr -d ' `' <<<"$job")
  mib=$(tr -dc '0-9' <<<"$mib")
  time_ratio=$(tr -d ' ' <<<"$time_ratio")
  mem_ratio=$(tr -d ' ' <<<"$mem_ratio")
  case "$job" in
    birth-cohort--analyze-scd)
      goals+="- birth-cohort --analyze-scd against the peer's SQL: wall time ${time_ratio}× against 1.0×, $(verdict "$time_ratio" 1); peak memory ${mem_ratio}× against 1.0×, $(verdict "$mem_ratio" 1)."$'\n'
      continue ;;
    registerbef) label="register bef" limit=1536 ;;
    joinbefuddfind) label="join bef uddf ind" limit=2048 ;;
    *) continue ;;
  esac
  goals+="- ${label}: peak memory ${mib} MiB against ${limit} MiB, $(verdict "$mib" "$limit"); wall time ${time_ratio}× the peer's SQL against 4×, $(verdict "$time_ratio" 4)."$'\n'
done <<<"$([ "$scale" = benchmark ] && printf '%s' "$peer_rows")"
# Every command that ran to the end within the memory of its scale: 2 GiB on
# the benchmark set, 12 GiB on the national one.
case "$scale" in
  benchmark) every_limit=2048 ;;
  national) every_limit=12288 ;;
esac
over=""
not_done=""
while IFS='|' read -r _ job _ mib _ result _; do
  job=$(sed 's/^ *`//; s/` *$//' <<<"$job")
  mib=$(tr -dc '0-9' <<<"$mib")
  [ -z "$job" ] && continue
  case "$result" in
    *failed*) not_done+=" ${job};" ;;
  esac
  if [ -n "$mib" ] && [ "$mib" -gt "$every_limit" ]; then over+=" ${job} (${mib} MiB);"; fi
done <<<"$rows"
if [ -z "$over$not_done" ]; then
  goals+="- every command to the end within ${every_limit} MiB peak: met."$'\n'
else
  goals+="- every command to the end within ${every_limit} MiB peak: missed;${over:+ over:${over%;}}${not_done:+; failed:${not_done%;}}."$'\n'
fi
gen_secs=$(sed -n 's/^\([0-9.]*\) s.*/\1/p; s/^cached; \([0-9.]*\) s.*/\1/p' <<<"$generation")
if [ -n "$gen_secs" ]; then
  goals+="- generator: ${gen_secs} s against 300 s, $(verdict "$gen_secs" 300)."$'\n'
fi

section=$(mktemp)
{
  echo "<!-- bench/run.sh $scale -->"
  echo "## Commands on the $scale data set (bench/run.sh${1:+ $1})"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, release build, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end. Data: $persons persons, 10 yearly BEF"
  echo "files, 20 MFR birth years, ${diagnoses:-?} LPR and LPR3 diagnoses; $files files, $size"
  echo "(gen-registers ${gen_args[*]}: $generation). Decode floor of birth-cohort"
  echo "--analyze-scd (the project's reader over mfr, bef, vnds, dod, dodsaars, lpr_adm, lpr_diag,"
  echo "lpr3_kontakter, lpr3_diagnoser): ${floor} s${floor_note}. Wall time and peak resident memory from /usr/bin/time -v."
  echo
  echo "| command | wall time | peak memory | load average at start | result |"
  echo "|---|---|---|---|---|"
  printf '%s' "$rows"
  if [ -n "$peer_rows" ]; then
    echo
    echo "The same jobs as DuckDB SQL (bench/birth_cohort_vs_duckdb.sh, bench/temporal_vs_duckdb.sh, all threads), side by side:"
    echo
    echo "| job | plenrow wall | plenrow peak | DuckDB wall | DuckDB peak | time ratio | memory ratio | load average at start | counts agree |"
    echo "|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "$peer_rows"
  fi
  echo
  echo "Goals:"
  echo
  printf '%s' "$goals"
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
  bash bench/direct_scd.sh "$data"
fi
