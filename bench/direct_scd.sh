#!/usr/bin/env bash
# The direct SCD analysis on the benchmark data set: its classification step
# at 1, 2, 4, ... threads (bench_direct_scd, in process), the whole
# `analyze direct-scd-analysis` command on one core and on all of them, and
# DuckDB doing the same work (link LPR_DIAG to LPR_ADM, the 48 rules as one
# SQL CASE, patients per category) on the same files, at the same thread
# counts, with the counts checked against plenrow's.
#
#   bash bench/direct_scd.sh [DATA_DIR, default bench/data/parquet]
#
# The data set is the one bench/run.sh generates. DuckDB comes from npm
# through tools/interop/setup.sh; without node the DuckDB part is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-bench/data/parquet}
if [ ! -d "$data/lpr_adm" ] || [ ! -d "$data/lpr_diag" ]; then
  echo "direct_scd: no LPR registers under $data; run bash bench/run.sh first to generate them" >&2
  exit 1
fi
cores=$(nproc)
counts=()
for t in 1 2 4 8 16 32; do [ "$t" -le "$cores" ] && counts+=("$t"); done
[ "${counts[-1]}" -eq "$cores" ] || counts+=("$cores")

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_BENCH=ON -DPLENROW_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target plenrow bench_direct_scd >/dev/null
plenrow=$build/src/plenrow

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== classification step (tally_scd_chunks), best of 5 passes"
"$build/bench/bench_direct_scd" "$data" 5 "${counts[@]}" 2>/dev/null | tee "$tmp/tally.tsv" | grep -v -P '^(patients|scd|category)\t'

echo "== whole command: analyze direct-scd-analysis"
for t in 1 "$cores"; do
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" taskset -c "0-$((t - 1))" \
    "$plenrow" -l warn -d "$data" analyze direct-scd-analysis >"$tmp/out" 2>"$tmp/err"
  read -r wall user sys <"$tmp/time"
  step=$(sed -n 's/^SCD analysis completed in //p' "$tmp/out")
  echo "plenrow cores=$t wall=${wall}s cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')s classification_step=$step"
done

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "direct_scd: node/npm not found, DuckDB comparison skipped"
  exit 0
fi
node_dir="${PLENROW_NODE_DIR:-$HOME/.cache/plenrow-node}"
[ -d "$node_dir/node_modules/@duckdb/node-api" ] || bash tools/interop/setup.sh >/dev/null
echo "== DuckDB on the same files"
node bench/direct_scd_vs_duckdb.mjs "$data" "$tmp/tally.tsv" "$node_dir" 1 "$cores"
