#!/bin/bash
# umbrix-cli preset create / dump: deterministic preset files that the
# platform's property-list readers accept.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$TMP/config"
cd "$TMP" || exit 1

create() {
  "$CLI" preset create --set QBExposureEffect_Exposure=20 --curve "0,0;0.3,0.2;0.7,0.85;1,1@0.5" "Soft Look.qbp"
}
id1=$(create) || fail "create exited $?"
cp "Soft Look.qbp" first.qbp
id2=$(create) || fail "second create exited $?"
[ "$id1" = "$id2" ] || fail "identifiers differ: $id1 $id2"
[[ "$id1" =~ ^[0-9a-f]{32}$ ]] || fail "not an identifier: $id1"
cmp -s first.qbp "Soft Look.qbp" || fail "the two files differ"
[ "$(md5sum < "Soft Look.qbp" | cut -c1-32)" = "$id1" ] || fail "the identifier is not the file's MD5"

dump=$("$CLI" preset dump "Soft Look.qbp") || fail "dump exited $?"
echo "$dump" | grep -q "^name: Soft Look$" || fail "dump name: $dump"
echo "$dump" | grep -q "^presetID: $id1$" || fail "dump identifier"
echo "$dump" | grep -q "^favourite: NO$" || fail "dump favourite"
echo "$dump" | grep -q "^  QBBasicTuneGroup$" || fail "dump group"
echo "$dump" | grep -q '"QBExposureEffect_Exposure" QBParameter .* value 20 ' || fail "dump exposure: $dump"
echo "$dump" | grep -q 'QBToneCurve (0, 0) (0.3, 0.2) (0.7, 0.85) (1, 1) power 0.5' || fail "dump curve: $dump"
[ "$(echo "$dump" | grep -c '^  QB')" = 2 ] || fail "only the changed groups belong in the preset: $dump"

python3 - "Soft Look.qbp" <<'PY' || fail "plistlib does not read the preset as a keyed archive"
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
assert d['$archiver'] == 'NSKeyedArchiver' and d['$version'] == 100000
objs = d['$objects']
root = objs[d['$top']['root'].data]
keys = [objs[k.data] for k in root['NS.keys']]
assert keys == ['QBPresetParametersKey'], keys
PY

# A preset of nothing changed holds no group.
"$CLI" preset create plain.qbp > /dev/null || fail "plain create exited $?"
[ "$("$CLI" preset dump plain.qbp | grep -c '^  QB')" = 0 ] || fail "an unchanged chain should store nothing"

# Bad usage and unreadable input.
"$CLI" preset create --set QBNoSuchEffect_x=1 x.qbp >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown identifier should exit 2"
"$CLI" preset create --set QBExposureEffect_Exposure=500 x.qbp >/dev/null 2>&1; [ $? -eq 2 ] || fail "out of range should exit 2"
"$CLI" preset create ".hidden.qbp" >/dev/null 2>&1; [ $? -eq 2 ] || fail "a leading dot should exit 2"
printf 'not a preset' > junk.qbp
"$CLI" preset dump junk.qbp >/dev/null 2>&1; [ $? -eq 2 ] || fail "junk should exit 2"
"$CLI" preset dump missing.qbp >/dev/null 2>&1; [ $? -eq 2 ] || fail "a missing file should exit 2"
"$CLI" preset create no/dir/x.qbp >/dev/null 2>&1; [ $? -eq 1 ] || fail "unwritable output should exit 1"
echo "preset: ok"
