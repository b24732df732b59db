#!/bin/bash
# umbrix-cli document render / preview / tile: a ten-layer document renders
# the same full-size pixels before and after it is saved again; a preview
# stops at the active layer and --save stores its thumbnail; tiles and the
# uncropped output have the sizes asked for; bad usage exits 2.
set -u
CLI="$1"
TMP=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CACHE_HOME="$TMP/cache"
copies() { find "$XDG_CACHE_HOME" -name '*_tmp.*' 2>/dev/null; }

"$CLI" render --chart "$TMP/photo.jpg" 2>/dev/null || fail "making the photo exited $?"
"$CLI" document edit "$TMP/photo.jpg" --add --add --add --add --add --add --add --add --add \
    --crop 40,30,800,560,0.1 --orientation 6 --save "$TMP/a.qbd" >/dev/null || fail "document edit exited $?"

# Masks from pictures: a gradient and random bytes.
{ printf 'P5\n960 640\n255\n'; head -c 614400 /dev/urandom; } >"$TMP/noise.pgm"
python3 - "$TMP/ramp.pgm" <<'EOF' || fail "making the ramp mask"
import sys
w, h = 960, 640
row = bytes(x * 255 // (w - 1) for x in range(w))
open(sys.argv[1], "wb").write(b"P5\n%d %d\n255\n" % (w, h) + row * h)
EOF
for n in 0 3 4 6 9; do
    args=(--set QBExposureEffect_Exposure=$((n * 7 - 30)) --blend $((n % 6)) --opacity $((40 + n * 6)))
    [ $((n % 3)) = 1 ] && args+=(--set QBGrainEffect_Amount=$((20 + n)))
    [ $((n % 3)) = 0 ] && args+=(--mask "$TMP/noise.pgm")
    [ "$n" = 4 ] && args+=(--mask "$TMP/ramp.pgm")
    [ "$n" = 6 ] && args+=(--source original)
    "$CLI" document set "$TMP/a.qbd" $n "${args[@]}" >/dev/null || fail "document set $n exited $?"
done
"$CLI" document info "$TMP/a.qbd" >"$TMP/info" 2>/dev/null || fail "document info exited $?"
grep -qx "layers: 10" "$TMP/info" || fail "ten layers: $(cat "$TMP/info")"
grep -qx "thumbnail: none" "$TMP/info" || fail "no thumbnail before a preview: $(cat "$TMP/info")"

# Full size before and after the document is saved again.
"$CLI" document render "$TMP/a.qbd" "$TMP/before.tif" --depth 16 >"$TMP/out" 2>/dev/null \
    || fail "document render exited $?"
grep -q "before.tif: 800 x 560, 16 bits a channel, 10 layers" "$TMP/out" || fail "render: $(cat "$TMP/out")"
"$CLI" document edit "$TMP/a.qbd" --save "$TMP/b.qbd" >/dev/null 2>&1 || fail "saving again exited $?"
"$CLI" document render "$TMP/b.qbd" "$TMP/after.tif" --depth 16 >/dev/null 2>&1 || fail "render after exited $?"
# The two files may differ only in the time they were written.
same_but_time() {
    python3 - "$1" "$2" <<'PY'
import re, sys
a, b = (re.sub(rb"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d", b"", open(p, "rb").read()) for p in sys.argv[1:3])
sys.exit(0 if a == b else 1)
PY
}
same_but_time "$TMP/before.tif" "$TMP/after.tif" || fail "the re-saved document renders other pixels"
"$CLI" document render "$TMP/a.qbd" "$TMP/whole.png" --uncropped >"$TMP/out" 2>/dev/null \
    || fail "render --uncropped exited $?"
grep -q "whole.png: 960 x 640, 8 bits a channel, 10 layers, uncropped" "$TMP/out" || fail "uncropped: $(cat "$TMP/out")"

# A preview of layers 0-2 and one of all ten differ; --save stores the thumbnail.
"$CLI" document preview "$TMP/a.qbd" "$TMP/p2.png" --size 400x300 --active 2 >"$TMP/out" 2>/dev/null \
    || fail "preview --active 2 exited $?"
grep -q "p2.png: 400 x 280, layers 0 ... 2, thumbnail 500 x 350" "$TMP/out" || fail "preview: $(cat "$TMP/out")"
"$CLI" document preview "$TMP/a.qbd" "$TMP/p9.png" --size 400x300 --zones 0,10 --clipping both --show-mask --save \
    >"$TMP/out" 2>/dev/null || fail "preview --save exited $?"
grep -q "p9.png: 400 x 280, layers 0 ... 9" "$TMP/out" || fail "preview of the top layer: $(cat "$TMP/out")"
cmp -s "$TMP/p2.png" "$TMP/p9.png" && fail "the preview ignores the active layer"
"$CLI" document info "$TMP/a.qbd" >"$TMP/info" 2>/dev/null || fail "document info after --save exited $?"
grep -qx "thumbnail: 350 x 500" "$TMP/info" || fail "the thumbnail was not stored: $(cat "$TMP/info")"

# Tiles of the working image and of the uncropped image.
"$CLI" document tile "$TMP/a.qbd" "$TMP/t.png" --rect 0,0,200,100 --size 100x50 >"$TMP/out" 2>/dev/null \
    || fail "tile exited $?"
grep -q "t.png: 100 x 50" "$TMP/out" || fail "tile: $(cat "$TMP/out")"
"$CLI" document tile "$TMP/a.qbd" "$TMP/o.png" --rect 0,0,200,100 --size 100x50 --original >/dev/null 2>&1 \
    || fail "tile --original exited $?"
cmp -s "$TMP/t.png" "$TMP/o.png" && fail "--original cuts the same region of the working image"

# Bad usage: exit 2 with a message.
bad() {
    "$CLI" "$@" >/dev/null 2>"$TMP/err"
    [ $? -eq 2 ] || fail "'$*' should exit 2"
    [ -s "$TMP/err" ] || fail "'$*' printed no message"
}
bad document preview "$TMP/a.qbd" "$TMP/x.png"
bad document preview "$TMP/a.qbd" "$TMP/x.png" --size 0x10
bad document preview "$TMP/a.qbd" "$TMP/x.png" --size 10x10 --active 10
bad document preview "$TMP/a.qbd" "$TMP/x.png" --size 10x10 --clipping some
bad document preview "$TMP/photo.jpg" "$TMP/x.png" --size 10x10 --save
bad document render "$TMP/a.qbd" "$TMP/x.tif" --depth 12
bad document render "$TMP/missing.qbd" "$TMP/x.tif"
bad document tile "$TMP/a.qbd" "$TMP/x.png" --rect 0,0,10 --size 10x10
bad document tile "$TMP/a.qbd" "$TMP/x.png" --size 10x10
[ -z "$(copies)" ] || fail "a command left a working copy: $(copies)"
echo "document render: ok"
