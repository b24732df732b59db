#!/bin/bash
# umbrix-cli textures list and render --texture: the bundled textures are
# listed by group, and a texture laid over a flat gray picture changes it.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$CLI" textures list > "$TMP/list.txt" 2>/dev/null || fail "textures list exited $?"
for g in Paper Metal Film; do
    grep -q "^$g	$g 1	" "$TMP/list.txt" || fail "no $g 1 in: $(cat "$TMP/list.txt")"
done
grep -q "^Film	Film 2	5 Screen" "$TMP/list.txt" || fail "Film 2 default: $(grep 'Film 2' "$TMP/list.txt")"

# 64 x 48 mid gray.
{ printf 'P6\n64 48\n255\n'; head -c $((64 * 48 * 3)) /dev/zero | tr '\000' '\200'; } > "$TMP/gray.ppm"
"$CLI" render "$TMP/gray.ppm" "$TMP/plain.ppm" 2>/dev/null || fail "plain render exited $?"
"$CLI" render --texture "Film 2" --set QBDirtAndScratchesEffect_Amount=80 "$TMP/gray.ppm" "$TMP/film.ppm" \
    2>/dev/null || fail "texture render exited $?"
cmp -s "$TMP/plain.ppm" "$TMP/film.ppm" && fail "the texture changed nothing"
"$CLI" render --texture "Paper 1:Multiply" --set QBDirtAndScratchesEffect_Amount=100 "$TMP/gray.ppm" \
    "$TMP/paper.png" 2>/dev/null || fail "named mode exited $?"
# Amount 0 with a texture: the picture as it was.
"$CLI" render --texture "Metal 1:0" "$TMP/gray.ppm" "$TMP/zero.ppm" 2>/dev/null || fail "amount 0 exited $?"
cmp -s "$TMP/plain.ppm" "$TMP/zero.ppm" || fail "amount 0 changed the picture"

# Identifiers only: an unknown name or a path is refused with exit 2.
"$CLI" render --texture "Nothing 9" "$TMP/gray.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "unknown id"
"$CLI" render --texture /etc/passwd "$TMP/gray.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "path accepted"
"$CLI" render --texture "Film 2:Dissolve" "$TMP/gray.ppm" "$TMP/x.ppm" 2>/dev/null; [ $? -eq 2 ] || fail "bad mode"
exit 0
