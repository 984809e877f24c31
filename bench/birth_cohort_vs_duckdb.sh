#!/usr/bin/env bash
# `birth-cohort --analyze-scd` against the same job as DuckDB SQL
# (bench/birth_cohort_vs_duckdb.mjs, all threads) on the same files, side by
# side: wall time and peak resident memory of each (/usr/bin/time -v), their
# ratios and the load average at the start. The counts must agree: children,
# individuals, families, children with SCD and children per SCD category (from
# plenrow's log and SCD report); the script prints both and fails otherwise.
#
#   bash bench/birth_cohort_vs_duckdb.sh [DATA_DIR] [PLENROW]
#
# Prints one Markdown table row. DuckDB comes from npm through
# tools/interop/setup.sh; without node the script says so and exits with 0.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-bench/data/parquet}
plenrow=${2:-build/release/src/plenrow}
start=2004
end=2023

last_out=$(mktemp)
last_err=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$last_out" "$last_err" "$out"' EXIT
source bench/measure.sh
node_dir=$(duckdb_node_dir birth_cohort_vs_duckdb) || exit 0

at_load=$(cut -d' ' -f1 /proc/loadavg)
# At the default log level: the individuals and families are counted in the log.
read -r p_secs p_mib p_status < <(measure "$plenrow" -d "$data" -l info birth-cohort --start-year "$start" \
  --end-year "$end" --analyze-scd --output "$out/plenrow.parquet" --scd-output "$out/scd_report.txt")
{
  sed -n 's/^Total children analyzed: \([0-9]*\)$/children\t\1/p; s/^Children with SCD: \([0-9]*\) .*/scd\t\1/p
          s/^  - \(.*\): \([0-9]*\) children (.*/category\t\1\t\2/p' "$out/scd_report.txt" 2>/dev/null
  sed -n 's/.*  Total individuals: \([0-9]*\)$/individuals\t\1/p; s/.*  Families: \([0-9]*\)$/families\t\1/p' "$last_err"
} | sort >"$out/plenrow.tsv"
p_err=$(grep -m1 '^Error: ' "$last_err" || true)

read -r d_secs d_mib d_status < <(measure node bench/birth_cohort_vs_duckdb.mjs "$data" "$node_dir" "$start" "$end" \
  "$out/duckdb.parquet")
sort "$last_out" >"$out/duckdb.tsv"

failed=0
if [ "$p_status" -ne 0 ] || [ "$d_status" -ne 0 ]; then
  agree="failed (plenrow exit $p_status, peer exit $d_status)"
  [ -n "$p_err" ] && echo "plenrow: $p_err" >&2
  [ "$d_status" -ne 0 ] && head -n 5 "$last_err" >&2
  failed=1
elif diff -q "$out/plenrow.tsv" "$out/duckdb.tsv" >/dev/null; then
  agree="yes ($(awk -F'\t' '$1 != "category" { printf "%s%s %s", sep, $1, $2; sep = ", " }' "$out/plenrow.tsv"),"
  agree+=" $(grep -c '^category' "$out/plenrow.tsv") categories)"
else
  agree="NO"
  echo "counts: plenrow (<) against DuckDB (>)" >&2
  diff "$out/plenrow.tsv" "$out/duckdb.tsv" >&2 || true
  failed=1
fi
echo "| \`birth-cohort --analyze-scd\` | $p_secs s | $p_mib MiB | $d_secs s | $d_mib MiB | $(ratio "$p_secs" "$d_secs") | $(ratio "$p_mib" "$d_mib") | $at_load | $agree |"
exit "$failed"
