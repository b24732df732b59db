#!/bin/bash
# umbrix-cli document edit: the layer list after each edit of a document's
# stack, with the notifications posted and QBChangedIndexKey.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$CLI" render --chart "$TMP/photo.jpg" 2>/dev/null || fail "making the photo exited $?"
"$CLI" document edit "$TMP/photo.jpg" --add --add --copy 0 --move 3:-1 --remove 2 --undo \
    >"$TMP/out" 2>"$TMP/err" || { cat "$TMP/err" >&2; fail "document edit exited $?"; }

# Each step: its header, then the posted index (if any), then the layers as
# "index name source" lines.
expect() {
    local step="$1" index="$2" layers="$3"
    local block
    block=$(awk -v s="$step" 'on && /^[^ ]/ {exit} $0 == s {on = 1; next} on {print}' "$TMP/out")
    [ -n "$block" ] || fail "no output for '$step'"
    if [ -n "$index" ]; then
        printf '%s\n' "$block" | grep -q "posted QBLayerControllerLayerCountDidChangeNotification QBChangedIndexKey=$index\$" ||
            fail "$step: expected QBChangedIndexKey=$index, got: $block"
    else
        printf '%s\n' "$block" | grep -q "LayerCountDidChange" && fail "$step: posted a count change"
    fi
    local got
    got=$(printf '%s\n' "$block" | awk -F'\t' '/^  [0-9]/ {sub(/^  /, "", $1); printf "%s:%s:%s;", $1, $2, $4}')
    [ "$got" = "$layers" ] || fail "$step: layers '$got', expected '$layers'"
}
expect "open $TMP/photo.jpg (960 x 640)" "" "0:Layer 0:original;"
expect "--add" 1 "0:Layer 0:original;1:Layer 1:below;"  # the first of the two
# The second --add is the second block with that header.
second=$(awk '/^--add$/ {n++; next} n == 2 && /^[^ ]/ {exit} n == 2 {print}' "$TMP/out")
printf '%s\n' "$second" | grep -q "QBChangedIndexKey=2$" || fail "second --add: expected index 2"
printf '%s\n' "$second" | grep -q "^  2	Layer 2	enabled	below" || fail "second --add: no Layer 2"
expect "--copy 0" 1 "0:Layer 0:original;1:Layer 0 copy:below;2:Layer 1:below;3:Layer 2:below;"
expect "--move 3:-1" "" "0:Layer 2:below;1:Layer 0:original;2:Layer 0 copy:below;3:Layer 1:below;"
expect "--remove 2" 1 "0:Layer 2:below;1:Layer 0:original;2:Layer 1:below;"
expect "--undo" 2 "0:Layer 2:below;1:Layer 0:original;2:Layer 0 copy:below;3:Layer 1:below;"
grep -q "Layer 0 copy	enabled	below	default" "$TMP/out" || fail "the copy should render with the default camera data"

# Crop and orientation: a new value posts, the same value does not.
"$CLI" document edit "$TMP/photo.jpg" --orientation 6 --orientation 6 --crop 10,10,300,200 \
    >"$TMP/out" 2>"$TMP/err" || { cat "$TMP/err" >&2; fail "orientation and crop exited $?"; }
[ "$(grep -c DidChangeOrientationNotification "$TMP/out")" = 1 ] || fail "orientation should post once"
grep -q "ApplyingCropDescriptionDidFinish" "$TMP/out" || fail "the crop did not finish"

# Bad edits.
"$CLI" document edit "$TMP/photo.jpg" --remove 5 >/dev/null 2>&1; [ $? -eq 2 ] || fail "--remove 5 should exit 2"
"$CLI" document edit "$TMP/photo.jpg" --move 0 >/dev/null 2>&1; [ $? -eq 2 ] || fail "--move 0 should exit 2"
"$CLI" document edit "$TMP/photo.jpg" --undo >/dev/null 2>&1; [ $? -eq 1 ] || fail "--undo with nothing should exit 1"
"$CLI" document edit "$TMP/none.jpg" >/dev/null 2>&1; [ $? -eq 2 ] || fail "a missing photo should exit 2"
echo "ok"
