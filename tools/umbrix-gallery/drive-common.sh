# Shared by the gallery's driver scripts (sourced after they set `driver`,
# `log` and `pid`): reading what a target printed with --wait.
#   fail MESSAGE      report, show the log and stop
#   wait_for PATTERN  wait up to a minute for a line of the log
#   coord NAME        "X Y" of the last "control NAME X Y" line
#   count PATTERN     how many lines match
fail() {
  echo "$driver: $*" >&2
  cat "$log" >&2
  exit 1
}
wait_for() {
  for _ in $(seq 1 600); do
    if grep -q "$1" "$log"; then return 0; fi
    sleep 0.1
  done
  fail "no \"$1\" within a minute"
}
coord() { grep "^control $1 " "$log" | tail -1 | awk '{print $3, $4}'; }
count() { grep -c "$1" "$log" || true; }
