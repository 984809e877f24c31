# Sourced by the benchmark scripts.
#
# measure CMD...: runs one command under /usr/bin/time -v and prints
# "wall_seconds peak_mib exit_status"; its standard output and error are kept
# in $last_out and $last_err, which the caller sets.
measure() {
  local status=0 timing
  timing=$(mktemp)
  /usr/bin/time -v -o "$timing" "$@" >"$last_out" 2>"$last_err" || status=$?
  awk -v status="$status" '
    /Elapsed \(wall clock\) time/ {
      n = split($NF, p, ":"); s = 0
      for (i = 1; i <= n; i++) s = s * 60 + p[i]
    }
    /Maximum resident set size/ { kib = $NF }
    END { printf "%.2f %.0f %d\n", s, kib / 1024, status }' "$timing"
  rm -f "$timing"
}

# ratio A B: A / B to two places (0 where B is 0), for the side-by-side rows.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# duckdb_node_dir NAME: the folder whose node_modules hold DuckDB's npm package,
# installed through tools/interop/setup.sh on first use; without node it says
# so for the script NAME and fails.
duckdb_node_dir() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "$1: node/npm not found, skipping" >&2
    return 1
  fi
  local dir="${PLENROW_NODE_DIR:-$HOME/.cache/plenrow-node}"
  [ -d "$dir/node_modules/@duckdb/node-api" ] || bash tools/interop/setup.sh >/dev/null
  echo "$dir"
}
