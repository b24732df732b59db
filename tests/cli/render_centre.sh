#!/bin/bash
# umbrix-cli render --centre moves the vignette and the lens blur.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
W=40
H=30
HEADER=13  # "P6\n40 30\n255\n"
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

render() { "$CLI" render "$@" 2>"$TMP/stderr" || fail "render $* exited $?: $(cat "$TMP/stderr")"; }
render "$TMP/in.ppm" "$TMP/plain.ppm"
render --set QBZoomBlurEffect_Amount=100 "$TMP/in.ppm" "$TMP/middle.ppm"
render --set QBZoomBlurEffect_Amount=100 --centre lens 0.1,0.5 "$TMP/in.ppm" "$TMP/left.ppm"
render --set QBVignetteEffect_Amount=-80 --centre vignette 0.1,0.5 "$TMP/in.ppm" "$TMP/vleft.ppm"
render --set QBVignetteEffect_Amount=-80 "$TMP/in.ppm" "$TMP/vmiddle.ppm"

# The sharp spot of the lens blur follows its centre (x 0.1 is column 4; y counts upwards).
[ "$(pixel "$TMP/left.ppm" 5 15)" -eq "$(pixel "$TMP/plain.ppm" 5 15)" ] || fail "lens centre not sharp"
[ "$(pixel "$TMP/middle.ppm" 5 15)" -ne "$(pixel "$TMP/plain.ppm" 5 15)" ] || fail "default lens centre sharp at the left"
# The vignette moved left: the right edge darkens more than with the centred vignette.
[ "$(pixel "$TMP/vleft.ppm" 39 15)" -lt "$(pixel "$TMP/vmiddle.ppm" 39 15)" ] || fail "vignette centre did not move"

# Bad centres are usage errors.
"$CLI" render --centre nowhere 0.5,0.5 "$TMP/in.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "unknown centre name"
"$CLI" render --centre lens 0.5 "$TMP/in.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "malformed centre"
echo "ok"
