#!/usr/bin/env bash
# `register bef` and `join bef uddf ind` against the same summaries as DuckDB
# SQL (bench/temporal_vs_duckdb.mjs, all threads) on the same files, side by
# side: wall time and peak resident memory of each (/usr/bin/time -v), their
# ratios and the load average at the start of each pair. The summaries must
# agree line for line (periods, persons per period, unique and common
# persons); the script fails otherwise.
#
#   bash bench/temporal_vs_duckdb.sh [DATA_DIR] [PLENROW]
#
# Prints one Markdown table row per job. DuckDB comes from npm through
# tools/interop/setup.sh; without node the script says so and exits with 0.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-bench/data/parquet}
plenrow=${2:-build/release/src/plenrow}

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "temporal_vs_duckdb: node/npm not found, skipping" >&2
  exit 0
fi
node_dir="${PLENROW_NODE_DIR:-$HOME/.cache/plenrow-node}"
[ -d "$node_dir/node_modules/@duckdb/node-api" ] || bash tools/interop/setup.sh >/dev/null

last_out=$(mktemp)
last_err=$(mktemp)
ours=$(mktemp)
trap 'rm -f "$last_out" "$last_err" "$ours"' EXIT
source bench/measure.sh

# "name|plenrow arguments|peer arguments|first line of the summary"
jobs=(
  "register bef|register bef|register bef|^Dataset contains"
  "join bef uddf ind|join bef uddf ind|join bef uddf ind|^Loaded "
)
failed=0
for entry in "${jobs[@]}"; do
  IFS='|' read -r name args peer from <<<"$entry"
  read -r -a args <<<"$args"
  read -r -a peer <<<"$peer"
  at_load=$(cut -d' ' -f1 /proc/loadavg)
  read -r p_secs p_mib p_status < <(measure "$plenrow" -d "$data" -l warn "${args[@]}")
  sed -n "/$from/,\$p" "$last_out" >"$ours"
  read -r d_secs d_mib d_status < <(measure node bench/temporal_vs_duckdb.mjs "${peer[@]:0:1}" "$data" "$node_dir" "${peer[@]:1}")
  if [ "$p_status" -ne 0 ] || [ "$d_status" -ne 0 ]; then
    agree="failed (plenrow exit $p_status, peer exit $d_status)"
    failed=1
  elif diff -q "$ours" "$last_out" >/dev/null; then
    agree="yes"
  else
    agree="NO"
    diff "$ours" "$last_out" >&2 || true
    failed=1
  fi
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
  echo "| \`$name\` | $p_secs s | $p_mib MiB | $d_secs s | $d_mib MiB | $(ratio "$p_secs" "$d_secs") | $(ratio "$p_mib" "$d_mib") | $at_load | $agree |"
done
exit "$failed"
