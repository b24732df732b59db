#!/usr/bin/env bash
# umbrix-cli render on camera raws: the colour temperature group develops the
# raw picture, its Temperature slider is in kelvin there.
# $1: path of umbrix-cli. The DNG comes from the imaging test program, which
# writes its fixture set on request.
set -u
cli="$1"
build="$(cd "$(dirname "$cli")/../.." && pwd)"
gen="$build/tests/imaging/imaging_tests"
[ -x "$gen" ] || { echo "imaging_tests not built at $gen" >&2; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
UMBRIX_FIXTURE_DIR="$dir" "$gen" --gtest_filter=ImageFixtureExport.WriteWhenAsked >/dev/null || { echo "no fixtures" >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$dir/tiny.dng" ] || fail "fixture tiny.dng missing"

# At the camera's balance.
"$cli" render "$dir/tiny.dng" "$dir/camera.png" 2>"$dir/err" || fail "raw render exited $?: $(cat "$dir/err")"
"$cli" image info "$dir/camera.png" | grep -q "^64 x 48, " || fail "raw render size"

# 4200 K is a kelvin value on a raw picture: taken as it is, no clamping.
"$cli" render --set QBWhiteBalanceEffect_Temperature=4200 "$dir/tiny.dng" "$dir/warm.png" 2>"$dir/err" \
    || fail "4200 K render exited $?: $(cat "$dir/err")"
grep -q "warning" "$dir/err" && fail "4200 K was clamped: $(cat "$dir/err")"
cmp -s "$dir/warm.png" "$dir/camera.png" && fail "4200 K renders like the camera's balance"
"$cli" render --set QBWhiteBalanceEffect_Temperature=9000 --set QBWhiteBalanceEffect_Tint=40 "$dir/tiny.dng" \
    "$dir/cool.png" 2>/dev/null || fail "9000 K render exited $?"
cmp -s "$dir/cool.png" "$dir/warm.png" && fail "9000 K renders like 4200 K"

# Outside the kelvin range: clamped with a warning.
"$cli" render --set QBWhiteBalanceEffect_Temperature=50 "$dir/tiny.dng" "$dir/low.png" 2>"$dir/err" \
    || fail "clamped render exited $?"
grep -q "using 2000" "$dir/err" || fail "no clamp to 2000 K: $(cat "$dir/err")"

# The group switched off still develops the raw picture, at the camera's balance.
"$cli" render --off QBWhiteBalanceGroup --set QBWhiteBalanceEffect_Temperature=4200 "$dir/tiny.dng" "$dir/off.png" \
    2>/dev/null || fail "group-off render exited $?"
cmp -s "$dir/off.png" "$dir/camera.png" || fail "group off is not the camera's balance"

# On an ordinary picture the same slider runs -100..100.
"$cli" render --set QBWhiteBalanceEffect_Temperature=4200 "$dir/orient1.tif" "$dir/plain.png" 2>"$dir/err" \
    || fail "ordinary render exited $?"
grep -q "using 100" "$dir/err" || fail "ordinary picture's temperature not clamped to 100: $(cat "$dir/err")"
# The layer blends onto a grayscale base of the developed picture, so the
# opacity does not change the brightness of a raw render.
for op in 0 50 100; do
    "$cli" render --opacity $op --depth 16 "$dir/tiny.dng" "$dir/op$op.ppm" 2>"$dir/err" \
        || fail "opacity $op render exited $?: $(cat "$dir/err")"
done
python3 - "$dir/op0.ppm" "$dir/op50.ppm" "$dir/op100.ppm" <<'PY' || fail "opacity changes a raw render's brightness"
import sys
def mean(path):
    data = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace(): at += 1
        end = at
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[at:end]); at = end
    body = data[at + 1:]
    samples = [body[i] << 8 | body[i + 1] for i in range(0, len(body) - 1, 2)]
    return sum(samples) / len(samples)
m0, m50, m100 = (mean(p) for p in sys.argv[1:4])
print("means at opacity 0, 50, 100:", round(m0), round(m50), round(m100))
sys.exit(0 if max(abs(m0 - m100), abs(m50 - m100)) <= 0.05 * m100 else 1)
PY
echo "render_raw: ok"
