#!/usr/bin/env bash
# The real program quits on SIGTERM with status 0, also while its start-up
# window runs modally (no picture to open in a fresh configuration).
set -euo pipefail
APP="$1"
XDOTOOL="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$APP" &
pid=$!
# The start-up window shows once the quit handler is in place.
found=""
for _ in $(seq 1 600); do
    if "$XDOTOOL" search --onlyvisible --pid "$pid" >/dev/null 2>&1; then found=1; break; fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
done
[ -n "$found" ] || { kill -KILL "$pid"; fail "no window"; }
kill -TERM "$pid"
set +e
wait "$pid"
rc=$?
set -e
[ "$rc" = 0 ] || fail "exit status $rc"
echo OK
