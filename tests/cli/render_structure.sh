#!/bin/bash
# umbrix-cli render with the clarity and structure sliders.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Red byte of pixel N (0-based) of a binary PPM whose header is 12 bytes.
pixel() { od -An -tu1 -j $((12 + 3 * $2)) -N1 "$1" | tr -d ' '; }

# 48 x 2 pixels: a mid gray field (120) with a slightly lighter stripe (140)
# in columns 20..27.
{
    printf 'P6\n48 2\n255\n'
    for _ in 1 2; do
        for x in $(seq 0 47); do
            if [ "$x" -ge 20 ] && [ "$x" -lt 28 ]; then printf '\214\214\214'; else printf '\170\170\170'; fi
        done
    done
} > "$TMP/in.ppm"
[ "$(wc -c < "$TMP/in.ppm")" -eq $((12 + 48 * 2 * 3)) ] || fail "fixture size"

render() { "$CLI" render "$@" 2>"$TMP/stderr" || fail "render $* exited $?: $(cat "$TMP/stderr")"; }
render "$TMP/in.ppm" "$TMP/plain.ppm"
render --set QBStructureEffect_Clarity=0 --set QBStructureEffect_LStructureAmountGlobal=0 \
    --set QBStructureEffect_ClarityHP=50 "$TMP/in.ppm" "$TMP/zero.ppm"
render --set QBStructureEffect_LStructureAmountGlobal=100 "$TMP/in.ppm" "$TMP/structure.ppm"
render --set QBStructureEffect_LStructureAmountGlobal=-100 "$TMP/in.ppm" "$TMP/flat.ppm"
render --set QBStructureEffect_Clarity=60 --set QBStructureEffect_LStructureAmountGlobal=50 \
    --set QBStructureEffect_StructureAmountMicro=40 "$TMP/in.ppm" "$TMP/all.ppm"

cmp -s "$TMP/zero.ppm" "$TMP/plain.ppm" || fail "sliders at rest changed the picture"
cmp -s "$TMP/all.ppm" "$TMP/plain.ppm" && fail "clarity, structure and boost changed nothing"
# Detail across the stripe's left edge: its first column minus the field's last.
d() { echo $(( $(pixel "$1" 20) - $(pixel "$1" 19) )); }
[ "$(d "$TMP/structure.ppm")" -gt "$(d "$TMP/plain.ppm")" ] || fail "structure +100 did not raise the stripe's contrast"
[ "$(d "$TMP/flat.ppm")" -lt "$(d "$TMP/plain.ppm")" ] || fail "structure -100 did not flatten the stripe"

# The built-in chart with the three sliders of the example.
render --chart --set QBStructureEffect_Clarity=60 --set QBStructureEffect_LStructureAmountGlobal=50 \
    --set QBStructureEffect_StructureAmountMicro=40 "$TMP/chart.png"
[ -s "$TMP/chart.png" ] || fail "no chart written"
exit 0
