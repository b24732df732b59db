#!/bin/bash
# kernel histeq equalises the luma; settings the equaliser refuses exit 2 and write nothing.
set -u
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" image synth --size 64x48 "$dir/in.tif" || fail "synth"
"$cli" kernel histeq "$dir/in.tif" "$dir/eq8.png" || fail "8-bit equalisation"
[ -s "$dir/eq8.png" ] || fail "8-bit equalisation wrote nothing"
"$cli" kernel histeq --bits 12 --regions 4x4 "$dir/in.tif" "$dir/eq12.png" || fail "12-bit equalisation"
[ -s "$dir/eq12.png" ] || fail "12-bit equalisation wrote nothing"

# One refused setting a line: the exit code, the message, and no output file.
while IFS='|' read -r args message; do
    out="$dir/refused.png"
    # shellcheck disable=SC2086
    err=$("$cli" kernel histeq $args "$dir/in.tif" "$out" 2>&1 >/dev/null); rc=$?
    [ $rc -eq 2 ] || fail "'$args' exited $rc, not 2"
    [[ "$err" == *"$message"* ]] || fail "'$args' said '$err'"
    [ ! -e "$out" ] || fail "'$args' wrote a picture"
done <<'TABLE'
--regions 1x1|at least 2 regions
--regions 8x1|at least 2 regions
--min 200 --max 100|--min must be below --max
--min 100 --max 100|--min must be below --max
--bits 12 --min 4000 --max 100|--min must be below --max
--regions 2x|--regions is XxY
TABLE
echo "kernel histeq: ok"
