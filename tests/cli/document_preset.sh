#!/bin/bash
# umbrix-cli document preset / reset / info --preset-form: a preset file
# applied to one layer of a document (its amount as the layer's opacity), the
# layer reset to its defaults, and what a user preset made from a layer would
# store. Refused input leaves the document as it was.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CACHE_HOME="$TMP/cache"
export XDG_CONFIG_HOME="$TMP/config"
cd "$TMP" || exit 1
copies() { find "$XDG_CACHE_HOME" -name '*_tmp.*' 2>/dev/null; }

"$CLI" render --chart photo.jpg 2>/dev/null || fail "making the photo exited $?"
"$CLI" document new photo.jpg a.qbd >/dev/null || fail "document new exited $?"
"$CLI" document edit a.qbd --add --save a.qbd >/dev/null || fail "document edit --save exited $?"
# Layer 1 has grain, which the preset does not hold, and its glow group off.
"$CLI" document set a.qbd 1 --set QBGrainEffect_Amount=40 --off QBGlowGroup >/dev/null || fail "document set exited $?"
"$CLI" preset create --set QBExposureEffect_Exposure=30 soft.qbp >/dev/null || fail "preset create exited $?"

# Refused input: exit 2, the document byte for byte as it was.
cp a.qbd before.qbd
head -c 300 /dev/urandom >junk.qbp
for args in "a.qbd 2 soft.qbp" "a.qbd x soft.qbp" "a.qbd 1 missing.qbp" "a.qbd 1 junk.qbp" "a.qbd 1 ." \
            "a.qbd 1 soft.qbp --amount 101" "a.qbd 1 soft.qbp --amount nan" "a.qbd 1" "photo.jpg 1 soft.qbp"; do
    # shellcheck disable=SC2086
    "$CLI" document preset $args >/dev/null 2>err
    [ $? -eq 2 ] || fail "document preset $args should exit 2"
    [ -s err ] || fail "document preset $args gave no message"
    cmp -s a.qbd before.qbd || fail "document preset $args changed the document"
done
"$CLI" document reset a.qbd 5 >/dev/null 2>&1
[ $? -eq 2 ] || fail "document reset of a missing layer should exit 2"
cmp -s a.qbd before.qbd || fail "document reset of a missing layer changed the document"

"$CLI" document preset a.qbd 1 soft.qbp --amount 60 >out || fail "document preset exited $?"
grep -qP "^preset soft\t[0-9a-f]{32}$" out || fail "preset line: $(cat out)"
grep -qP "^  1\tLayer 1\tenabled\tbelow\tblend 0 Normal\topacity 60\tmask " out || fail "layer line: $(cat out)"

"$CLI" document info a.qbd --layer 1 --preset-form 1 >info || fail "document info exited $?"
expect_line() { grep -qxP -- "$1" info || fail "info lacks '$1':"$'\n'"$(cat info)"; }
expect_line "  1\tLayer 1\tenabled\tbelow\tblend 0 Normal\topacity 60\tmask .*"
expect_line "  QBBasicTuneGroup\tQBExposureEffect_Exposure\t30\tdefault 0"
# Grain reset (the preset does not hold it), the glow group on again.
[ "$(grep -c "default" info)" = 2 ] || fail "only exposure and opacity are modified: $(cat info)"
grep -q "off$" info && fail "every group is on after a preset: $(cat info)"
# The preset form: exactly the exposure (opacity never goes into a preset).
expect_line "layer 1 preset form:"
expect_line "  QBBasicTuneGroup\tQBExposureEffect_Exposure\t30"
[ "$(sed -n '/^layer 1 preset form:/,$p' info | grep -c '^  ')" = 1 ] || fail "preset form: $(cat info)"

# Without --amount the preset's own amount (100) is the opacity; --save leaves DOC alone.
cp a.qbd applied.qbd
"$CLI" document preset a.qbd 0 soft.qbp --save b.qbd >/dev/null || fail "document preset --save exited $?"
cmp -s a.qbd applied.qbd || fail "--save OUT changed the document"
"$CLI" document info b.qbd --layer 0 >info || fail "info of b exited $?"
expect_line "  0\tLayer 0\tenabled\toriginal\tblend 0 Normal\topacity 100\tmask .*"
expect_line "  QBBasicTuneGroup\tQBExposureEffect_Exposure\t30\tdefault 0"

# Reset: every parameter of the layer back to its default, opacity included.
"$CLI" document reset a.qbd 1 >out || fail "document reset exited $?"
grep -qP "^  1\tLayer 1\tenabled\tbelow\tblend 0 Normal\topacity 100\tmask " out || fail "reset layer line: $(cat out)"
"$CLI" document info a.qbd --layer 1 --preset-form 1 >info || fail "info after reset exited $?"
[ "$(grep -c "default" info)" = 0 ] || fail "nothing is modified after a reset: $(cat info)"
[ "$(sed -n '/^layer 1 preset form:/,$p' info | grep -c '^  ')" = 0 ] || fail "empty preset form: $(cat info)"
"$CLI" document info a.qbd --preset-form 4 >/dev/null 2>&1
[ $? -eq 2 ] || fail "--preset-form of a missing layer should exit 2"

[ -z "$(copies)" ] || fail "a working copy stayed: $(copies)"
echo "document preset: ok"
