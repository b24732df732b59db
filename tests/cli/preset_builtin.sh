#!/bin/bash
# umbrix-cli preset build / apply / sheet / scene: the built-in presets made
# from a table, refused table lines, equal bytes from equal builds, and the
# built-in presets applied to a picture.
set -u
CLI="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
TABLE="$HERE/../../resources/presets/builtin-presets.tsv"
# The build tree's resources (textures and frames the presets name, and the
# built-in presets the build made from TABLE).
RES="$(cd "$(dirname "$CLI")/../.." && pwd)/resources"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" UMBRIX_RESOURCES_DIR="$RES"
cd "$TMP" || exit 1

# A small table: one preset in each group.
T=$'\t'
cat > good.tsv <<END
# a comment, then a blank line

Basic${T}Step One${T}--set QBContrastEffect_contrast=20
Architecture${T}Lines${T}--set QBStructureEffect_Clarity=40
Portrait${T}Skin${T}--set QBChannelsEffect_Red=30
Dramatic${T}Dark${T}--set QBChannelsEffect_Blue=-60 --curve "0,0;0.3,0.2;0.7,0.85;1,1"
Outdoor${T}Leaves${T}--set QBChannelsEffect_Green=40
Street${T}Grit${T}--set QBGrainEffect_Amount=30
Vintage${T}Paper${T}--texture "Paper 1" --set QBVignetteEffect_Amount=-30
Film Emulation${T}Old Film${T}--frame 2
Toning${T}Brown${T}--set QBSplitToningEffect_ShadowsHue=30 --set QBSplitToningEffect_ShadowsSaturation=40
HDR${T}Even${T}--set QBHighlightsEffect_highlights=-50 --set QBShadowsEffect_shadows=50 --centre vignette 0.3,0.6 --set QBVignetteEffect_Amount=-20
END

# ---- Refusals: one bad line each (line 13), nothing written. -------------
while IFS='|' read -r line expected; do
  [ -z "$line" ] && continue
  { cat good.tsv; printf '%s\n' "${line//\\t/$T}"; } > bad.tsv
  out=$("$CLI" preset build bad.tsv refused 2>&1)
  code=$?
  [ "$code" = 2 ] || fail "exit $code, not 2, for: $line"
  echo "$out" | grep -q "bad.tsv:13: .*$expected" || fail "for: $line: $out"
  [ ! -e refused ] || fail "something was written for: $line"
done <<'END'
Landscape\tWide\t--set QBContrastEffect_contrast=5|is not a built-in preset group
Favorites\tMine\t--set QBContrastEffect_contrast=5|is not a built-in preset group
Basic\tWide\t--opacity 50|unknown option '--opacity'
Basic\tWide\t--off QBGlowGroup|unknown option '--off'
Basic\tWide\tcontrast=5|'contrast=5' is no option
Basic\tWide\t--set QBNoSuchEffect_Amount=5|unknown parameter identifier 'QBNoSuchEffect_Amount'
Basic\tWide\t--set QBStructureEffect_Clarity=150|outside 0 .. 100
Basic\tWide\t--set QBContrastEffect_contrast=strong|is not a number
Basic\tWide\t--set QBFinalEffect_amount=50|'QBFinalEffect_amount' cannot go into presets
Basic\tWide\t--set ColorFilterPreset1=2|'ColorFilterPreset1' cannot go into presets
Basic\tWide\t--texture "No Such Texture"|options refused
Basic\tWide\t--frame 12|refused
Basic\t.hidden\t--set QBContrastEffect_contrast=5|This name cannot be used for a preset
Basic\tSTEP ONE\t--set QBContrastEffect_contrast=7|the name 'STEP ONE' repeats line 3
Basic\tWide\t--set QBContrastEffect_contrast=0|the line changes nothing
Basic\tWide|expected GROUP, NAME and OPTIONS
HDR\tAgain\t--set QBChannelsEffect_Green=40|the same values as line 7
END

# ---- A good table: ten groups, 48 picture files; equal bytes twice. --------
"$CLI" preset build good.tsv one 2> err.txt || fail "build exited $?: $(cat err.txt)"
[ "$(find one/Presets -name '*.qbp' | wc -l)" = 10 ] || fail "presets: $(find one/Presets)"
[ -f "one/Presets/Film Emulation/Old Film.qbp" ] || fail "no Old Film preset"
[ "$(ls one/images | grep -c '^cat_prev_.*\.png$')" = 48 ] || fail "pictures: $(ls one/images)"
"$CLI" archive dump "one/Presets/Vintage/Paper.qbp" > paper.txt || fail "archive dump"
grep -q 'textureId: .*"Paper 1"' paper.txt || fail "the texture is not stored by name: $(cat paper.txt)"
grep -q 'texturePath' paper.txt && fail "the texture is stored with a path"
[ ! -e "$XDG_CONFIG_HOME/umbrix-rw/settings.conf" ] || fail "the build wrote the user's settings"

