#!/bin/bash
# umbrix-cli preset list / create --user / remove / catalogue: the preset
# manager over a private resources folder, data home and settings.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" UMBRIX_RESOURCES_DIR="$TMP/res"
USER_DIR="$XDG_DATA_HOME/Quillbeck Software/Umbrix/Presets/User Presets"
cd "$TMP" || exit 1

mkdir -p res/Presets/HDR res/Presets/Basic
"$CLI" preset create --set QBExposureEffect_Exposure=20 "res/Presets/HDR/Bright.qbp" > /dev/null || fail "built-in HDR"
"$CLI" preset create --set QBExposureEffect_Exposure=-20 "res/Presets/Basic/Dark.qbp" > /dev/null || fail "built-in Basic"

list=$("$CLI" preset list) || fail "list exited $?"
expected="0: Basic (1)
1: HDR (1)
2: Favorites (0)
3: User Presets (0)
4: [all presets] (2)"
[ "$list" = "$expected" ] || fail "list: $list"
[ -d "$USER_DIR" ] || fail "the user's group was not made"

first=$("$CLI" preset create --user "Soft Look" --set QBContrastEffect_contrast=30) || fail "create exited $?"
second=$("$CLI" preset create --user "Soft Look" --set QBContrastEffect_contrast=30) || fail "second create exited $?"
echo "$first" | grep -qx "name: Soft Look" || fail "first: $first"
echo "$second" | grep -qx "name: Soft Look 2" || fail "second: $second"
id=$(echo "$second" | sed -n 's/^presetID: //p')
[ "$(md5sum < "$USER_DIR/Soft Look 2.qbp" | cut -c1-32)" = "$id" ] || fail "the identifier is not the file's MD5"
"$CLI" preset dump "$USER_DIR/Soft Look.qbp" | grep -q '"QBContrastEffect_contrast" QBParameter .* value 30 ' \
  || fail "the contrast is not in the preset"

group=$("$CLI" preset list --group 3) || fail "list --group exited $?"
# A group read from its folder lists its files in byte order of their names.
[ "$(echo "$group" | cut -f1)" = "Soft Look 2
Soft Look" ] || fail "user group: $group"
[ "$("$CLI" preset list --group 4 | cut -f1 | tr '\n' ,)" = "Soft Look 2,Soft Look,Dark,Bright," ] \
  || fail "all presets, the user's first: $("$CLI" preset list --group 4)"

"$CLI" preset remove "Soft Look" || fail "remove exited $?"
[ ! -e "$USER_DIR/Soft Look.qbp" ] || fail "the file is still there"
[ "$("$CLI" preset list --group 3 | cut -f1)" = "Soft Look 2" ] || fail "after remove"
"$CLI" preset remove "Soft Look" 2>/dev/null; [ $? -eq 2 ] || fail "removing a missing preset should exit 2"
"$CLI" preset remove "Bright" 2>/dev/null; [ $? -eq 2 ] || fail "a built-in preset is not the user's"
[ -e res/Presets/HDR/Bright.qbp ] || fail "a built-in file went"

"$CLI" preset catalogue out.plist || fail "catalogue exited $?"
head -c 200 out.plist | grep -q '<plist version="1.0">' || fail "not an XML property list 1.0"
python3 - out.plist "$id" <<'PY' || fail "plistlib does not read the catalogue"
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
assert [d[0], d[2], d[4]] == ['Basic', 'HDR', 'User Presets'], d
assert [p['name'] for p in d[1]] == ['Dark'] and [p['name'] for p in d[3]] == ['Bright'], d
assert d[5] == [{'name': 'Soft Look 2', 'id': sys.argv[2]}], d
PY

# Failures.
"$CLI" preset catalogue no/dir/out.plist 2>/dev/null; [ $? -eq 1 ] || fail "an unwritable catalogue should exit 1"
[ ! -e no ] || fail "nothing should be made"
"$CLI" preset create --user ".hidden" 2>/dev/null; [ $? -eq 2 ] || fail "a leading dot should exit 2"
"$CLI" preset create --user "x" out.qbp 2>/dev/null; [ $? -eq 2 ] || fail "--user with a file should exit 2"
"$CLI" preset list --group 9 2>/dev/null; [ $? -eq 2 ] || fail "a group beyond the list should exit 2"
rm -rf "$USER_DIR" && : > "$USER_DIR"
err=$("$CLI" preset create --user "Soft Look" 2>&1 >/dev/null); [ $? -eq 1 ] || fail "no user group should exit 1"
echo "$err" | grep -q "Could not create default preset group: Could not create directory." || fail "log: $err"
echo "$err" | grep -q "preset create: Could not create directory." || fail "message: $err"
echo "preset_manager: ok"
