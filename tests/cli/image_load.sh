#!/usr/bin/env bash
# umbrix-cli image info / image convert on generated fixtures.
# $1: path of umbrix-cli. The fixtures come from the imaging test program,
# which writes its fixture set on request.
set -euo pipefail
cli="$1"
build="$(cd "$(dirname "$cli")/../.." && pwd)"
gen="$build/tests/imaging/imaging_tests"
[ -x "$gen" ] || { echo "imaging_tests not built at $gen" >&2; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
UMBRIX_FIXTURE_DIR="$dir" "$gen" --gtest_filter=ImageFixtureExport.WriteWhenAsked >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

out="$("$cli" image info "$dir/orient6_4000x3000.jpg")"
grep -qx "3000 x 4000, 48000 bytes per row, 128 bits per pixel, 32 bits per component" <<<"$out" || fail "description: $out"
grep -q "EXIF: ISO 100, 1/60 s, f/4.0, 50 mm" <<<"$out" || fail "exif summary: $out"
grep -q 'Software = "Umbrix RW' <<<"$out" || fail "software entry"
grep -q "Orientation" <<<"$out" && fail "orientation left in the properties"

out="$("$cli" image info "$dir/tiny_orient6.dng")"
grep -qx "48 x 64, 768 bytes per row, 128 bits per pixel, 32 bits per component" <<<"$out" || fail "raw description: $out"
grep -q "rgbMax: 65520, colors: 3" <<<"$out" || fail "camera data: $out"
grep -q "Software" <<<"$out" && fail "software entry on the raw road"

for bad in cmyk.tif lab.tif cmyk.jpg ycck.jpg truncated.jpg giant.tif empty.jpg; do
    set +e
    "$cli" image info "$dir/$bad" >/dev/null 2>&1
    rc=$?
    set -e
    [ "$rc" -eq 2 ] || fail "$bad: exit $rc, expected 2"
done

"$cli" image convert "$dir/orient3.tif" --depth 16 "$dir/o3_16.tif"
out="$("$cli" image info "$dir/o3_16.tif")"
grep -q "^8 x 6, " <<<"$out" || fail "converted size: $out"
grep -q "Original bits per component: 16" <<<"$out" || fail "converted depth: $out"
"$cli" image convert "$dir/tiny.dng" --depth 8 "$dir/raw8.png"
"$cli" image info "$dir/raw8.png" | grep -q "^64 x 48, " || fail "converted raw"

set +e
"$cli" image convert "$dir/orient1.tif" --depth 12 "$dir/x.tif" 2>/dev/null; [ $? -eq 2 ] || fail "depth 12 accepted"
"$cli" image convert "$dir/orient1.tif" "$dir/x.tif" 2>/dev/null; [ $? -eq 2 ] || fail "missing depth accepted"
"$cli" image info 2>/dev/null; [ $? -eq 2 ] || fail "missing file accepted"
set -e
echo "image load CLI: ok"
