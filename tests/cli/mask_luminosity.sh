#!/bin/bash
# umbrix-cli mask luminosity: the luminosity mask of a picture as a gray image.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 2 x 2 pixels: white, black, red, mid gray.
printf 'P6\n2 2\n255\n\377\377\377\000\000\000\377\000\000\200\200\200' > "$TMP/in.ppm"

"$CLI" mask luminosity "$TMP/in.ppm" "$TMP/mask.pgm" || fail "mask exited $?"
head -c 2 "$TMP/mask.pgm" | grep -q P5 || fail "not a gray image"
bytes=$(tail -c 4 "$TMP/mask.pgm" | od -An -tu1 | tr -s ' ' | sed 's/^ //;s/ $//')
[ "$bytes" = "255 0 76 128" ] || fail "luminosity bytes: $bytes"

"$CLI" mask luminosity "$TMP/in.ppm" --invert "$TMP/inverted.pgm" || fail "inverted mask exited $?"
bytes=$(tail -c 4 "$TMP/inverted.pgm" | od -An -tu1 | tr -s ' ' | sed 's/^ //;s/ $//')
[ "$bytes" = "0 255 179 127" ] || fail "inverted bytes: $bytes"

"$CLI" mask luminosity "$TMP/in.ppm" "$TMP/mask.png" || fail "png exited $?"
[ "$(head -c 8 "$TMP/mask.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "not a PNG"

# Bad usage, unreadable input and unwritable output.
"$CLI" mask luminosity "$TMP/in.ppm" >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing output should exit 2"
"$CLI" mask luminosity --bogus "$TMP/in.ppm" "$TMP/x.png" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option should exit 2"
"$CLI" mask luminosity "$TMP/missing.jpg" "$TMP/x.png" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unreadable input should exit 2"
"$CLI" mask luminosity "$TMP/in.ppm" "$TMP/no/dir/x.png" >/dev/null 2>&1; [ $? -eq 1 ] || fail "unwritable output should exit 1"
echo "mask luminosity: ok"
