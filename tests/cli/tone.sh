#!/bin/bash
# umbrix-cli render with the tone sliders: exposure, contrast, shadows, highlights.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The gray value of every pixel of a 6 x 1 binary PPM output.
grays() { tail -c 18 "$1" | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//' | awk '{print $1, $4, $7, $10, $13, $16}'; }

# A gray ramp: 30, 70, 110, 150, 190, 230.
printf 'P6\n6 1\n255\n\036\036\036\106\106\106\156\156\156\226\226\226\276\276\276\346\346\346' > "$TMP/ramp.ppm"
render() { local out="$1"; shift; "$CLI" render "$@" "$TMP/ramp.ppm" "$TMP/$out" 2>/dev/null || fail "render $* exited $?"; }

render plain.ppm
read -r p0 p1 p2 p3 p4 p5 <<<"$(grays "$TMP/plain.ppm")"

# Exposure +40 brightens the middle of the ramp.
render exposure.ppm --set QBExposureEffect_Exposure=40
read -r e0 e1 e2 e3 e4 e5 <<<"$(grays "$TMP/exposure.ppm")"
for pair in "$p1 $e1" "$p2 $e2" "$p3 $e3" "$p4 $e4"; do
    set -- $pair
    [ "$2" -gt "$1" ] || fail "exposure did not brighten: $pair"
done

# Contrast +100: below 0.1875 goes to black, above 0.8125 to white.
render contrast.ppm --set QBContrastEffect_contrast=100
read -r c0 _ _ _ _ c5 <<<"$(grays "$TMP/contrast.ppm")"
[ "$c0" = 0 ] || fail "contrast +100 left the darkest at $c0"
[ "$c5" = 255 ] || fail "contrast +100 left the brightest at $c5"

# Shadows +60 lifts the darkest pixel and leaves the brightest alone.
render shadows.ppm --set QBShadowsEffect_shadows=60
read -r s0 _ _ _ _ s5 <<<"$(grays "$TMP/shadows.ppm")"
[ "$s0" -gt "$p0" ] || fail "shadows did not lift: $p0 -> $s0"
[ "$s5" = "$p5" ] || fail "shadows changed the brightest: $p5 -> $s5"

# Highlights -50 darkens the brightest pixel and leaves the darkest alone.
render highlights.ppm --set QBHighlightsEffect_highlights=-50
read -r h0 _ _ _ _ h5 <<<"$(grays "$TMP/highlights.ppm")"
[ "$h5" -lt "$p5" ] || fail "highlights did not darken: $p5 -> $h5"
# (An 8-bit input value loads exactly and exports truncated, so the slightest
# darkening shows as one step: allow that, no more.)
[ "$h0" -le "$p0" ] && [ "$h0" -ge $((p0 - 1)) ] || fail "highlights changed the darkest: $p0 -> $h0"

# All three together change the picture.
render together.ppm --set QBExposureEffect_Exposure=40 --set QBShadowsEffect_shadows=60 \
    --set QBHighlightsEffect_highlights=-50
cmp -s "$TMP/together.ppm" "$TMP/plain.ppm" && fail "the three sliders changed nothing"
exit 0
