#!/usr/bin/env bash
# Drives the gallery's slider-control target as a user would, with the real
# pointer and keyboard of its own Xvfb: a click on the drop-down button opens
# the popup, a drag on its slider fades a real layer, Escape closes the popup,
# Ctrl+W closes the window. Checks what the target printed: the value changed,
# the preview came back again, the popup closed, the drag was one undo step.
# Leaves OUTDIR/slider-control.png (before) and slider-control-after.png.
#
#   drive-slider-control.sh GALLERY OUTDIR [PHOTO]
set -euo pipefail
if [ -z "${UMBRIX_DRIVEN_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env UMBRIX_DRIVEN_DISPLAY=1 bash "$0" "$@"
fi
gallery=$1
out=$2
photo=${3:-}
mkdir -p "$out"
log="$out/slider-control.log"
args=(--show slider-control --wait --screenshot "$out/slider-control.png")
if [ -n "$photo" ]; then args+=(--image "$photo"); fi
"$gallery" "${args[@]}" >"$log" 2>"$out/slider-control.err" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

driver=drive-slider-control
# shellcheck source=drive-common.sh
source "$(dirname "$0")/drive-common.sh"

wait_for '^shown'
wait_for '^rendered 1$'
read -r x y < <(coord dropdown)
xdotool mousemove "$x" "$y" click 1
wait_for '^popup open'
wait_for '^control popup-thumb'
read -r tx ty < <(coord popup-thumb)
read -r lx _ < <(coord popup-track-left)
read -r rx _ < <(coord popup-track-right)
target=$((lx + (rx - lx) * 35 / 100))
renders=$(count '^rendered')
xdotool mousemove "$tx" "$ty" mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((tx + (target - tx) * step / 6)) "$ty"
  sleep 0.05
done
xdotool mouseup 1
for _ in $(seq 1 600); do
  [ "$(count '^rendered')" -gt "$renders" ] && break
  sleep 0.1
done
xdotool key Escape
wait_for '^popup closed'
sleep 0.5
xdotool key ctrl+w
wait "$pid" || fail "the gallery failed"
trap - EXIT

last=$(grep '^value ' "$log" | tail -1 | awk '{print $2}')
[ -n "$last" ] || fail "the control sent no value"
[ "$last" != "100%" ] || fail "the value did not change"
[ "$(count '^rendered')" -gt "$renders" ] || fail "no new preview after the drag"
grep -q '^undo steps 1$' "$log" || fail "the drag was not one undo step"
[ -s "$out/slider-control.png" ] && [ -s "$out/slider-control-after.png" ] || fail "screenshots missing"
echo "drive-slider-control: value $last, $(count '^rendered') previews, one undo step"
