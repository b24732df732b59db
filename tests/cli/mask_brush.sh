#!/bin/bash
# umbrix-cli mask paint / gradient / smart: strokes, gradients and the smart
# brush written as gray images.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# "max count-of-nonzero first-column-values..." of a binary PGM.
stats() {
  python3 - "$1" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
magic, dims, maxval, px = d.split(b'\n', 3)
w, h = map(int, dims.split())
rows = [px[y * w:(y + 1) * w] for y in range(h)]
flat = all(min(r) == max(r) for r in rows)
print(max(px), sum(1 for v in px if v), "flat" if flat else "varies", rows[0][0], rows[h // 2][0], rows[-1][0])
PY
}

# A soft band at opacity 0.5 never goes above 127.
"$CLI" mask paint --size 400x300 --stroke 0.1,0.5:0.5,0.55:0.9,0.5 --radius 25 --opacity 0.5 "$TMP/band.pgm" \
  || fail "paint exited $?"
read -r max count flat top mid bottom <<<"$(stats "$TMP/band.pgm")"
[ "$max" = 127 ] || fail "band maximum $max"
[ "$count" -gt 10000 ] || fail "band too small: $count"

# Erasing the band's middle over it.
"$CLI" mask paint --over "$TMP/band.pgm" --erase --stroke 0.5,0.55 --radius 10 "$TMP/erased.pgm" || fail "erase exited $?"
read -r max count2 flat top mid bottom <<<"$(stats "$TMP/erased.pgm")"
[ "$count2" -lt "$count" ] || fail "erase removed nothing"

# First-layer mode: only the painted area stays.
"$CLI" mask paint --size 100x80 --first-layer --stroke 0.5,0.5 --radius 10 "$TMP/first.pgm" || fail "first-layer exited $?"
read -r max count flat top mid bottom <<<"$(stats "$TMP/first.pgm")"
[ "$max" = 255 ] && [ "$count" -lt 2000 ] || fail "first-layer stroke: max $max, $count painted"

# Tilt 0: a vertical ramp, full at the top, empty at the bottom.
"$CLI" mask gradient --size 400x300 --centre 0.5,0.5 --tilt 0 --length 0.25 "$TMP/ramp.pgm" || fail "gradient exited $?"
read -r max count flat top mid bottom <<<"$(stats "$TMP/ramp.pgm")"
[ "$flat $top $bottom" = "flat 255 0" ] || fail "ramp: $flat $top $bottom"
[ "$mid" -gt 100 ] && [ "$mid" -lt 160 ] || fail "ramp middle $mid"

# A discarded gradient leaves the mask as it was.
"$CLI" mask gradient --size 40x30 --centre 0.5,0.5 --tilt 1 --length 0 --discard "$TMP/none.pgm" || fail "discard exited $?"
read -r max count flat top mid bottom <<<"$(stats "$TMP/none.pgm")"
[ "$max $count" = "0 0" ] || fail "discarded gradient left $count pixels"

# Smart brush: blue sky over green ground, a stroke across the sky.
python3 - "$TMP/photo.ppm" <<'PY'
import sys
w, h = 120, 80
out = bytearray()
for y in range(h):
    for x in range(w):
        out += bytes((80, 130, 240)) if y < 40 else bytes((30, 110, 30))
open(sys.argv[1], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + bytes(out))
PY
"$CLI" mask smart "$TMP/photo.ppm" --stroke 0.1,0.55:0.9,0.55 --radius 20 "$TMP/sky.pgm" || fail "smart exited $?"
python3 - "$TMP/sky.pgm" <<'PY' || fail "smart stroke painted the ground or not the sky"
import sys
d = open(sys.argv[1], 'rb').read()
magic, dims, maxval, px = d.split(b'\n', 3)
w, h = map(int, dims.split())
sky = sum(1 for i, v in enumerate(px) if v and i // w < 40)
ground = sum(1 for i, v in enumerate(px) if v and i // w >= 40)
sys.exit(0 if sky > 1000 and ground == 0 else 1)
PY
table=$("$CLI" mask smart --hue-table 100 2>/dev/null)
[ -z "$table" ] || fail "hue 100 should weigh nothing"
[ "$("$CLI" mask smart --hue-table 0 2>/dev/null | wc -l)" = 61 ] || fail "hue 0 should weigh the red bell"
[ "$("$CLI" mask smart --hue-table 200 2>/dev/null | head -1)" = "190 1.0000" ] || fail "hue 200 should weigh blue"

# Bad usage and unreadable input.
"$CLI" mask paint --stroke 0.5,0.5 "$TMP/x.pgm" >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing size should exit 2"
"$CLI" mask paint --size 10x10 --stroke 0.5 "$TMP/x.pgm" >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad point should exit 2"
"$CLI" mask paint --size 10x10 --stroke 0.5,0.5 --softness 2 "$TMP/x.pgm" >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad softness should exit 2"
"$CLI" mask gradient --size 10x10 --centre 0.5,0.5 "$TMP/x.pgm" >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing length should exit 2"
"$CLI" mask paint --over "$TMP/missing.pgm" --stroke 0.5,0.5 "$TMP/x.pgm" >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing mask should exit 2"
"$CLI" mask smart "$TMP/missing.jpg" --stroke 0.5,0.5 "$TMP/x.pgm" >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing photo should exit 2"
"$CLI" mask paint --size 10x10 --stroke 0.5,0.5 "$TMP/no/dir/x.pgm" >/dev/null 2>&1; [ $? -eq 1 ] || fail "unwritable output should exit 1"
echo "mask brush: ok"
