#!/bin/bash
# umbrix-cli document export: the document's export image has exactly the
# pixels of document render at the same depth, carries the Software entry and
# shows the progress sheet's begin and end (none with --silent); an output
# that cannot be written exits 1 and leaves no file behind.
set -u
CLI="$1"
TMP=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CACHE_HOME="$TMP/cache"
copies() { find "$XDG_CACHE_HOME" -name '*_tmp.*' 2>/dev/null; }
strays() { find "$TMP/out" -mindepth 1 2>/dev/null; }
command -v idiff >/dev/null || fail "idiff (openimageio-tools) is needed"
command -v oiiotool >/dev/null || fail "oiiotool (openimageio-tools) is needed"

"$CLI" render --chart "$TMP/photo.jpg" 2>/dev/null || fail "making the photo exited $?"
"$CLI" document edit "$TMP/photo.jpg" --add --crop 40,30,800,560,0.1 --save "$TMP/a.qbd" >/dev/null 2>&1 \
    || fail "document edit exited $?"
"$CLI" document set "$TMP/a.qbd" 1 --set QBExposureEffect_Exposure=25 --opacity 80 >/dev/null 2>&1 \
    || fail "document set exited $?"

# 16 bits: the same pixels as the full-size render, the Software entry, the sheet printed.
mkdir "$TMP/out"
"$CLI" document export "$TMP/a.qbd" "$TMP/out/e16.tif" --depth 16 >"$TMP/stdout" 2>"$TMP/stderr" \
    || fail "document export exited $?: $(cat "$TMP/stderr")"
grep -q "e16.tif: 800 x 560, 16 bits a channel, 2 layers" "$TMP/stdout" || fail "export: $(cat "$TMP/stdout")"
# (a dot a second while it works)
grep -qE '^umbrix-cli: document export: Processing\.\.\.\.* done$' "$TMP/stderr" \
    || fail "the sheet's begin and end were not printed: $(cat "$TMP/stderr")"
"$CLI" document render "$TMP/a.qbd" "$TMP/r16.tif" --depth 16 >/dev/null 2>&1 || fail "document render exited $?"
idiff -fail 0 -warn 0 "$TMP/out/e16.tif" "$TMP/r16.tif" >"$TMP/idiff" 2>&1 \
    || fail "the export's pixels differ from the render's: $(cat "$TMP/idiff")"
info=$(oiiotool --info -v "$TMP/out/e16.tif") || fail "oiiotool cannot read the export"
grep -q 'Software: "Umbrix RW' <<<"$info" || fail "no Software entry: $info"
grep -q "uint16" <<<"$info" || fail "not 16 bits: $info"

# --silent: no sheet; the picture's own depth (8 bits) by default.
"$CLI" document export "$TMP/a.qbd" "$TMP/out/e8.png" --silent >"$TMP/stdout" 2>"$TMP/stderr" \
    || fail "export --silent exited $?"
grep -q "e8.png: 800 x 560, 8 bits a channel" "$TMP/stdout" || fail "silent export: $(cat "$TMP/stdout")"
grep -q "Processing" "$TMP/stderr" && fail "--silent printed the sheet: $(cat "$TMP/stderr")"
"$CLI" document render "$TMP/a.qbd" "$TMP/r8.png" >/dev/null 2>&1 || fail "document render at 8 bits exited $?"
idiff -fail 0 -warn 0 "$TMP/out/e8.png" "$TMP/r8.png" >/dev/null 2>&1 || fail "the 8-bit export differs from the render"
[ -z "$(copies)" ] || fail "a working copy stayed: $(copies)"

# An output past the file-size limit: exit 1, no file, no temporary; the old file stays.
rm -rf "$TMP/out" && mkdir "$TMP/out"
out_bytes=$(stat -c %s "$TMP/r16.tif")
photo_bytes=$(stat -c %s "$TMP/photo.jpg")
limit=$(( (out_bytes + photo_bytes) / 2 / 1024 ))  # the working copy fits, the export does not
[ "$photo_bytes" -lt $((limit * 1024)) ] && [ "$out_bytes" -gt $((limit * 1024)) ] || fail "no limit between the sizes"
( trap '' XFSZ; ulimit -f "$limit"; "$CLI" document export "$TMP/a.qbd" "$TMP/out/big.tif" --depth 16 ) \
    >/dev/null 2>"$TMP/err"
[ $? -eq 1 ] || fail "an export past the file size limit should exit 1: $(cat "$TMP/err")"
grep -q "cannot write" "$TMP/err" || fail "no readable error: $(cat "$TMP/err")"
[ -z "$(strays)" ] || fail "a partial file stayed: $(strays)"
printf 'old' >"$TMP/out/big.tif"
( trap '' XFSZ; ulimit -f "$limit"; "$CLI" document export "$TMP/a.qbd" "$TMP/out/big.tif" --depth 16 ) \
    >/dev/null 2>&1
[ $? -eq 1 ] || fail "replacing past the file size limit should exit 1"
[ "$(cat "$TMP/out/big.tif")" = old ] || fail "a failed export changed the old file"
[ "$(strays)" = "$TMP/out/big.tif" ] || fail "a temporary stayed: $(strays)"
"$CLI" document export "$TMP/a.qbd" "$TMP/nowhere/x.tif" >/dev/null 2>&1
[ $? -eq 1 ] || fail "an export into a missing folder should exit 1"
if [ "$(id -u)" != 0 ]; then  # permissions do not stop root
    mkdir "$TMP/ro" && chmod a-w "$TMP/ro"
    "$CLI" document export "$TMP/a.qbd" "$TMP/ro/x.tif" >/dev/null 2>&1; rc=$?
    chmod u+w "$TMP/ro"
    [ $rc -eq 1 ] || fail "an export into a read-only folder should exit 1"
    [ -z "$(ls -A "$TMP/ro")" ] || fail "the read-only folder got a file"
fi
[ -z "$(copies)" ] || fail "a working copy stayed after a failure: $(copies)"

# Bad usage: exit 2 with a message.
bad() {
    "$CLI" "$@" >/dev/null 2>"$TMP/err"
    [ $? -eq 2 ] || fail "'$*' should exit 2"
    [ -s "$TMP/err" ] || fail "'$*' printed no message"
}
bad document export "$TMP/a.qbd"
bad document export "$TMP/a.qbd" "$TMP/x.tif" --depth 12
bad document export "$TMP/a.qbd" "$TMP/x.tif" --loud
bad document export "$TMP/a.qbd" "$TMP/x.jpg" --depth 16
bad document export "$TMP/missing.qbd" "$TMP/x.tif"
bad document export "$TMP/a.qbd" "$TMP"
echo "document export: ok"
