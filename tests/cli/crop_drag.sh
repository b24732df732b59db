#!/bin/bash
# umbrix-cli crop drag: crop-tool gestures on the crop rectangle stay inside
# the bounds and keep a locked ratio.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$CLI" crop drag --rect 100,50,450,300 --bounds 0,0,600,400 --ratio 3:2 --rotation 0.2 \
    --resize 0:150,80 --move 300,0 > "$TMP/out.txt" || fail "crop drag exited $?"
[ "$(grep -c '^step' "$TMP/out.txt")" -eq 2 ] || fail "expected two steps: $(cat "$TMP/out.txt")"
# Every corner after every step inside 0..600 x 0..400; the upright rectangle 3:2.
awk '
    /^step/ { stepping = 1 }
    stepping && /corners/ {
        line = $0; gsub(/[(),]/, " ", line); n = split(line, f, " ")
        for (i = 1; i <= n; i++) if (f[i] ~ /^-?[0-9]/) { v = f[i] + 0; k++
            if (k % 2 == 1 && (v < -1e-6 || v > 600 + 1e-6)) bad++
            if (k % 2 == 0 && (v < -1e-6 || v > 400 + 1e-6)) bad++ } }
    stepping && /^  rect/ { q = $4 / $5; if (q < 1) q = 1 / q; if (q < 1.5 - 1e-5 || q > 1.5 + 1e-5) bad++ }
    stepping && /^  ratio/ { if (!(($2 == "1.000000" && $3 == "0.666667") || ($2 == "0.666667" && $3 == "1.000000"))) bad++ }
    END { exit bad > 0 }' "$TMP/out.txt" || fail "a rectangle left the bounds or its ratio: $(cat "$TMP/out.txt")"
grep -q "angle 0.200000" "$TMP/out.txt" || fail "the angle is not kept"

# A free rectangle dragged far out by a corner is pulled back to the edges.
"$CLI" crop drag --rect 100,100,300,200 --bounds 0,0,600,400 --resize 0:300,250 > "$TMP/free.txt" || fail "free drag exited $?"
grep -A2 '^step 1' "$TMP/free.txt" | grep -q "rect 100.000000 100.000000 500.000000 300.000000" \
    || fail "free drag: $(cat "$TMP/free.txt")"

# Malformed numbers or zones exit 2.
base=(--rect 100,50,450,300 --bounds 0,0,600,400)
for bad in "--resize 9:1,1" "--resize a:1,1" "--resize 0:1" "--move 1,x" "--rotate nan" "--ratio 3:0" \
           "--ratio wide" "--min-side -1" "--resize"; do
    # shellcheck disable=SC2086
    "$CLI" crop drag "${base[@]}" $bad >/dev/null 2>&1; rc=$?
    [ $rc -eq 2 ] || fail "'$bad' exited $rc, not 2"
done
"$CLI" crop drag --rect 1,2,3 --bounds 0,0,600,400 >/dev/null 2>&1; [ $? -eq 2 ] || fail "short --rect should exit 2"
"$CLI" crop drag --bounds 0,0,600,400 >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing --rect should exit 2"
echo "crop drag: ok"
