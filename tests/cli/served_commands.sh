#!/usr/bin/env bash
# Commands run through `umbrix-cli --serve` behave as the program started
# directly: streams, working directory, environment, exit codes, signals.
# (run-served.sh hands every script the client; this one checks the client
# itself, and that the server really serves.)
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
strays() { find "$1" -maxdepth 1 -name '.*-??????*' | grep -q . && echo yes; }

if [ -n "${UMBRIX_CLI_SOCKET:-}" ]; then
    [ -S "$UMBRIX_CLI_SOCKET" ] || fail "no server socket at $UMBRIX_CLI_SOCKET"
    # Only its owner may connect: it runs commands as that user.
    [ "$(stat -c %a "$UMBRIX_CLI_SOCKET")" = 600 ] || fail "socket mode $(stat -c %a "$UMBRIX_CLI_SOCKET")"
    asNobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    # (Only where the client can run as another user at all: it then falls back to /bin/true.)
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
        asNobody env -u UMBRIX_CLI_SOCKET UMBRIX_CLI_PROGRAM=/bin/true "$CLI" --help >/dev/null 2>&1; then
        # Another user is refused even where the file would let it in.
        chmod 666 "$UMBRIX_CLI_SOCKET"
        chmod 755 "$(dirname "$UMBRIX_CLI_SOCKET")"
        if asNobody env UMBRIX_CLI_SOCKET="$UMBRIX_CLI_SOCKET" UMBRIX_CLI_PROGRAM=/bin/false "$CLI" --help \
                >/dev/null 2>&1; then
            fail "another user's command was served"
        fi
        chmod 600 "$UMBRIX_CLI_SOCKET"
        chmod 700 "$(dirname "$UMBRIX_CLI_SOCKET")"
    fi
fi

# Relative paths resolve in the caller's directory; stdout and stderr stay apart.
mkdir -p "$TMP/work"
(cd "$TMP/work" && "$CLI" image synth --size 8x6 pic.tif >"$TMP/out" 2>"$TMP/err") || fail "synth exited $?"
[ -s "$TMP/work/pic.tif" ] || fail "relative output not written in the caller's directory"
(cd "$TMP/work" && "$CLI" image info pic.tif >"$TMP/out" 2>"$TMP/err") || fail "info exited $?"
grep -q '^8 x 6' "$TMP/out" || fail "info on stdout: $(cat "$TMP/out")"
[ -s "$TMP/err" ] && fail "info wrote to stderr: $(cat "$TMP/err")"
# A pipe as standard output sees the end once the command is over.
"$CLI" image info "$TMP/work/pic.tif" | grep -q '^8 x 6' || fail "info through a pipe"

# Exit codes come back unchanged.
while read -r want args; do
    # shellcheck disable=SC2086
    "$CLI" $args >/dev/null 2>&1
    got=$?
    [ "$got" = "$want" ] || fail "'$args': exit $got, want $want"
done <<EOF
0 --help
2 no-such-command
2 image info $TMP/missing.tif
EOF

# The caller's environment reaches the command: an empty resources folder
# leaves the built-in preset groups empty.
mkdir -p "$TMP/res"
XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" "$CLI" preset list >"$TMP/builtin" 2>/dev/null
UMBRIX_RESOURCES_DIR="$TMP/res" XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" \
    "$CLI" preset list >"$TMP/empty" 2>/dev/null
grep -q '^0: .*(5)' "$TMP/builtin" || fail "built-in presets: $(head -n 1 "$TMP/builtin")"
grep -q '^0: .*(0)' "$TMP/empty" || fail "UMBRIX_RESOURCES_DIR had no effect: $(head -n 1 "$TMP/empty")"

# A terminating signal to the caller ends the command the same way: killed by
# that signal, its temporary removed, the old file intact.
"$CLI" image synth --size 64x48 "$TMP/victim.tif" 2>/dev/null || fail "synth exited $?"
cp "$TMP/victim.tif" "$TMP/victim.orig"
set -m  # the background command keeps SIGINT and SIGTERM as they are
"$CLI" image synth --size 6000x4000 --depth 16 "$TMP/victim.tif" 2>/dev/null &
pid=$!
set +m
for _ in $(seq 1 1200); do
    [ -n "$(strays "$TMP")" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
done
kill -TERM $pid 2>/dev/null
wait $pid
status=$?
if cmp -s "$TMP/victim.tif" "$TMP/victim.orig"; then
    [ "$status" = 143 ] || fail "SIGTERM: exit $status, want 143 (killed by SIGTERM)"
else
    # The write finished before the signal arrived: then it is whole.
    "$CLI" image info "$TMP/victim.tif" 2>/dev/null | grep -q "^6000 x 4000" || fail "SIGTERM: torn file"
fi
[ -z "$(strays "$TMP")" ] || fail "SIGTERM: temporary left behind"
echo "served commands: ok"
