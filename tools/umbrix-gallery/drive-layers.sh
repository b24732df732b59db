#!/usr/bin/env bash
# Drives the gallery's layers target with the real pointer of its own Xvfb:
# the top row of a three-layer stack is dragged to just above the base row.
# Checks the printed order (base, old layer 2, old layer 1) and leaves
# OUTDIR/layers.png (before) and layers-after.png (after the drop).
#
#   drive-layers.sh GALLERY OUTDIR [PHOTO]
set -euo pipefail
if [ -z "${UMBRIX_DRIVEN_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env UMBRIX_DRIVEN_DISPLAY=1 bash "$0" "$@"
fi
gallery=$1
out=$2
photo=${3:-}
mkdir -p "$out"
log="$out/layers.log"
args=(--show layers --layers 3 --wait --screenshot "$out/layers.png")
if [ -n "$photo" ]; then args+=(--image "$photo"); fi
"$gallery" "${args[@]}" >"$log" 2>"$out/layers.err" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

driver=drive-layers
# shellcheck source=drive-common.sh
source "$(dirname "$0")/drive-common.sh"

wait_for '^shown'
wait_for '^control row2 '
read -r x0 y0 < <(coord row0)
read -r _ y1 < <(coord row1)
read -r _ y2 < <(coord row2)
# Between the middle row and the base row, a little into the base row's top half.
target=$(((y1 + y2) / 2 + 3))
xdotool mousemove "$x0" "$y0"
sleep 0.2
xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove "$x0" $((y0 + (target - y0) * step / 10))
  sleep 0.08
done
sleep 0.3
xdotool mousemove "$x0" "$target"
sleep 0.3
xdotool mouseup 1
sleep 0.8
xdotool key ctrl+w
wait "$pid" || fail "the gallery failed"
trap - EXIT

order=$(grep '^order ' "$log" | tail -1 | cut -d' ' -f2-)
[ "$order" = "Layer 0|Layer 2|Layer 1" ] || fail "order after the drop: \"$order\""
[ -s "$out/layers.png" ] && [ -s "$out/layers-after.png" ] || fail "screenshots missing"
echo "drive-layers: order $order"
