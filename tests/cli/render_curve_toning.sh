#!/bin/bash
# umbrix-cli render with a tone curve and split toning.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
bytes() { tail -c "$2" "$1" | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# 3 x 1 pixels: light gray, mid gray, dark gray.
printf 'P6\n3 1\n255\n\310\310\310\200\200\200\062\062\062' > "$TMP/in.ppm"

# A curve that lifts the middle keeps gray pixels gray and brightens mid gray.
"$CLI" render --curve "0,0;0.5,0.8;1,1" "$TMP/in.ppm" "$TMP/curve.ppm" 2>/dev/null || fail "curve render exited $?"
read -r _ _ _ mr mg mb _ _ _ <<<"$(bytes "$TMP/curve.ppm" 9)"
[ "$mr" = "$mg" ] && [ "$mg" = "$mb" ] || fail "curve made gray coloured: $mr $mg $mb"
[ "$mr" -gt 160 ] || fail "mid gray not lifted by the curve: $mr"

# The straight curve changes nothing.
"$CLI" render "$TMP/in.ppm" "$TMP/plain.ppm" 2>/dev/null || fail "plain render exited $?"
"$CLI" render --curve "0,0;1,1@0.5" "$TMP/in.ppm" "$TMP/straight.ppm" 2>/dev/null || fail "straight exited $?"
cmp -s "$TMP/plain.ppm" "$TMP/straight.ppm" || fail "the straight curve changed the picture"

# Curve and split toning: warm highlights, cool shadows.
"$CLI" render --curve "0,0;0.3,0.22;0.7,0.8;1,1@0.5" --set QBSplitToningEffect_HighlightsHue=35 \
    --set QBSplitToningEffect_HighlightsSaturation=60 --set QBSplitToningEffect_ShadowsHue=220 \
    --set QBSplitToningEffect_ShadowsSaturation=50 "$TMP/in.ppm" "$TMP/toned.ppm" 2>/dev/null \
    || fail "toned render exited $?"
read -r lr _ lb _ _ _ dr _ db <<<"$(bytes "$TMP/toned.ppm" 9)"
[ "$lr" -gt "$lb" ] || fail "light gray not warm: r=$lr b=$lb"
[ "$db" -gt "$dr" ] || fail "dark gray not cool: r=$dr b=$db"

# The same on the built-in chart, written as PNG.
"$CLI" render --chart --curve "0,0;0.3,0.22;0.7,0.8;1,1@0.5" --set QBSplitToningEffect_HighlightsHue=35 \
    --set QBSplitToningEffect_HighlightsSaturation=60 "$TMP/chart.png" 2>/dev/null || fail "chart exited $?"
[ "$(head -c 8 "$TMP/chart.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "chart is not a PNG"

# Malformed curves are usage errors that name the curve.
for bad in "0,0" "0,0;1,x" "0,0;1,1@2" "0,0;1.5,1"; do
    "$CLI" render --curve "$bad" "$TMP/in.ppm" "$TMP/x.ppm" 2>"$TMP/stderr"; [ $? -eq 2 ] || fail "--curve '$bad' should exit 2"
    grep -q -- "--curve" "$TMP/stderr" || fail "--curve '$bad' not reported"
done
"$CLI" render "$TMP/in.ppm" "$TMP/x.ppm" --curve 2>/dev/null; [ $? -eq 2 ] || fail "--curve without value should exit 2"
echo ok
