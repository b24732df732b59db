#!/bin/bash
# kernel blur runs every blur kind over an image file; radius 0 keeps the pixels.
set -u
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 16 x 8 gray ramp and a 16 x 8 colour image, binary PNM.
w=16; h=8
{ printf 'P5\n%d %d\n255\n' $w $h; for ((i = 0; i < w * h; i++)); do printf "\\$(printf '%03o' $(( (i * 7) % 256 )))"; done; } > "$dir/gray.pgm"
{ printf 'P6\n%d %d\n255\n' $w $h; for ((i = 0; i < w * h * 3; i++)); do printf "\\$(printf '%03o' $(( (i * 11) % 256 )))"; done; } > "$dir/rgb.ppm"
{ printf 'P5\n%d %d\n255\n' $w $h; for ((i = 0; i < w * h; i++)); do printf '\200'; done; } > "$dir/flat.pgm"

for kind in fast gauss fastgauss box8; do
    for img in gray.pgm rgb.ppm; do
        "$cli" kernel blur --kind $kind --radius 3 "$dir/$img" "$dir/out_${kind}_$img" || fail "$kind on $img"
        [ -s "$dir/out_${kind}_$img" ] || fail "$kind wrote nothing for $img"
    done
done
"$cli" kernel blur --kind gauss --radius 0.5 "$dir/rgb.ppm" "$dir/g.png" || fail "fractional sigma"

pixels() { tail -c "$2" "$1" | od -An -v -tu1; }
"$cli" kernel blur --kind fast --radius 0 "$dir/gray.pgm" "$dir/same.pgm" || fail "radius 0"
[ "$(pixels "$dir/gray.pgm" $((w * h)))" = "$(pixels "$dir/same.pgm" $((w * h)))" ] || fail "radius 0 changed pixels"
"$cli" kernel blur --kind box8 --radius 4 "$dir/flat.pgm" "$dir/flat_out.pgm" || fail "box8 on a flat image"
[ "$(pixels "$dir/flat.pgm" $((w * h)))" = "$(pixels "$dir/flat_out.pgm" $((w * h)))" ] || fail "box8 changed a flat image"

"$cli" kernel blur --kind nope --radius 1 "$dir/gray.pgm" "$dir/x.pgm" 2>/dev/null; [ $? -eq 2 ] || fail "bad kind"
"$cli" kernel blur --kind fast --radius -1 "$dir/gray.pgm" "$dir/x.pgm" 2>/dev/null; [ $? -eq 2 ] || fail "negative radius"
"$cli" kernel blur --kind gauss --radius 0 "$dir/gray.pgm" "$dir/x.pgm" 2>/dev/null; [ $? -eq 2 ] || fail "sigma 0"
"$cli" kernel blur --kind fast "$dir/gray.pgm" "$dir/x.pgm" 2>/dev/null; [ $? -eq 2 ] || fail "missing radius"
"$cli" kernel blur --kind fast --radius 1 "$dir/missing.pgm" "$dir/x.pgm" 2>/dev/null; [ $? -eq 2 ] || fail "unreadable input"
"$cli" kernel blur --kind fast --radius 1 "$dir/gray.pgm" "$dir/no/such/x.pgm" 2>/dev/null; [ $? -eq 1 ] || fail "unwritable output"
echo ok
