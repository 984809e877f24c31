#!/usr/bin/env bash
# Classifies the same generated diagnosis codes with plenrow and with DuckDB
# (the 48 SCD rules as one SQL CASE expression), both on one thread, checks that
# both give the same count per category, and prints the times and their ratio.
#
#   bash bench/scd_vs_duckdb.sh [number of codes, default 4000000]
#
# Needs node and npm; DuckDB is installed from npm into bench/.cache (ignored by
# git). Without node the script says so and exits with status 0.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-4000000}

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "scd_vs_duckdb: node/npm not found, skipping"
  exit 0
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_BENCH=ON -DPLENROW_TESTS=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/bench -j4 --target bench_scd >/dev/null

cache=bench/.cache/duckdb
if [ ! -d "$cache/node_modules/@duckdb/node-api" ]; then
  mkdir -p "$cache"
  (cd "$cache" && echo '{"private": true}' > package.json &&
    npm install --no-audit --no-fund --silent @duckdb/node-api@1.5.6-r.1 >/dev/null)
fi

mkdir -p bench/data
codes=bench/data/scd_codes.txt
build/bench/bench/bench_scd --write-codes "$codes" "$n"
build/bench/bench/bench_scd --tally "$codes" 5 > bench/data/scd_plenrow.tsv
node bench/scd_vs_duckdb.mjs "$codes" bench/data/scd_plenrow.tsv "$cache"
