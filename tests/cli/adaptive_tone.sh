#!/bin/bash
# umbrix-cli render with the adaptive brightness and smart contrast sliders.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Red byte of pixel N (0-based) of a binary PPM whose header is 12 bytes.
pixel() { od -An -tu1 -j $((12 + 3 * $2)) -N1 "$1" | tr -d ' '; }

# 48 x 2 pixels: a dark gray left half (64) and a light gray right half (170).
{
    printf 'P6\n48 2\n255\n'
    for _ in 1 2; do
        for _ in $(seq 24); do printf '\100\100\100'; done
        for _ in $(seq 24); do printf '\252\252\252'; done
    done
} > "$TMP/in.ppm"
[ "$(wc -c < "$TMP/in.ppm")" -eq $((12 + 48 * 2 * 3)) ] || fail "fixture size"

render() { "$CLI" render "$@" 2>"$TMP/stderr" || fail "render $* exited $?: $(cat "$TMP/stderr")"; }
render "$TMP/in.ppm" "$TMP/plain.ppm"
render --set QBDynBrightnessEffect_DynBrightness=60 "$TMP/in.ppm" "$TMP/bright.ppm"
render --set QBDynBrightnessEffect_DynBrightness=-60 "$TMP/in.ppm" "$TMP/dark.ppm"
render --set QBSoftContrastEffect_SoftContrast=50 "$TMP/in.ppm" "$TMP/smart.ppm"
render --set QBDynBrightnessEffect_DynBrightness=60 --set QBSoftContrastEffect_SoftContrast=50 \
    "$TMP/in.ppm" "$TMP/both.ppm"
render --set QBDynBrightnessEffect_DynBrightness=0 --set QBSoftContrastEffect_SoftContrast=0 \
    "$TMP/in.ppm" "$TMP/zero.ppm"

p=$(pixel "$TMP/plain.ppm" 2); q=$(pixel "$TMP/plain.ppm" 45)
[ "$(pixel "$TMP/bright.ppm" 2)" -gt "$p" ] || fail "adaptive +60 did not brighten the dark half"
[ "$(pixel "$TMP/dark.ppm" 45)" -lt "$q" ] || fail "adaptive -60 did not darken the light half"
[ "$(pixel "$TMP/smart.ppm" 2)" -lt "$p" ] || fail "smart +50 did not darken the dark half"
[ "$(pixel "$TMP/smart.ppm" 45)" -gt "$q" ] || fail "smart +50 did not brighten the light half"
cmp -s "$TMP/both.ppm" "$TMP/plain.ppm" && fail "both sliders changed nothing"
cmp -s "$TMP/zero.ppm" "$TMP/plain.ppm" || fail "sliders at 0 changed the picture"
exit 0
