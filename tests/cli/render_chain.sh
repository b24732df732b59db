#!/bin/bash
# umbrix-cli render over the whole chain: the parameter table, stage pictures,
# timings, stored layers (save, load, refuse) and thread-count independence.
set -u
CLI="$1"
HERE=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The identifiers are what documents and presets store: any change shows here.
"$CLI" render --list-params >"$TMP/params.tsv" 2>/dev/null || fail "--list-params exited $?"
diff -u "$HERE/../data/render-list-params.tsv" "$TMP/params.tsv" >&2 || fail "--list-params differs from the golden table"

# Every group moved away from its defaults.
EVERYTHING=(
    --set QBWhiteBalanceEffect_Temperature=30 --set QBWhiteBalanceEffect_Tint=-15
    --set QBExposureEffect_Exposure=10 --set QBDynBrightnessEffect_DynBrightness=25
    --set QBContrastEffect_contrast=20 --set QBSoftContrastEffect_SoftContrast=30
    --set QBHighlightsEffect_highlights=-30 --set QBMidtonesEffect_midtones=10 --set QBShadowsEffect_shadows=35
    --set QBWhitesBlacksEffect_Whites=10 --set QBWhitesBlacksEffect_Blacks=-10
    --set QBStructureEffect_Clarity=40 --set QBStructureEffect_LStructureAmountGlobal=30
    --set QBChannelsEffect_Red=40 --set QBChannelsEffect_Blue=-30
    --curve "0,0;0.3,0.22;0.7,0.8;1,1@0.5"
    --set QBSplitToningEffect_HighlightsHue=35 --set QBSplitToningEffect_HighlightsSaturation=60
    --set QBSplitToningEffect_ShadowsHue=220 --set QBSplitToningEffect_ShadowsSaturation=50
    --set QBGlowEffect_Amount=40 --set QBZoomBlurEffect_Amount=60
    --texture "Film 1" --set QBDirtAndScratchesEffect_Amount=50
    --set QBVignetteEffect_Amount=-40 --set QBGrainEffect_Amount=30
    --frame 3 --set QBPhotoFramesEffect_FrameSize=30
    --blend 4 --opacity 80
)
"$CLI" render --chart "${EVERYTHING[@]}" --depth 16 --timings --dump-stages "$TMP/stages" --save-layer "$TMP/layer.qbl" \
    "$TMP/all.png" >"$TMP/stdout" 2>"$TMP/stderr" || { cat "$TMP/stderr" >&2; fail "everything render exited"; }
[ -s "$TMP/stdout" ] && fail "render wrote to standard output"
[ -f "$TMP/stages/00-input.png" ] || fail "no input stage"
n=0
while IFS= read -r group; do
    n=$((n + 1))
    stage=$(printf '%s/stages/%02d-%s.png' "$TMP" "$n" "$group")
    [ -s "$stage" ] || fail "group $group did not run (no $stage)"
    grep -q "^  $group  *[0-9][0-9.]*\$" "$TMP/stderr" || fail "no timing for $group"
done <<'GROUPS'
QBWhiteBalanceGroup
QBBasicTuneGroup
QBStructureAndDetailsGroup
QBColorFilterGroup
QBCurveGroup
QBSplitToningGroup
QBGlowGroup
QBZoomBlurGroup
QBDirtAndScratchesGroup
QBVignetteGroup
QBGrainGroup
QBPhotoFramesGroup
QBFinalGroup
GROUPS
[ "$n" = 13 ] || fail "expected 13 groups, saw $n"
grep -q "^  render  *[0-9]" "$TMP/stderr" || fail "no total render time"

# The stored chain reproduces the render bit for bit (blend mode included),
# and the pixel work does not depend on the number of threads.
"$CLI" render --chart --load-layer "$TMP/layer.qbl" --depth 16 "$TMP/loaded.png" 2>/dev/null || fail "load exited $?"
cmp -s "$TMP/all.png" "$TMP/loaded.png" || fail "the loaded chain renders differently"
"$CLI" render --chart --load-layer "$TMP/layer.qbl" --depth 16 --threads 1 "$TMP/one.png" 2>/dev/null || fail "1 thread exited $?"
cmp -s "$TMP/all.png" "$TMP/one.png" || fail "one thread renders differently"
# Saving what was loaded stores the same archive.
"$CLI" render --chart --load-layer "$TMP/layer.qbl" --save-layer "$TMP/again.qbl" "$TMP/x.png" 2>/dev/null || fail "resave exited $?"
cmp -s "$TMP/layer.qbl" "$TMP/again.qbl" || fail "a loaded and saved chain is not the same archive"

# Damaged chains are refused with a message and exit 2.
python3 - "$TMP/layer.qbl" "$TMP" <<'PY' || fail "could not make the damaged chains"
import plistlib, sys
src, out = sys.argv[1], sys.argv[2]
def load():
    with open(src, "rb") as f:
        return plistlib.load(f)
def save(archive, name):
    with open(f"{out}/{name}", "wb") as f:
        plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
def groups(archive):
    objects = archive["$objects"]
    root = objects[archive["$top"]["root"].data]   # the layer
    return objects, objects[root["_groups"].data]

a = load(); objects, g = groups(a)
g["NS.objects"].pop()                      # no layer-properties group at the end
save(a, "nofinal.qbl")

a = load(); objects, g = groups(a)
glow = objects[g["NS.objects"][6].data]    # the glow group
effects = objects[glow["_effects"].data]
effects["NS.objects"] = effects["NS.objects"] * 200
save(a, "many.qbl")

a = load(); objects, g = groups(a)
final = objects[g["NS.objects"][-1].data]
objects[final["_effects"].data]["NS.objects"] = []   # the group without its effect
save(a, "emptyfinal.qbl")
PY
check_refused() {
    "$CLI" render --chart --load-layer "$TMP/$1" "$TMP/x.png" 2>"$TMP/stderr"
    [ $? -eq 2 ] || fail "$1 should be refused with exit 2"
    grep -q "$2" "$TMP/stderr" || { cat "$TMP/stderr" >&2; fail "$1: message should mention '$2'"; }
}
check_refused nofinal.qbl "does not end with the layer-properties group"
check_refused many.qbl "too many stored effects"
check_refused emptyfinal.qbl "does not hold its effect"
echo "not an archive" >"$TMP/junk.qbl"
check_refused junk.qbl "not a readable layer"
check_refused missing.qbl "cannot read layer"

# Bad values of the chain options.
"$CLI" render --chart --threads 0 "$TMP/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "--threads 0 should exit 2"
"$CLI" render --chart --save-layer "$TMP/no/such/dir/l.qbl" "$TMP/x.png" 2>/dev/null; [ $? -eq 1 ] || fail "unwritable layer should exit 1"
echo "ok"
