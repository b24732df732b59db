#!/bin/bash
# umbrix-cli document paste / document luminosity: one layer's settings and
# mask pasted into another, and a layer's mask filled from the luminosity of
# the uncropped render of the layers up to it (checked with Python against
# the luma of that render). Refused input leaves the document as it was.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CACHE_HOME="$TMP/cache"
export XDG_CONFIG_HOME="$TMP/config"
cd "$TMP" || exit 1

# Three layers and a crop: layer 1 brightens, with grain, an opacity and a
# mask of its own; layer 2 darkens.
"$CLI" render --chart chart.jpg 2>/dev/null || fail "making the chart exited $?"
oiiotool chart.jpg --resize 240x160 -o photo.jpg || fail "making the photo failed"
"$CLI" document new photo.jpg a.qbd >/dev/null 2>&1 || fail "document new exited $?"
"$CLI" document edit a.qbd --add --add --crop 20,16,150,100 --save a.qbd >/dev/null 2>&1 || fail "document edit exited $?"
"$CLI" mask luminosity photo.jpg --invert m1.png >/dev/null 2>&1 || fail "mask luminosity exited $?"
"$CLI" document set a.qbd 1 --set QBExposureEffect_Exposure=30 --set QBGrainEffect_Amount=20 --opacity 70 \
    --mask m1.png >/dev/null 2>&1 || fail "document set 1 exited $?"
"$CLI" document set a.qbd 2 --set QBExposureEffect_Exposure=-60 --set QBGlowEffect_Amount=25 >/dev/null 2>&1 \
    || fail "document set 2 exited $?"
cp a.qbd lum.qbd

# Refused input: exit 2, the document byte for byte as it was.
cp a.qbd before.qbd
for args in "a.qbd --from 1 --to 3 --settings" "a.qbd --from 5 --to 2 --mask" "a.qbd --from 1 --to 2" \
            "a.qbd --from 1 --to 2 --settings --mask" "photo.jpg --from 0 --to 0 --mask"; do
    # shellcheck disable=SC2086
    "$CLI" document paste $args >/dev/null 2>err
    [ $? -eq 2 ] || fail "document paste $args should exit 2"
    [ -s err ] || fail "document paste $args gave no message"
    cmp -s a.qbd before.qbd || fail "document paste $args changed the document"
done
for args in "a.qbd 3 --out m.png" "a.qbd" "photo.jpg 0"; do
    # shellcheck disable=SC2086
    "$CLI" document luminosity $args >/dev/null 2>err
    [ $? -eq 2 ] || fail "document luminosity $args should exit 2"
    [ -s err ] || fail "document luminosity $args gave no message"
    cmp -s a.qbd before.qbd || fail "document luminosity $args changed the document"
done
[ -e m.png ] && fail "a refused luminosity wrote its picture"

# Settings: layer 2 then shows exactly layer 1's modified values (the opacity included).
modified() { "$CLI" document info a.qbd --layer "$1" 2>/dev/null | sed -n "/^layer $1 modified:/,\$p" | tail -n +2; }
modified 1 >one
[ "$(grep -c default one)" = 3 ] || fail "layer 1 should have three modified values: $(cat one)"
"$CLI" document paste a.qbd --from 1 --to 2 --settings >out 2>/dev/null || fail "paste --settings exited $?"
grep -qP "^  2\tLayer 2\tenabled\tbelow\tblend 0 Normal\topacity 70\tmask " out || fail "layer line: $(cat out)"
modified 2 >two
cmp -s one two || fail "layer 2's values differ from layer 1's:"$'\n'"$(cat one)"$'\n---\n'"$(cat two)"

# Mask: layer 2 gets layer 1's mask (same MD5), layer 0 keeps its own.
md5of() { "$CLI" document info a.qbd 2>/dev/null | grep -P "^  $1\t" | grep -oP 'mask \K\S+'; }
[ "$(md5of 1)" != "$(md5of 2)" ] || fail "the masks already agree before the paste"
"$CLI" document paste a.qbd --from 1 --to 2 --mask >/dev/null 2>&1 || fail "paste --mask exited $?"
[ "$(md5of 1)" = "$(md5of 2)" ] || fail "layer 2's mask is not layer 1's"
[ "$(md5of 0)" != "$(md5of 1)" ] || fail "layer 0's mask changed"

# Luminosity of layer 1: the layers 0-1 rendered uncropped, layer 2 ignored.
cp lum.qbd r01.qbd
"$CLI" document set r01.qbd 2 --disable >/dev/null 2>&1 || fail "disabling layer 2 exited $?"
"$CLI" document render r01.qbd r01.png --uncropped >/dev/null 2>&1 || fail "render of layers 0-1 exited $?"
"$CLI" document render lum.qbd all.png --uncropped >/dev/null 2>&1 || fail "render of every layer exited $?"
"$CLI" document luminosity lum.qbd 1 --out m.png >out 2>err || fail "document luminosity exited $?: $(cat err)"
grep -q "^umbrix-cli: document luminosity: Processing\.*\.\.\. done$" err || fail "no progress sheet: $(cat err)"
grep -qP "^  1\tLayer 1\tenabled\tbelow\tblend 0 Normal\topacity 70\tmask " out || fail "layer line: $(cat out)"
"$CLI" document info lum.qbd >info 2>/dev/null || fail "info of lum.qbd exited $?"
grep -qP "^  2\tLayer 2\tenabled\t" info || fail "layer 2 is not enabled again: $(cat info)"
oiiotool r01.png -o r01.ppm && oiiotool all.png -o all.ppm && oiiotool m.png -o m.pgm || fail "oiiotool failed"
python3 - r01.ppm all.ppm m.pgm <<'PY' || fail "the mask is not the luma of layers 0-1"
import sys

def pnm(path):
    data = open(path, 'rb').read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b'#':
            while data[i:i + 1] != b'\n':
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    return int(fields[1]), int(fields[2]), data[i + 1:]

w, h, below = pnm(sys.argv[1])
_, _, whole = pnm(sys.argv[2])
mw, mh, mask = pnm(sys.argv[3])
assert (mw, mh) == (w, h) == (240, 160), (w, h, mw, mh)
luma = lambda px, k: 0.299 * px[3 * k] + 0.587 * px[3 * k + 1] + 0.114 * px[3 * k + 2]
worst = max(abs(mask[k] - luma(below, k)) for k in range(w * h))
assert worst <= 1.5, 'largest difference %.2f' % worst
# Layer 2 darkens: the luma of the whole stack is far from the mask.
assert sum(abs(mask[k] - luma(whole, k)) > 8 for k in range(w * h)) > w * h // 4
PY
cmp -s lum.qbd before.qbd && fail "the luminosity mask was not saved"

# A layer on the original source measures the document image itself.
"$CLI" document luminosity lum.qbd 0 --out m0.png >/dev/null 2>err || fail "luminosity of layer 0 exited $?"
grep -q Processing err && fail "layer 0 should show no progress sheet"
"$CLI" mask luminosity photo.jpg m0ref.png >/dev/null 2>&1 || fail "mask luminosity of the photo exited $?"
idiff -fail 0 -warn 0 m0.png m0ref.png >/dev/null || fail "layer 0's mask is not the photo's luminosity"

echo "document paste: ok"
