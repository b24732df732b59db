#!/bin/bash
# umbrix-cli render --preview: the layer's incremental render while a slider
# is dragged restarts at the dragged group and ends where a render from
# nothing ends; stored layers (and older stored chains) load.
set -u
CLI="$1"
HERE=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

SETTINGS=(
    --set QBExposureEffect_Exposure=10 --set QBStructureEffect_Clarity=30 --set QBChannelsEffect_Red=40
    --set QBGlowEffect_Amount=20 --set QBVignetteEffect_Amount=-30 --set QBGrainEffect_Amount=10
)
python3 - "$TMP" <<'PY' || fail "could not make the input picture"
import struct, sys, zlib
out = sys.argv[1]
w, h = 1800, 1200
rows = []
for y in range(h):
    row = bytearray([0])
    for x in range(w):
        row += bytes(((x * 255) // w, (y * 255) // h, ((x + y) * 97) % 256))
    rows.append(bytes(row))
raw = zlib.compress(b"".join(rows), 6)
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")
open(f"{out}/photo.png", "wb").write(png)
PY

"$CLI" render "$TMP/photo.png" "${SETTINGS[@]}" --preview 1600x1067 --drag QBGrainEffect_Amount=0:60:6 \
    "$TMP/preview.png" >"$TMP/out" 2>"$TMP/err" || { cat "$TMP/out" "$TMP/err" >&2; fail "preview exited $?"; }
cat "$TMP/out"
grep -q "^preview 1600 x 10[0-9][0-9], thumbnail 500 x 33[0-9]" "$TMP/out" || fail "preview and thumbnail sizes"
[ "$(grep -c '^step ' "$TMP/out")" = 6 ] || fail "expected six drag steps"
# The first render runs every group that has work.
grep "^first" "$TMP/out" | grep -q "QBBasicTuneGroup.*QBGrainGroup.*QBFinalGroup" || fail "first render"
# After the first step only the grain group and what follows it run again.
for s in 2 3 4 5 6; do
    line=$(grep "^step $s " "$TMP/out")
    groups=$(printf '%s' "$line" | cut -f4)
    for g in $groups; do
        case "$g" in
            QBGrainGroup | QBPhotoFramesGroup | QBFinalGroup) ;;
            *) fail "step $s reran $g: $line" ;;
        esac
    done
    printf '%s' "$groups" | grep -q QBGrainGroup || fail "step $s did not run the grain group: $line"
done
grep -q "^cold render: identical" "$TMP/out" || fail "the incremental preview differs from a cold render"
[ -s "$TMP/preview.png" ] || fail "no preview written"

# A drag of the opacity re-composites only.
"$CLI" render "$TMP/photo.png" "${SETTINGS[@]}" --preview 800x600 --drag QBFinalEffect_amount=90:40:3 \
    "$TMP/o.png" >"$TMP/out" 2>"$TMP/err" || { cat "$TMP/err" >&2; fail "opacity drag exited $?"; }
for s in 2 3; do
    [ "$(grep "^step $s " "$TMP/out" | cut -f4)" = QBFinalGroup ] || fail "opacity step $s reran more than compositing"
done
grep -q "^cold render: identical" "$TMP/out" || fail "opacity drag differs from a cold render"

# Bad values.
"$CLI" render --chart --preview 10 "$TMP/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "--preview 10 should exit 2"
"$CLI" render --chart --preview 800x600 --drag QBGrainEffect_Amount=0:10 "$TMP/x.png" 2>/dev/null
[ $? -eq 2 ] || fail "--drag without steps should exit 2"
"$CLI" render --chart --preview 800x600 --drag NoSuchSlider=0:10:2 "$TMP/x.png" 2>/dev/null
[ $? -eq 2 ] || fail "--drag of an unknown slider should exit 2"

# A stored layer keeps a mask; an older chain file (a plain dictionary) still loads.
python3 - "$TMP" <<'PY' || fail "could not make the mask"
import struct, sys, zlib
out = sys.argv[1]
w, h = 960, 640
rows = b"".join(b"\x00" + bytes((x * 255) // w for x in range(w)) for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(f"{out}/mask.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
"$CLI" render --chart --mask "$TMP/mask.png" --blend 4 --set QBGlowEffect_Amount=30 --save-layer "$TMP/masked.qbl" \
    "$TMP/masked.png" 2>/dev/null || fail "masked render exited $?"
"$CLI" render --chart --load-layer "$TMP/masked.qbl" "$TMP/masked2.png" 2>/dev/null || fail "masked load exited $?"
cmp -s "$TMP/masked.png" "$TMP/masked2.png" || fail "a stored layer with its mask renders differently"
python3 - "$TMP/masked.qbl" "$TMP/old.qbl" <<'PY' || fail "could not write an older chain file"
import plistlib, sys
a = plistlib.load(open(sys.argv[1], "rb"))
objects = a["$objects"]
layer = objects[a["$top"]["root"].data]
# The older form: a dictionary holding the chain's two keys.
keys = ["_blendMode", "_groups"]
objects.append("_blendMode"); kb = len(objects) - 1
objects.append("_groups"); kg = len(objects) - 1
objects.append({"$classname": "NSDictionary", "$classes": ["NSDictionary", "NSObject"]}); cls = len(objects) - 1
objects.append({"NS.keys": [plistlib.UID(kb), plistlib.UID(kg)],
                "NS.objects": [layer["_blendMode"], layer["_groups"]], "$class": plistlib.UID(cls)})
a["$top"]["root"] = plistlib.UID(len(objects) - 1)
plistlib.dump(a, open(sys.argv[2], "wb"), fmt=plistlib.FMT_BINARY, sort_keys=False)
PY
"$CLI" render --chart --load-layer "$TMP/old.qbl" --mask "$TMP/mask.png" "$TMP/old.png" 2>/dev/null || fail "older chain exited $?"
cmp -s "$TMP/masked.png" "$TMP/old.png" || fail "an older chain file renders differently"
echo "ok"
