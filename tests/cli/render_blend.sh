#!/bin/bash
# umbrix-cli render with a blend mode, an opacity and a mask: the layer is
# composited onto the grayscale base of the picture.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
bytes() { tail -c "$2" "$1" | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# 2 x 1 pixels: red, blue; their gray is 0.299 and 0.114.
printf 'P6\n2 1\n255\n\377\000\000\000\000\377' > "$TMP/rb.ppm"
# Mask: the first pixel hidden, the second fully painted.
printf 'P5\n2 1\n255\n\000\377' > "$TMP/mask.pgm"

"$CLI" render "$TMP/rb.ppm" "$TMP/plain.ppm" 2>/dev/null || fail "plain render exited $?"
[ "$(bytes "$TMP/plain.ppm" 6)" = "76 76 76 29 29 29" ] || fail "plain: $(bytes "$TMP/plain.ppm" 6)"

# Multiply of the gray with itself: 0.299^2, 0.114^2.
"$CLI" render --blend 4 "$TMP/rb.ppm" "$TMP/mul.ppm" 2>/dev/null || fail "multiply exited $?"
[ "$(bytes "$TMP/mul.ppm" 6)" = "22 22 22 3 3 3" ] || fail "multiply: $(bytes "$TMP/mul.ppm" 6)"
# By name, at 70 %: 0.7 of the way from the gray to the product.
"$CLI" render --blend multiply --opacity 70 "$TMP/rb.ppm" "$TMP/mul70.ppm" 2>/dev/null || fail "70 % exited $?"
[ "$(bytes "$TMP/mul70.ppm" 6)" = "38 38 38 11 11 11" ] || fail "70 %: $(bytes "$TMP/mul70.ppm" 6)"
# With the mask the first pixel keeps the base.
"$CLI" render --blend 4 --opacity 70 --mask "$TMP/mask.pgm" "$TMP/rb.ppm" "$TMP/masked.ppm" 2>/dev/null \
    || fail "masked exited $?"
[ "$(bytes "$TMP/masked.ppm" 6)" = "76 76 76 11 11 11" ] || fail "masked: $(bytes "$TMP/masked.ppm" 6)"
# Opacity 0: the base whatever the mode.
"$CLI" render --blend 20 --opacity 0 "$TMP/rb.ppm" "$TMP/zero.ppm" 2>/dev/null || fail "opacity 0 exited $?"
cmp -s "$TMP/zero.ppm" "$TMP/plain.ppm" || fail "opacity 0 is not the base"

# A photo and its own luminosity mask, as PNG.
"$CLI" image synth --size 96x64 "$TMP/photo.tif" 2>/dev/null || fail "synth exited $?"
"$CLI" mask luminosity "$TMP/photo.tif" "$TMP/mask.png" 2>/dev/null || fail "mask exited $?"
"$CLI" render --blend 4 --opacity 70 --mask "$TMP/mask.png" "$TMP/photo.tif" "$TMP/out.png" 2>/dev/null \
    || fail "photo render exited $?"
[ "$(head -c 8 "$TMP/out.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "out is not a PNG"

# Bad usage exits 2 and names the culprit.
"$CLI" render --blend 21 "$TMP/rb.ppm" "$TMP/x.ppm" 2>"$TMP/stderr"; [ $? -eq 2 ] || fail "mode 21 should exit 2"
grep -q "21" "$TMP/stderr" || fail "mode 21 not named"
"$CLI" render --opacity abc "$TMP/rb.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "bad opacity should exit 2"
"$CLI" render --mask "$TMP/nothing.png" "$TMP/rb.ppm" "$TMP/x.ppm" 2>"$TMP/stderr"; [ $? -eq 2 ] || fail "missing mask should exit 2"
grep -q "nothing.png" "$TMP/stderr" || fail "missing mask not named"
"$CLI" render --mask "$TMP/mask.png" "$TMP/rb.ppm" "$TMP/x.ppm" 2>"$TMP/stderr"; [ $? -eq 2 ] || fail "mask of another size should exit 2"
"$CLI" render --opacity 150 "$TMP/rb.ppm" "$TMP/x.ppm" 2>"$TMP/stderr" || fail "clamped opacity exited $?"
grep -q "warning" "$TMP/stderr" || fail "no opacity clamp warning"
echo "render_blend: ok"