"$CLI" preset build "$TABLE" first 2> /dev/null || fail "first build of the real table"
"$CLI" preset build "$TABLE" second 2> /dev/null || fail "second build of the real table"
diff -r first second > /dev/null || fail "two builds differ"
cmp -s first/images/cat_prev_hdr@2x.png "$RES/images/cat_prev_hdr@2x.png" || fail "the build tree's picture differs"

# A later table replaces what an earlier one made.
sed 's/Step One/Step Two/' good.tsv > renamed.tsv
"$CLI" preset build renamed.tsv one 2> /dev/null || fail "rebuild exited $?"
[ -f "one/Presets/Basic/Step Two.qbp" ] && [ ! -e "one/Presets/Basic/Step One.qbp" ] || fail "stale preset kept"

# ---- Applying built-in presets. -------------------------------------------
"$CLI" preset scene photo.jpg --size 240x160 || fail "scene exited $?"
shown=$("$CLI" preset apply "Noir" photo.jpg noir.png 2> /dev/null) || fail "apply by name exited $?"
id=$(echo "$shown" | cut -f2)
[ "$(echo "$shown" | cut -f1)" = "Noir" ] && [[ "$id" =~ ^[0-9a-f]{32}$ ]] || fail "apply printed: $shown"
"$CLI" preset apply "Noir" photo.jpg byid.png --id "$id" > /dev/null 2>&1 || fail "apply by name and id"
"$CLI" preset apply "$RES/Presets/Dramatic/Noir.qbp" photo.jpg byfile.png > /dev/null 2>&1 || fail "apply a file"
cmp -s noir.png byid.png && cmp -s noir.png byfile.png || fail "the same preset rendered differently"
"$CLI" render photo.jpg defaults.png 2> /dev/null || fail "render"
cmp -s noir.png defaults.png && fail "Noir renders the defaults"
# The amount is the layer's opacity: at 0 every preset shows the same base.
"$CLI" preset apply "Noir" photo.jpg zero1.png --amount 0 > /dev/null 2>&1 || fail "amount 0"
"$CLI" preset apply "Sepia" photo.jpg zero2.png --amount 0 > /dev/null 2>&1 || fail "amount 0, Sepia"
"$CLI" preset apply "Sepia" photo.jpg sepia.png > /dev/null 2>&1 || fail "Sepia"
cmp -s zero1.png zero2.png || fail "amount 0 is not the opacity"
cmp -s zero2.png sepia.png && fail "the amount is ignored"
"$CLI" preset apply "Noir" photo.jpg deep.tif --depth 16 > /dev/null 2>&1 || fail "depth 16"
"$CLI" image info deep.tif | grep -qi "16" || fail "not 16 bits"

for args in "No Such Preset|photo.jpg|x.tif" "Noir|photo.jpg|x.tif|--id|0123456789abcdef0123456789abcdef" \
            "Noir|photo.jpg|x.tif|--amount|150" "Noir|missing.jpg|x.tif" "Noir|photo.jpg"; do
  IFS='|' read -r -a a <<< "$args"
  "$CLI" preset apply "${a[@]}" > /dev/null 2>&1
  code=$?
  [ "$code" = 2 ] || fail "apply ${a[*]} exited $code, not 2"
  [ ! -e x.tif ] || fail "apply ${a[*]} wrote its output"
done

# ---- The contact sheet: one row per group in the fixed order. --------------
"$CLI" preset sheet photo.jpg sheet.png --tile 48 > where.txt 2> /dev/null || fail "sheet exited $?"
[ -s sheet.png ] || fail "no sheet"
[ "$(head -1 where.txt)" = "row${T}column${T}group${T}name${T}presetID" ] || fail "sheet header: $(head -1 where.txt)"
rows=$(tail -n +2 where.txt | cut -f1,3 | uniq | tr '\t\n' ':,')
[ "$rows" = "0:Basic,1:Architecture,2:Portrait,3:Dramatic,4:Outdoor,5:Street,6:Vintage,7:Film Emulation,8:Toning,9:HDR," ] ||
  fail "sheet rows: $rows"
[ "$(tail -n +2 where.txt | wc -l)" = "$(grep -v '^#' "$TABLE" | grep -c .)" ] || fail "not every preset is on the sheet"
echo OK
