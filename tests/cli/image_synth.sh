#!/bin/bash
# image synth writes 8 and 16-bit RGB TIFFs tagged with the working profile.
set -u
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" image synth --depth 16 "$dir/out16.tif" || fail "synth --depth 16"
"$cli" image synth --depth 8 --size 33x17 "$dir/out8.tif" || fail "synth --depth 8"

if command -v oiiotool >/dev/null; then
    info=$(oiiotool --info -v "$dir/out16.tif") || fail "oiiotool cannot read the 16-bit file"
    grep -q "uint16" <<<"$info" || fail "not 16 bits: $info"
    grep -q "512 x  256, 3 channel" <<<"$info" || fail "not 512x256 RGB: $info"
    grep -qi "ICCProfile" <<<"$info" || fail "no ICC profile: $info"
    info8=$(oiiotool --info -v "$dir/out8.tif") || fail "oiiotool cannot read the 8-bit file"
    grep -q "uint8" <<<"$info8" || fail "not 8 bits: $info8"
    grep -q "33 x   17, 3 channel" <<<"$info8" || fail "not 33x17: $info8"
fi

"$cli" image synth --depth 12 "$dir/x.tif" 2>/dev/null; [ $? -eq 2 ] || fail "bad depth is not a usage error"
"$cli" image synth --depth 8 2>/dev/null; [ $? -eq 2 ] || fail "missing output is not a usage error"
"$cli" image synth --size 0x5 "$dir/x.tif" 2>/dev/null; [ $? -eq 2 ] || fail "bad size is not a usage error"
"$cli" image synth "$dir/no/such/dir/x.tif" 2>/dev/null; [ $? -eq 1 ] || fail "unwritable output is not a failure"
echo ok
