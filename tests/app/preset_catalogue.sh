#!/usr/bin/env bash
# umbrix-rw answers a host's request for the preset catalogue without any
# display: the XML list alternates group titles and arrays of {name, id}, the
# built-in groups in their fixed order, then the user's group. A path that
# cannot be written exits 1 and leaves nothing.
set -euo pipefail
APP="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fail() { echo "FAIL: $*" >&2; exit 1; }

export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
USER_GROUP="$XDG_DATA_HOME/Quillbeck Software/Umbrix/Presets/User Presets"
mkdir -p "$USER_GROUP"
BUILTIN="$(dirname "$APP")/../../resources/Presets"
[ -d "$BUILTIN/Basic" ] || BUILTIN="${UMBRIX_RESOURCES_DIR:-}/Presets"
cp "$(find "$BUILTIN/Basic" -name '*.qbp' | sort | head -1)" "$USER_GROUP/Mine.qbp"

env -u DISPLAY -u WAYLAND_DISPLAY "$APP" -QBExportPresetsPath cat.plist || fail "exit $?"
[ -s cat.plist ] || fail "no catalogue"
head -c 100 cat.plist | grep -q '<?xml version="1.0"' || fail "not an XML list"

python3 - cat.plist "$BUILTIN" <<'PY'
import os, plistlib, sys
root = plistlib.load(open(sys.argv[1], 'rb'))
assert isinstance(root, list) and len(root) % 2 == 0 and root, root
titles = root[0::2]
lists = root[1::2]
assert all(isinstance(t, str) for t in titles), titles
assert all(isinstance(l, list) for l in lists), lists
order = ["Basic", "Architecture", "Portrait", "Dramatic", "Outdoor", "Street", "Vintage",
         "Film Emulation", "Toning", "HDR"]
builtin = [t for t in titles if t != "User Presets"]
expected = [g for g in order if os.path.isdir(os.path.join(sys.argv[2], g))]
assert builtin == expected, (builtin, expected)
assert titles[-1] == "User Presets", titles
mine = lists[-1]
assert len(mine) == 1 and mine[0].get("name"), mine
for presets, title in zip(lists, titles):
    for p in presets:
        assert set(p) <= {"name", "id"} and p, (title, p)
basic = lists[titles.index("Basic")]
names = sorted(p["name"] for p in basic)
files = sorted(f[:-4] for f in os.listdir(os.path.join(sys.argv[2], "Basic")) if f.endswith(".qbp"))
assert len(names) == len(files), (names, files)
PY

# Unwritable places exit 1 and leave no file.
mkdir ro && chmod 555 ro
for target in "$WORK/missing/cat.plist" "$WORK/ro/cat.plist"; do
    if [ "$target" = "$WORK/ro/cat.plist" ] && [ "$(id -u)" = 0 ]; then continue; fi
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY "$APP" -QBExportPresetsPath "$target" 2> err.txt
    rc=$?
    set -e
    [ "$rc" = 1 ] || fail "$target: exit $rc"
    [ ! -e "$target" ] || fail "$target written"
    grep -q "could not be written" err.txt || fail "no message for $target"
done
[ -z "$(ls -A ro)" ] || fail "temporary left in ro"
echo OK
