#!/bin/bash
# umbrix-cli render with the vignette and lens blur sliders.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
W=40
H=30
HEADER=13  # "P6\n40 30\n255\n"
# Red byte of pixel (x, y) of a binary PPM of this size.
pixel() { od -An -tu1 -j $((HEADER + 3 * ($3 * W + $2))) -N1 "$1" | tr -d ' '; }

# Vertical stripes two pixels wide, dark (64) and light (170).
{
    printf 'P6\n%d %d\n255\n' $W $H
    for _ in $(seq $H); do
        for x in $(seq 0 $((W - 1))); do
            if [ $(((x / 2) % 2)) -eq 0 ]; then printf '\100\100\100'; else printf '\252\252\252'; fi
        done
    done
} > "$TMP/in.ppm"
[ "$(wc -c < "$TMP/in.ppm")" -eq $((HEADER + W * H * 3)) ] || fail "fixture size"

render() { "$CLI" render "$@" 2>"$TMP/stderr" || fail "render $* exited $?: $(cat "$TMP/stderr")"; }
render "$TMP/in.ppm" "$TMP/plain.ppm"
render --set QBVignetteEffect_Amount=-80 "$TMP/in.ppm" "$TMP/vignette.ppm"
render --set QBZoomBlurEffect_Amount=100 "$TMP/in.ppm" "$TMP/lens.ppm"

# The vignette darkens the corners.
[ "$(pixel "$TMP/vignette.ppm" 0 0)" -lt "$(pixel "$TMP/plain.ppm" 0 0)" ] || fail "vignette corner not darker"
[ "$(pixel "$TMP/vignette.ppm" 1 $((H - 1)))" -lt "$(pixel "$TMP/plain.ppm" 1 $((H - 1)))" ] ||
    fail "vignette bottom corner not darker"

# The lens blur leaves the middle sharp and mixes the stripes towards the edges.
[ "$(pixel "$TMP/lens.ppm" 20 15)" -eq "$(pixel "$TMP/plain.ppm" 20 15)" ] || fail "lens blur touched the middle"
[ "$(pixel "$TMP/lens.ppm" 1 0)" -ne "$(pixel "$TMP/plain.ppm" 1 0)" ] || fail "lens blur left the corner sharp"

# Out-of-range slider values are refused or clamped, never crash.
"$CLI" render --set QBVignetteEffect_Feather=1e30 "$TMP/in.ppm" "$TMP/huge.ppm" 2>/dev/null
rc=$?
[ $rc -eq 0 ] || [ $rc -eq 2 ] || fail "huge feather exited $rc"
echo "ok"
