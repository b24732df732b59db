#!/bin/bash
# umbrix-cli document data: the layer stack alone (a keyed archive in a binary
# property list, no picture) of a document or of a fresh picture; bad usage
# exits 2 and an output that cannot be written exits 1 leaving nothing.
set -u
CLI="$1"
TMP=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CACHE_HOME="$TMP/cache"

"$CLI" render --chart "$TMP/photo.jpg" 2>/dev/null || fail "making the photo exited $?"
"$CLI" document edit "$TMP/photo.jpg" --add --save "$TMP/a.qbd" >/dev/null 2>&1 || fail "document edit exited $?"

"$CLI" document data "$TMP/a.qbd" "$TMP/two.qbp" >"$TMP/out" 2>&1 || fail "document data exited $?: $(cat "$TMP/out")"
grep -q "two.qbp: [0-9]* bytes, 2 layers" "$TMP/out" || fail "summary: $(cat "$TMP/out")"
[ "$(head -c 8 "$TMP/two.qbp")" = "bplist00" ] || fail "not a binary property list"
grep -q "NSKeyedArchiver" "$TMP/two.qbp" || fail "not a keyed archive"
photo_bytes=$(stat -c %s "$TMP/photo.jpg")
[ "$(stat -c %s "$TMP/two.qbp")" -lt "$photo_bytes" ] || fail "the stack holds more than the layers"
"$CLI" document data "$TMP/photo.jpg" "$TMP/one.qbp" >"$TMP/out" 2>&1 || fail "document data of a photo exited $?"
grep -q "1 layers" "$TMP/out" || fail "a photo's fresh stack: $(cat "$TMP/out")"

for args in "$TMP/a.qbd" "$TMP/a.qbd $TMP/x $TMP/y" "--frob $TMP/a.qbd $TMP/x" "$TMP/missing.qbd $TMP/x"; do
    "$CLI" document data $args >/dev/null 2>"$TMP/err"
    [ $? -eq 2 ] || fail "document data $args should exit 2"
    [ -s "$TMP/err" ] || fail "document data $args said nothing"
done
"$CLI" document data "$TMP/a.qbd" "$TMP/no/such/folder/x.qbp" >/dev/null 2>"$TMP/err"
[ $? -eq 1 ] || fail "an unwritable output should exit 1"
grep -q "cannot write" "$TMP/err" || fail "no readable error: $(cat "$TMP/err")"
[ -z "$(find "$XDG_CACHE_HOME" -name '*_tmp.*' 2>/dev/null)" ] || fail "a working copy stayed"
echo ok
