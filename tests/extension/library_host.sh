#!/usr/bin/env bash
# The editing extension in its own process, driven by the library host:
#   library_host.sh LIBRARY_HOST EXTENSION_RUNNER PLUGIN UMBRIX_CLI SCREENSHOT
# 1. a new picture, the right arrow (the strip applies its first preset),
#    finish: committed, a one-directory TIFF at the input's size within 1 LSB
#    of umbrix-cli preset apply of that preset, the fixed record;
# 2. a second edit: the record is declined, the input is the rendered picture;
# 3. cancel: the confirmation is asked for, nothing is committed;
# 4. an undecodable picture: the edit ends failed, in time, after the alert.
set -euo pipefail
host=$1 runner=$2 plugin=$3 cli=$4 screenshot=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache HOME=$work/home
mkdir -p "$HOME"
lib=$work/library

fail() { echo "FAIL: $*" >&2; exit 1; }
field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); v=eval(sys.argv[2], {}, {"d": d}); print(json.dumps(v) if not isinstance(v, str) else v)' "$@"; }
edit() { "$host" --runner "$runner" --plugin "$plugin" --library "$lib" --timeout 120 "$@" >/dev/null; }

"$cli" preset scene "$work/scene.png" --size 640x427 2>/dev/null

# 1.
edit --asset scene --import "$work/scene.png" --key Right --screenshot "$screenshot" --report "$work/r1.json" ||
  fail "first edit: $(cat "$work/r1.json" 2>/dev/null)"
[[ $(field "$work/r1.json" 'd["status"]') == committed ]] || fail "first edit not committed"
[[ $(field "$work/r1.json" 'd["input"]') == original ]] || fail "first edit did not start from the original"
id=$(field "$work/r1.json" 'd["identifier"]')
[[ $id == org.umbrix.rw.extension ]] || fail "identifier $id"
record=$lib/scene/adjustment.json
[[ $(field "$record" 'd["identifier"]') == "$id" ]] || fail "record identifier"
[[ $(field "$record" 'd["version"]') == 1.0 ]] || fail "record version"
[[ $(field "$record" '__import__("base64").b64decode(d["data"]).decode()') == UmbrixExtentionAdjustData ]] ||
  fail "record data"
[[ $(stat -c %a "$lib") == 700 && $(stat -c %a "$lib/scene") == 700 ]] || fail "the library is not private"
[[ -z $(find "$lib/scene" -name '.edit-*') ]] || fail "a work folder was left behind"
# The strip's group at first start, and its first preset.
first=$("$cli" preset list --group 0 2>/dev/null | head -n 1)
"$cli" preset apply "${first%%$'\t'*}" --id "${first#*$'\t'}" "$work/scene.png" "$work/reference.tiff" >/dev/null 2>&1
"$host" compare "$lib/scene/rendered.tiff" "$work/reference.tiff" --lsb 1 || fail "the edit is not the first preset"
[[ -s $screenshot ]] || fail "no screenshot"

# 2.
edit --asset scene --report "$work/r2.json" || fail "second edit: $(cat "$work/r2.json")"
[[ $(field "$work/r2.json" 'd["canHandle"]') == false ]] || fail "the record was taken up"
[[ $(field "$work/r2.json" 'd["input"]') == rendered ]] || fail "the second edit did not start from the rendered picture"
[[ $(field "$work/r2.json" 'd["status"]') == committed ]] || fail "second edit not committed"

# 3.
before=$(cd "$lib/scene" && sha256sum rendered.tiff adjustment.json)
edit --asset scene --key Right --cancel --report "$work/r3.json" || fail "cancel: $(cat "$work/r3.json")"
[[ $(field "$work/r3.json" 'd["status"]') == cancelled ]] || fail "not cancelled"
[[ $(field "$work/r3.json" 'd["confirmationAsked"]') == true ]] || fail "no confirmation asked"
[[ $(cd "$lib/scene" && sha256sum rendered.tiff adjustment.json) == "$before" ]] || fail "a cancelled edit changed the asset"
[[ -z $(find "$lib/scene" -name '.edit-*') ]] || fail "a cancelled edit left a work folder"

# 4.
printf '\xff\xd8\xff\xe0 not a picture at all' >"$work/broken.jpg"
status=0
edit --asset broken --import "$work/broken.jpg" --timeout 60 --report "$work/r4.json" || status=$?
[[ $status == 1 ]] || fail "an undecodable picture gave status $status"
[[ $(field "$work/r4.json" 'd["loaded"]') == false ]] || fail "the broken picture loaded"
[[ $(field "$work/r4.json" '[a["text"] for a in d["alerts"]]') == *"Unable to open document"* ]] || fail "no alert"
[[ ! -e $lib/broken/rendered.tiff && ! -e $lib/broken/adjustment.json ]] || fail "a failed edit committed something"
echo "library host: all edits as expected"
