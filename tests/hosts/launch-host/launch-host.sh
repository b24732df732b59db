#!/usr/bin/env bash
# launch-host: a host that starts the real umbrix-rw to edit one picture and
# waits for it, as the filter plug-in does. In a private folder it puts a
# 16-bit RGBA work TIFF and a layer-stack file (a built-in preset applied to
# that picture, written by `umbrix-cli document data`), starts umbrix-rw with
# the plug-in's launch arguments and "-QBShouldProcessAutomatically" on a
# private D-Bus session bus, records the notifications and checks:
#   exit 0; the work file is still a 16-bit TIFF with 4 samples whose colour
#   is within 1 LSB of `umbrix-cli document export` of the same document;
#   the layer-stack file holds the stack the editor handed back; exactly one
#   "app_termination_ok" (no cancel) carrying umbrix-rw's pid.
# Needs a display (the CI runs the interface tests under Xvfb); without one
# the editor runs on the offscreen platform.
#
#   launch-host.sh UMBRIX_RW UMBRIX_CLI
set -uo pipefail
APP="$1"
CLI="$2"
WORK="$(mktemp -d)"
chmod 700 "$WORK"
BUS_PID=""
MONITOR_PID=""
cleanup() {
    [ -n "$MONITOR_PID" ] && kill "$MONITOR_PID" 2>/dev/null
    [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dbus-daemon dbus-monitor oiiotool idiff; do
    command -v "$tool" >/dev/null || fail "$tool is needed"
done
cd "$WORK"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

RESOURCES="$(dirname "$APP")/../../resources"
[ -d "$RESOURCES/Presets" ] || RESOURCES="${UMBRIX_RESOURCES_DIR:-}"
PRESET="$RESOURCES/Presets/Dramatic/Storm.qbp"
[ -f "$PRESET" ] || fail "no built-in preset at $PRESET"

# The host's picture: 16 bits a channel, RGB and alpha.
"$CLI" render --chart chart.png >/dev/null 2>&1 || fail "making the chart exited $?"
oiiotool chart.png --resize 360x240 --ch R,G,B,A=1.0 -d uint16 -o work.tiff || fail "making the work TIFF"
cp work.tiff original.tiff
# The stack an earlier run kept: the preset on the picture's one layer.
"$CLI" document edit work.tiff --save a.qbd >/dev/null 2>&1 || fail "document edit exited $?"
"$CLI" document preset a.qbd 0 "$PRESET" >/dev/null 2>&1 || fail "document preset exited $?"
"$CLI" document data a.qbd preset.qbp >/dev/null 2>&1 || fail "document data exited $?"
"$CLI" document export a.qbd reference.tif --depth 16 --silent >/dev/null 2>&1 || fail "document export exited $?"
cp preset.qbp handed.qbp

# A private session bus and a recorder of the notifications on it.
dbus-daemon --session --nofork --print-address=1 >bus.address 2>bus.err &
BUS_PID=$!
for _ in $(seq 100); do [ -s bus.address ] && break; sleep 0.1; done
[ -s bus.address ] || fail "the private bus did not start: $(cat bus.err)"
export DBUS_SESSION_BUS_ADDRESS="$(head -1 bus.address)"
dbus-monitor --session "type='signal',interface='org.umbrix.DistributedNotifications'" >monitor.log 2>&1 &
MONITOR_PID=$!
for _ in $(seq 100); do grep -q NameAcquired monitor.log 2>/dev/null && break; sleep 0.1; done
grep -q NameAcquired monitor.log || fail "the recorder did not start: $(cat monitor.log)"

# The plug-in's launch, with no dialog.
"$APP" "$WORK/work.tiff" -QBPhotoshopPluginOwner -QBPluginMode -QBPresetPath "$WORK/preset.qbp" \
    -QBShouldProcessAutomatically >app.out 2>app.err &
APP_PID=$!
# At most five minutes: a run that never ends fails instead of hanging.
for _ in $(seq 3000); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID"
    fail "umbrix-rw did not end within five minutes: $(tail -5 app.err)"
fi
wait "$APP_PID"
STATUS=$?
[ "$STATUS" -eq 0 ] || fail "umbrix-rw exited $STATUS: $(tail -5 app.err)"
sleep 0.5  # the recorder prints what it has received

# The result: rewritten, still 16-bit RGBA, the document's export within 1 LSB.
cmp -s work.tiff original.tiff && fail "the work file was not rewritten"
info=$(oiiotool --info -v work.tiff) || fail "the result does not read"
grep -q "TIFF" <<<"$info" || fail "not a TIFF: $info"
grep -q "uint16" <<<"$info" || fail "not 16 bits: $info"
grep -qE "360 x  *240, 4 channel" <<<"$info" || fail "not 360 x 240 with 4 samples: $info"
oiiotool work.tiff --ch R,G,B -o result-rgb.tif && oiiotool reference.tif --ch R,G,B -o reference-rgb.tif \
    || fail "cannot take the colour channels"
idiff -fail 0.0000153 -warn 0.0000153 result-rgb.tif reference-rgb.tif >idiff.out 2>&1 \
    || fail "the result differs from the document's export by more than 1 LSB: $(cat idiff.out)"

# The stack handed back: the restored one, unchanged (no edit was made).
[ -s preset.qbp ] || fail "the layer-stack file is empty"
cmp -s preset.qbp handed.qbp || fail "the layer-stack file does not hold the restored stack"

# Exactly one "ok", no cancel, from umbrix-rw's pid.
oks=$(grep -c 'string "app_termination_ok"' monitor.log)
[ "$oks" -eq 1 ] || fail "$oks app_termination_ok signals: $(cat monitor.log)"
grep -q 'app_termination_cancel' monitor.log && fail "a cancel was posted: $(cat monitor.log)"
pid=$(awk '/string "app_termination_ok"/ {found=1} found && /uint32/ {print $2; exit}' monitor.log)
[ "$pid" = "$APP_PID" ] || fail "the signal carries pid '$pid', umbrix-rw was $APP_PID"
echo "launch-host: ok"
