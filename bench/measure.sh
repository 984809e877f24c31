# Sourced by the benchmark scripts. measure CMD...: runs one command under
# /usr/bin/time -v and prints "wall_seconds peak_mib exit_status"; its standard
# output and error are kept in $last_out and $last_err, which the caller sets.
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
