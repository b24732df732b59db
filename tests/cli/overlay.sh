#!/bin/bash
# umbrix-cli overlay: clipping warnings, zone hatching, the mask tint and the
# clip-limit map over a chart of eleven gray patches (zones 0 to 10).
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

W=528; H=48; PATCH=48
# Chart: patch k (48 x 48 pixels) has the gray round(255 k / 10). Rows are
# built as printf escapes (a shell string cannot hold a zero byte).
row=""
for k in $(seq 0 10); do
    o=$(printf '\\%03o' $(( (255 * k + 5) / 10 )))
    for _ in $(seq $PATCH); do row+="$o$o$o"; done
done
{ printf 'P6\n%d %d\n255\n' $W $H; for _ in $(seq $H); do printf "$row"; done; } > "$TMP/chart.ppm"
"$CLI" image convert "$TMP/chart.ppm" --depth 8 "$TMP/chart.png" >/dev/null || fail "chart conversion exited $?"

# One line "x y R G B" per pixel of a W x H binary PPM.
ppmPixels() {
    local header=$(( $(stat -c %s "$1") - W * H * 3 ))
    tail -c +$(( header + 1 )) "$1" | od -An -v -tu1 -w3 |
        awk -v w=$W '{ print (NR - 1) % w, int((NR - 1) / w), $1, $2, $3 }'
}
# The same for any picture, read back through the tool.
pixels() {
    "$CLI" image convert "$1" --depth 8 "$TMP/probe.ppm" >/dev/null || fail "cannot read back $1"
    ppmPixels "$TMP/probe.ppm"
}
# The pixel (x, y) of a list made by `pixels`.
pixel() { awk -v x="$2" -v y="$3" '$1 == x && $2 == y { print $3, $4, $5 }' "$1"; }
# Reading a tagged PNG converts it through its profile, which may move a
# middle gray by one step: "unchanged" allows that much.

ppmPixels "$TMP/chart.ppm" > "$TMP/chart.txt"

# --clipping both: the white patch turns red, the black one blue, the middle stays.
"$CLI" overlay "$TMP/chart.png" "$TMP/out.png" --clipping both >/dev/null || fail "clipping exited $?"
pixels "$TMP/out.png" > "$TMP/out.txt"
[ "$(pixel "$TMP/out.txt" 520 20)" = "255 0 0" ] || fail "white patch: $(pixel "$TMP/out.txt" 520 20)"
[ "$(pixel "$TMP/out.txt" 10 20)" = "0 0 255" ] || fail "black patch: $(pixel "$TMP/out.txt" 10 20)"
echo "$(pixel "$TMP/out.txt" 250 20) $(pixel "$TMP/chart.txt" 250 20)" |
    awk '{ exit !($1 == $2 && $2 == $3 && $1 - $4 <= 2 && $4 - $1 <= 2) }' || fail "middle patch: $(pixel "$TMP/out.txt" 250 20)"

# --zones 0,10: step trunc(528 x 0.008) = 4; both zones are even, so their
# pixels on the lines x - y = 4k take the zone colours (white, red); no other
# pixel changes.
"$CLI" overlay "$TMP/chart.png" "$TMP/zones.ppm" --zones 0,10 >/dev/null || fail "zones exited $?"
ppmPixels "$TMP/zones.ppm" > "$TMP/zones.txt"
paste -d' ' "$TMP/chart.txt" "$TMP/zones.txt" | awk -v p=$PATCH '
    { patch = int($1 / p); line = (($1 - $2) % 4 + 4) % 4 == 0; changed = ($3 - $8 > 2 || $8 - $3 > 2 || $8 != $9 || $9 != $10)
      if (patch == 0 && line) { if ($8 != 255 || $9 != 255 || $10 != 255) bad++ }
      else if (patch == 10 && line) { if ($8 != 255 || $9 != 0 || $10 != 0) bad++ }
      else if (changed) bad++ }
    END { exit bad > 0 }' || fail "zones 0,10 hatched something else"

# A half-painted mask (left half 255) at the chart's size, whole chart shown:
# only the left half is tinted.
{ printf 'P5\n%d %d\n255\n' $W $H
  half=""
  for x in $(seq 0 $((W - 1))); do if [ $x -lt $((W / 2)) ]; then half+='\377'; else half+='\000'; fi; done
  for _ in $(seq $H); do printf "$half"; done; } > "$TMP/mask.pgm"
"$CLI" overlay "$TMP/chart.png" "$TMP/tint.ppm" --mask "$TMP/mask.pgm" --rect 0,0,$W,$H >/dev/null \
    || fail "mask exited $?"
ppmPixels "$TMP/tint.ppm" > "$TMP/tint.txt"
paste -d' ' "$TMP/chart.txt" "$TMP/tint.txt" | awk -v half=$((W / 2)) '
    $1 < half { if ($8 - $9 < 150 || $9 != $10) bad++ }
    $1 >= half { if ($3 - $8 > 2 || $8 - $3 > 2 || $8 != $9 || $9 != $10) bad++ }
    END { exit bad > 0 }' || fail "the tint is not exactly the left half"

# A turned crop runs; the mask must come with its rectangle.
"$CLI" overlay "$TMP/chart.png" "$TMP/turned.png" --mask "$TMP/mask.pgm" --rect 0,0,200,40 \
    --crop 100,4,300,40 --angle 0.3 --zones 5 --clipping both >/dev/null || fail "turned crop exited $?"

# Clip-limit map at 0.5: patches 0..4 black, 5..10 white (128 > 127.5).
"$CLI" overlay "$TMP/chart.png" "$TMP/limit.ppm" --clip-limit 0.5 >/dev/null || fail "clip limit exited $?"
ppmPixels "$TMP/limit.ppm" > "$TMP/limit.txt"
[ "$(pixel "$TMP/limit.txt" 200 5)" = "0 0 0" ] || fail "clip limit, patch 4: $(pixel "$TMP/limit.txt" 200 5)"
[ "$(pixel "$TMP/limit.txt" 250 5)" = "255 255 255" ] || fail "clip limit, patch 5: $(pixel "$TMP/limit.txt" 250 5)"

# Bad usage exits 2; an unwritable output 1.
for bad in "--zones 1,,2" "--clipping mids" "--clip-limit 0.5 --clipping both" "--mask $TMP/mask.pgm"; do
    # shellcheck disable=SC2086
    "$CLI" overlay "$TMP/chart.png" "$TMP/x.png" $bad >/dev/null 2>&1; rc=$?
    [ $rc -eq 2 ] || fail "'$bad' exited $rc, not 2"
done
"$CLI" overlay "$TMP/chart.png" "$TMP/no/dir/x.png" >/dev/null 2>&1; [ $? -eq 1 ] || fail "unwritable output should exit 1"
"$CLI" overlay "$TMP/chart.png" "$TMP/z.png" --zones 3,11 2>"$TMP/stderr" >/dev/null || fail "zone 11 exited $?"
grep -q "11" "$TMP/stderr" || fail "zone 11 not reported as ignored"
echo "overlay: ok"
