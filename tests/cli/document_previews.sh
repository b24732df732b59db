#!/bin/bash
# umbrix-cli document previews: one picture a preset at the asked size, the
# crop and face point printed; refused input and a document with no layer to
# preview write nothing.
set -u
CLI="$1"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CACHE_HOME="$TMP/cache"
export XDG_CONFIG_HOME="$TMP/config"
cd "$TMP" || exit 1

"$CLI" render --chart photo.jpg 2>/dev/null || fail "making the photo exited $?"
"$CLI" document new photo.jpg a.qbd >/dev/null || fail "document new exited $?"
"$CLI" preset create --set QBExposureEffect_Exposure=40 soft.qbp >/dev/null || fail "preset create soft exited $?"
"$CLI" preset create --curve "0,0;0.3,0.05;0.7,0.95;1,1" hard.qbp >/dev/null || fail "preset create hard exited $?"

"$CLI" document previews a.qbd out --size 200x200 soft.qbp hard.qbp >log || fail "document previews exited $?: $(cat log)"
grep -qxE "crop [0-9]+,[0-9]+,[0-9]+,[0-9]+" log || fail "no crop line: $(cat log)"
grep -qx "face point none" log || fail "no face point line: $(cat log)"
for name in soft hard; do
    [ -f "out/$name.png" ] || fail "out/$name.png was not written"
    "$CLI" image info "out/$name.png" >info || fail "image info $name exited $?"
    grep -q "200 x 200" info || fail "out/$name.png is not 200 x 200: $(cat info)"
done
cmp -s out/soft.png out/hard.png && fail "the two presets gave the same picture"
[ "$(ls out | wc -l)" = 2 ] || fail "out holds more than the two pictures: $(ls out)"

# A wide preview of a lower layer: the crop is the full width.
"$CLI" document edit a.qbd --add --save b.qbd >/dev/null || fail "document edit --add exited $?"
"$CLI" document previews b.qbd wide --size 300x100 --active 0 soft.qbp >log || fail "wide previews exited $?"
"$CLI" image info wide/soft.png | grep -q "300 x 100" || fail "wide/soft.png is not 300 x 100"

# Bad usage and unreadable presets: exit 2, nothing written.
head -c 300 /dev/urandom >junk.qbp
cp soft.qbp twin.qbp && mkdir -p other && cp soft.qbp other/soft.qbp
for args in "a.qbd bad soft.qbp" "a.qbd bad --size 0x10 soft.qbp" "a.qbd bad --size 200x200" \
            "a.qbd bad --size 200x200 missing.qbp" "a.qbd bad --size 200x200 junk.qbp" \
            "a.qbd bad --size 200x200 soft.qbp other/soft.qbp" "a.qbd bad --size 200x200 --active 5 soft.qbp" \
            "a.qbd bad --size 200x200 --frame soft.qbp" "a.qbd photo.jpg --size 200x200 soft.qbp"; do
    # shellcheck disable=SC2086
    "$CLI" document previews $args >/dev/null 2>err
    [ $? -eq 2 ] || fail "document previews $args should exit 2"
    [ -s err ] || fail "document previews $args gave no message"
    [ -e bad ] && fail "document previews $args wrote bad/"
done

# Every layer disabled: no picture, a reason, exit 1.
"$CLI" document set a.qbd 0 --disable >/dev/null || fail "document set --disable exited $?"
"$CLI" document info a.qbd | grep -q "disabled" || fail "layer 0 is not disabled: $("$CLI" document info a.qbd)"
"$CLI" document previews a.qbd none --size 200x200 soft.qbp hard.qbp >/dev/null 2>err
[ $? -eq 1 ] || fail "previews of a document with every layer disabled should exit 1"
grep -q "disabled" err || fail "no reason given: $(cat err)"
[ -e none ] && fail "previews of a document with every layer disabled wrote a folder"
exit 0
