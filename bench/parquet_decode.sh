#!/usr/bin/env bash
# Parquet decode: plenrow's reader against DuckDB on the same register-like
# files, at one thread and at all threads.
#
#   bash bench/parquet_decode.sh        (ROWS, FILES, RUNS override the defaults)
#
# Generates ROWS rows in FILES files (ten text columns, four integer and two
# date columns, SNAPPY and ZSTD alternately) with the project's writer under
# bench/data/ once; then, per thread count, takes the best of RUNS runs of
# each reader. plenrow reads every file into record batches and keeps them
# (as a register read does), touching every value; DuckDB computes the same
# checksum over every value in one query. The checksums must agree. Peak
# memory of the plenrow run (/usr/bin/time -v) is compared with the size of
# the decoded arrays. Wall-clock and CPU (user + system) times are both
# reported: on a loaded machine the CPU time is the steadier figure. A second
# line per thread count times the reader dropping each batch once touched
# (memory reused, as when batches become records), and a last line the cost
# of first touching as much fresh memory as the kept arrays take. DuckDB
# comes from tools/interop/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache speeds rebuilds where it is installed; nothing needs it.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
rows=${ROWS:-4000000}
files=${FILES:-8}
runs=${RUNS:-3}
data=bench/data/parquet_decode
build=build/bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENROW_TESTS=OFF -DPLENROW_BENCH=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j3 --target bench_parquet_decode >/dev/null
bin="$build/bench/bench_parquet_decode"

stamp="$data/.generated-$rows-$files"
if [ ! -f "$stamp" ]; then
  rm -rf "$data"
  "$bin" generate "$data" --rows "$rows" --files "$files"
  touch "$stamp"
fi
echo "data: $(du -sh "$data" | cut -f1) in $files files, $rows rows"

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
# Best wall and CPU seconds of RUNS runs of the reader with extra flags "$2".
measure() {
  best=""; best_cpu=""; line=""; rss=0
  for _ in $(seq "$runs"); do
    out=$(/usr/bin/time -v "$bin" read "$data" --threads "$1" $2 2>"$timing")
    secs=$(field seconds "$out")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$timing")
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$timing")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; line=$out; fi
    if [ -z "$best_cpu" ] || awk "BEGIN{exit !($cpu < $best_cpu)}"; then best_cpu=$cpu; fi
    if [ "$kb" -gt "$rss" ]; then rss=$kb; fi
  done
}
for threads in 1 "$(nproc)"; do
  measure "$threads" --stream
  stream_best=$best; stream_cpu=$best_cpu
  measure "$threads" ""
  duck=$(node bench/parquet_decode.mjs "$data" "$threads" "$runs")
  decoded=$(field decoded_bytes "$line")
  if [ "$(field checksum "$line")" != "$(field checksum "$duck")" ]; then
    echo "checksums differ: plenrow $(field checksum "$line"), DuckDB $(field checksum "$duck")" >&2
    exit 1
  fi
  awk -v t="$threads" -v p="$best" -v pc="$best_cpu" -v d="$(field seconds "$duck")" -v dc="$(field cpu "$duck")" \
      -v rss="$rss" -v dec="$decoded" -v alloc="$(field allocated_bytes "$line")" \
      -v sp="$stream_best" -v sc="$stream_cpu" 'BEGIN {
    printf "threads=%s wall: plenrow=%.3fs duckdb=%.3fs ratio=%.2f | cpu: plenrow=%.3fs duckdb=%.3fs ratio=%.2f | peak_rss=%.0fMiB decoded=%.0fMiB (allocated %.0fMiB) memory_ratio=%.2f\n",
      t, p, d, p / d, pc, dc, pc / dc, rss / 1024, dec / 1048576, alloc / 1048576, rss * 1024 / dec
    printf "threads=%s streaming (batches dropped once touched): plenrow wall=%.3fs ratio=%.2f | cpu=%.3fs ratio=%.2f\n",
      t, sp, sp / d, sc, sc / dc }'
done
# First touching as much fresh memory as the kept arrays take: what keeping
# them costs before any decoding.
floor=""
for _ in $(seq "$runs"); do
  s=$(field seconds "$("$bin" touch-memory "$decoded")")
  if [ -z "$floor" ] || awk "BEGIN{exit !($s < $floor)}"; then floor=$s; fi
done
echo "fresh memory: first touching $((decoded / 1048576)) MiB in 8 KiB blocks takes ${floor}s"
