#!/bin/bash
# umbrix-cli document new / edit --save / set / info: a document made,
# changed and shown again; failed saves keep the old file; no command leaves
# a working copy in the caches folder.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CACHE_HOME="$TMP/cache"
copies() { find "$XDG_CACHE_HOME" -name '*_tmp.*' 2>/dev/null; }
no_copies() { [ -z "$(copies)" ] || fail "$1 left a working copy: $(copies)"; }
strays() { find "$TMP" -maxdepth 1 -name '.*.qbd-*'; }

"$CLI" render --chart "$TMP/photo.jpg" 2>/dev/null || fail "making the photo exited $?"

"$CLI" document new "$TMP/photo.jpg" "$TMP/a.qbd" >/dev/null || fail "document new exited $?"
no_copies "document new"
"$CLI" document edit "$TMP/a.qbd" --add --save "$TMP/a.qbd" >"$TMP/out" || fail "document edit --save exited $?"
grep -q "^open $TMP/a.qbd (960 x 640)" "$TMP/out" || fail "edit did not open the document: $(cat "$TMP/out")"
no_copies "document edit"
"$CLI" document set "$TMP/a.qbd" 1 --set QBExposureEffect_Exposure=30 --blend 4 --opacity 70 >/dev/null \
    || fail "document set exited $?"
no_copies "document set"

"$CLI" document info "$TMP/a.qbd" --layer 1 >"$TMP/info" || fail "document info exited $?"
no_copies "document info"
expect_line() { grep -qxF -- "$1" "$TMP/info" || fail "info lacks '$1':"$'\n'"$(cat "$TMP/info")"; }
expect_line "image: jpg, $(stat -c %s "$TMP/photo.jpg") bytes, 960 x 640"
expect_line "orientation: 1"
expect_line "crop: 0,0,960,640 angle 0"
expect_line "layers: 2"
grep -qP "^  0\tLayer 0\tenabled\toriginal\tblend 0 Normal\topacity 100\tmask " "$TMP/info" || fail "layer 0: $(cat "$TMP/info")"
grep -qP "^  1\tLayer 1\tenabled\tbelow\tblend 4 Multiply\topacity 70\tmask " "$TMP/info" || fail "layer 1: $(cat "$TMP/info")"
grep -qP "^  QBBasicTuneGroup\tQBExposureEffect_Exposure\t30\tdefault 0$" "$TMP/info" || fail "exposure not shown"
[ "$(grep -c "^  QB.*default" "$TMP/info")" = 2 ] || fail "only exposure and opacity are modified: $(cat "$TMP/info")"

# The layer's own settings, a mask (its MD5 is that of its bytes) and a copy
# saved elsewhere: the original stays.
head -c 614400 /dev/urandom >"$TMP/mask.raw"
{ printf 'P5\n960 640\n255\n'; cat "$TMP/mask.raw"; } >"$TMP/mask.pgm"
cp "$TMP/a.qbd" "$TMP/before.qbd"
"$CLI" document set "$TMP/a.qbd" 0 --name Base --disable --source below --mask "$TMP/mask.pgm" \
    --save "$TMP/b.qbd" >/dev/null || fail "document set --save exited $?"
cmp -s "$TMP/a.qbd" "$TMP/before.qbd" || fail "--save OUT changed the document"
"$CLI" document info "$TMP/b.qbd" >"$TMP/info" || fail "info of b exited $?"
md5=$(md5sum <"$TMP/mask.raw" | cut -d' ' -f1)
grep -qP "^  0\tBase\tdisabled\tbelow\tblend 0 Normal\topacity 100\tmask $md5$" "$TMP/info" || fail "layer 0 of b: $(cat "$TMP/info")"

# Saves that cannot be made: exit 1, the old document byte for byte, no temporary.
doc_bytes=$(stat -c %s "$TMP/a.qbd")
photo_bytes=$(stat -c %s "$TMP/photo.jpg")
limit=$(( (doc_bytes + photo_bytes) / 2 / 1024 ))  # the working copy fits, the document does not
( trap '' XFSZ; ulimit -f "$limit"; "$CLI" document set "$TMP/a.qbd" 1 --name X ) 2>"$TMP/err"
[ $? -eq 1 ] || fail "a save past the file size limit should exit 1"
grep -q "cannot save" "$TMP/err" || fail "no readable error: $(cat "$TMP/err")"
cmp -s "$TMP/a.qbd" "$TMP/before.qbd" || fail "a failed save changed the document"
[ -z "$(strays)" ] || fail "a temporary stayed: $(strays)"
"$CLI" document edit "$TMP/a.qbd" --add --save "$TMP/nowhere/x.qbd" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a save into a missing folder should exit 1"
if [ "$(id -u)" != 0 ]; then  # permissions do not stop root
    mkdir "$TMP/ro" && cp "$TMP/a.qbd" "$TMP/ro/a.qbd" && chmod a-w "$TMP/ro"
    "$CLI" document set "$TMP/ro/a.qbd" 1 --name X >/dev/null 2>&1; rc=$?
    chmod u+w "$TMP/ro"
    [ $rc -eq 1 ] || fail "a save into a read-only folder should exit 1"
    cmp -s "$TMP/ro/a.qbd" "$TMP/before.qbd" || fail "a refused save changed the document"
    [ "$(ls -A "$TMP/ro")" = a.qbd ] || fail "a temporary stayed: $(ls -A "$TMP/ro")"
fi

# Bad input: exit 2, nothing left behind.
head -c 1000 "$TMP/a.qbd" >"$TMP/cut.qbd"
"$CLI" document info "$TMP/cut.qbd" >/dev/null 2>"$TMP/err"; [ $? -eq 2 ] || fail "a damaged document should exit 2"
grep -q damaged "$TMP/err" || fail "no 'damaged' in: $(cat "$TMP/err")"
"$CLI" document set "$TMP/a.qbd" 5 --name X >/dev/null 2>&1; [ $? -eq 2 ] || fail "layer 5 should exit 2"
"$CLI" document set "$TMP/a.qbd" 1 --set Nothing=1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "an unknown parameter should exit 2"
"$CLI" document set "$TMP/a.qbd" 1 --source left >/dev/null 2>&1; [ $? -eq 2 ] || fail "--source left should exit 2"
# Options shared with render report under the running command's name.
err=$("$CLI" document set "$TMP/a.qbd" 1 --blend nonsense 2>&1 >/dev/null)
[[ "$err" == "umbrix-cli: document set: --blend"* ]] || fail "a bad --blend said '$err'"
"$CLI" document info "$TMP/photo.jpg" >/dev/null 2>&1; [ $? -eq 2 ] || fail "info of a photo should exit 2"
"$CLI" document new "$TMP/a.qbd" "$TMP/c.qbd" >/dev/null 2>&1; [ $? -eq 2 ] || fail "new from a document should exit 2"
cmp -s "$TMP/a.qbd" "$TMP/before.qbd" || fail "refused commands changed the document"
no_copies "the failed commands"
echo "ok"
