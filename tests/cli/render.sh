#!/bin/bash
# umbrix-cli render: the headless black-and-white renderer.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
bytes() { tail -c "$2" "$1" | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# 2 x 2 pixels: white, black, red, mid gray.
printf 'P6\n2 2\n255\n\377\377\377\000\000\000\377\000\000\200\200\200' > "$TMP/in.ppm"
# 2 x 1 pixels: red, blue.
printf 'P6\n2 1\n255\n\377\000\000\000\000\377' > "$TMP/rb.ppm"

# Defaults: the plain gray conversion 0.299 R + 0.587 G + 0.114 B, clamped.
"$CLI" render "$TMP/in.ppm" "$TMP/out.ppm" >"$TMP/stdout" 2>"$TMP/stderr" || fail "render exited $?"
[ "$(bytes "$TMP/out.ppm" 12)" = "255 255 255 0 0 0 76 76 76 128 128 128" ] || fail "gray bytes: $(bytes "$TMP/out.ppm" 12)"
[ -s "$TMP/stdout" ] && fail "render wrote to standard output"
grep -q "wrote" "$TMP/stderr" || fail "no summary on standard error"

# Red darker and blue brighter with the colour filter.
"$CLI" render "$TMP/rb.ppm" "$TMP/plain.ppm" 2>/dev/null || fail "plain render exited $?"
"$CLI" render --set QBChannelsEffect_Red=-100 --set QBChannelsEffect_Blue=100 "$TMP/rb.ppm" "$TMP/filtered.ppm" \
    2>/dev/null || fail "filtered render exited $?"
read -r pr _ _ pb _ _ <<<"$(bytes "$TMP/plain.ppm" 6)"
read -r fr fg fb br _ _ <<<"$(bytes "$TMP/filtered.ppm" 6)"
[ "$fr" -lt "$pr" ] || fail "red not darker: $pr -> $fr"
[ "$br" -gt "$pb" ] || fail "blue not brighter: $pb -> $br"
[ "$fr" = "$fg" ] && [ "$fg" = "$fb" ] || fail "filtered red is not gray: $fr $fg $fb"

# The group switched off on a layer that starts from the original: still plain gray.
"$CLI" render --off QBColorFilterGroup --set QBChannelsEffect_Red=-100 "$TMP/rb.ppm" "$TMP/off.ppm" 2>/dev/null \
    || fail "off render exited $?"
cmp -s "$TMP/off.ppm" "$TMP/plain.ppm" || fail "group off is not the plain gray"

# Out-of-range values are clamped with a warning.
"$CLI" render --set QBChannelsEffect_Red=-250 "$TMP/rb.ppm" "$TMP/clamped.ppm" 2>"$TMP/stderr" || fail "clamped exited $?"
grep -q "QBChannelsEffect_Red" "$TMP/stderr" && grep -q "warning" "$TMP/stderr" || fail "no clamp warning"
"$CLI" render --set QBChannelsEffect_Red=-100 "$TMP/rb.ppm" "$TMP/min.ppm" 2>/dev/null || fail "min exited $?"
cmp -s "$TMP/clamped.ppm" "$TMP/min.ppm" || fail "clamped value is not the minimum"

# The built-in chart, at 8 and 16 bits.
(cd "$TMP" && "$CLI" render --chart chart.png 2>/dev/null) || fail "chart render exited $?"
[ "$(head -c 8 "$TMP/chart.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "chart is not a PNG"
"$CLI" render --chart --depth 16 "$TMP/chart16.png" 2>/dev/null || fail "16-bit chart exited $?"
[ "$(head -c 25 "$TMP/chart16.png" | tail -c 1 | od -An -tu1 | tr -d ' ')" = "16" ] || fail "chart is not 16-bit"

# The parameter table goes to standard output.
"$CLI" render --list-params 2>/dev/null | grep -q "^QBColorFilterGroup.QBChannelsEffect.QBChannelsEffect_sViolet.slider" || fail "list-params"

# Bad usage and unreadable input exit 2 and name the culprit; an unwritable output exits 1.
"$CLI" render --set NoSuchSlider=3 "$TMP/rb.ppm" "$TMP/x.ppm" 2>"$TMP/stderr"; [ $? -eq 2 ] || fail "unknown identifier should exit 2"
grep -q "NoSuchSlider" "$TMP/stderr" || fail "unknown identifier not named"
"$CLI" render --set QBChannelsEffect_Red=abc "$TMP/rb.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "bad value should exit 2"
"$CLI" render --set ColorFilterPreset1=1 "$TMP/rb.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "preset strip should exit 2"
"$CLI" render --off NoSuchGroup "$TMP/rb.ppm" "$TMP/x.ppm" 2>"$TMP/stderr"; [ $? -eq 2 ] || fail "unknown group should exit 2"
grep -q "NoSuchGroup" "$TMP/stderr" || fail "unknown group not named"
"$CLI" render "$TMP/missing.jpg" "$TMP/x.ppm" 2>"$TMP/stderr"; [ $? -eq 2 ] || fail "unreadable input should exit 2"
grep -q "missing.jpg" "$TMP/stderr" || fail "unreadable input not named"
echo "not a picture" > "$TMP/junk.png"
"$CLI" render "$TMP/junk.png" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "junk input should exit 2"
"$CLI" render --chart --depth 12 "$TMP/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "bad depth should exit 2"
"$CLI" render a b c 2>/dev/null; [ $? -eq 2 ] || fail "three files should exit 2"
"$CLI" render 2>/dev/null; [ $? -eq 2 ] || fail "no output should exit 2"
"$CLI" render "$TMP/rb.ppm" "$TMP/no/dir/x.png" 2>/dev/null; [ $? -eq 1 ] || fail "unwritable output should exit 1"
echo "render: ok"
