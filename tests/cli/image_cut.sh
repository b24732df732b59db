#!/bin/bash
# image cut / image crop on a synthetic picture: sizes, the unrotated crop
# equal to the unscaled cut, clamping and exit codes.
set -u
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" image synth --depth 8 --size 200x100 "$dir/in.tif" >/dev/null || fail "fixture"

out=$("$cli" image cut "$dir/in.tif" --rect 0,0,200,100 --fit 50,50 "$dir/fit.tif") || fail "cut exited $?"
grep -q "50 x 25$" <<<"$out" || fail "fit to 50x50: $out"
# Rectangles reaching outside the picture are clamped to it.
out=$("$cli" image cut "$dir/in.tif" --rect -50,-50,400,400 --fit 100,100 "$dir/clamped.png") || fail "clamped cut exited $?"
grep -q "100 x 50$" <<<"$out" || fail "clamped cut: $out"
out=$("$cli" image cut "$dir/in.tif" --rect 150,60,100,100 --fit 500,500 "$dir/corner.png") || fail "corner cut exited $?"
grep -q "50 x 40$" <<<"$out" || fail "corner cut (never scaled up): $out"

# An unrotated crop of whole pixels is the unscaled cut of the same rectangle.
"$cli" image cut "$dir/in.tif" --rect 10,20,100,50 --fit 100,50 "$dir/cut.tif" >/dev/null || fail "cut"
"$cli" image crop "$dir/in.tif" --rect 10,20,100,50 --angle 0 "$dir/crop.tif" >/dev/null || fail "crop"
cmp -s "$dir/cut.tif" "$dir/crop.tif" || fail "crop at angle 0 differs from the cut"

out=$("$cli" image crop "$dir/in.tif" --rect 20.5,10,150.7,80.2 --angle 0.0872665 "$dir/rot.png") || fail "rotated crop exited $?"
grep -q "150 x 80$" <<<"$out" || fail "rotated crop size: $out"
[ -s "$dir/rot.png" ] || fail "no rotated crop written"

expect() {  # expect CODE args...
    local code=$1
    shift
    "$cli" "$@" >/dev/null 2>&1
    local rc=$?
    [ $rc -eq "$code" ] || fail "exit $rc (want $code): $*"
}
expect 1 image cut "$dir/in.tif" --rect 300,0,10,10 --fit 5,5 "$dir/x.png"
expect 1 image crop "$dir/in.tif" --rect 0,0,0.5,10 --angle 0 "$dir/x.png"
expect 2 image cut "$dir/in.tif" --rect 1,2,3 --fit 5,5 "$dir/x.png"
expect 2 image cut "$dir/in.tif" --rect 1,2,3,4 --fit 0,5 "$dir/x.png"
expect 2 image cut "$dir/in.tif" --rect 1,2,3,4 "$dir/x.png"
expect 2 image cut "$dir/in.tif" --rect 1,2,3,4 --fit 5,5 --angle 1 "$dir/x.png"
expect 2 image crop "$dir/in.tif" --rect 1,2,3,4 --angle nan "$dir/x.png"
expect 2 image crop "$dir/in.tif" --rect 1,2,3,4 "$dir/x.png"
expect 2 image crop "$dir/in.tif" --rect 0,0,-4,4 --angle 0 "$dir/x.png"
expect 2 image cut "$dir/missing.tif" --rect 1,2,3,4 --fit 5,5 "$dir/x.png"
expect 1 image cut "$dir/in.tif" --rect 1,2,3,4 --fit 5,5 "$dir/no/such/dir/x.png"
echo ok
