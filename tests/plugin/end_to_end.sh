#!/bin/bash
# The filter plug-in with the real application: filter-host runs the shipped
# plug-in on a 16-bit picture with a recorded preset and no dialog; umbrix-rw
# applies the stored layer stack at once. The result must match the command
# line's export of the same document within 1 LSB, the new record must hold
# the preset file the application wrote, a replay must give the same output,
# and an application ended by SIGTERM mid-run must leave the document as it
# was. Run under a private display and session bus.
#   end_to_end.sh FILTER_HOST PLUGIN UMBRIX_RW UMBRIX_CLI BUNDLE_ID PRESET FAKE_APP
set -u
HOST="$1" PLUGIN="$2" APP="$3" CLI="$4" BUNDLE="$5" PRESET="$6" FAKE="$7"
TMP=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$TMP" || exit 1
if ! "$CLI" document data 2>&1 | grep -q "expected DOC OUT"; then
    echo "SKIP: this tree's application has no host mode to hand the layer stack back"
    exit 77
fi

mkdir -p data/applications run home
chmod 700 run
export HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/home/config" XDG_CACHE_HOME="$TMP/home/cache"
export XDG_DATA_HOME="$TMP/data" XDG_DATA_DIRS="$TMP/none" XDG_RUNTIME_DIR="$TMP/run"
# The entry starts the application through a wrapper that notes its pid
# (exec keeps it), so the test can signal exactly the process it started.
printf '#!/bin/sh\necho $$ >"%s/app.pid"\nexec "%s" "$@"\n' "$TMP" "$APP" >app.sh
chmod +x app.sh
printf '[Desktop Entry]\nType=Application\nName=Umbrix RW\nExec=%s %%F\nX-QB-BundleIdentifier=%s\n' "$TMP/app.sh" \
    "$BUNDLE" >data/applications/umbrix-rw.desktop
command -v idiff >/dev/null || fail "idiff (openimageio-tools) is needed"
# One step of the host's 16-bit samples (0..32768) in a 16-bit file.
LSB=3.06e-5

# The picture: a 16-bit gradient, as the host's document holds it.
"$HOST" --plugin "$PLUGIN" --size 320x240 --depth 16 --selector 2 --out in16.tif >/dev/null || fail "making in16.tif"
# The picture exactly as the plug-in hands it over (the host's 16-bit samples
# doubled), caught by fake-app found through a path file beside a copy of
# the plug-in.
mkdir -p plugin
cp "$PLUGIN" "$(dirname "$PLUGIN")/quillbeck_filter.json" plugin/
echo "$FAKE" >plugin/umbrix-rw.path
QB_FAKE_MODE=copy QB_FAKE_COPY="$TMP/sent.tif" "$HOST" --plugin "plugin/$(basename "$PLUGIN")" --image in16.tif \
    >/dev/null 2>&1
[ -s sent.tif ] || fail "catching the picture the plug-in sends"
# That picture with the preset as a document, its layer stack, its export.
"$CLI" document new sent.tif doc.qbd >/dev/null || fail "document new"
"$CLI" document preset doc.qbd 0 "$PRESET" >/dev/null || fail "document preset"
"$CLI" document data doc.qbd stack.bin >/dev/null || fail "document data"
"$CLI" document export doc.qbd ref.tif --depth 16 >/dev/null || fail "document export"
"$HOST" --make-action action.bin qbpr=stack.bin || fail "making action.bin"

"$HOST" --plugin "$PLUGIN" --image in16.tif --play-info dont-display --descriptor action.bin --record rec.bin \
    --out out.tif >run1.txt 2>&1 || fail "the run: $(cat run1.txt)"
grep -q "result: 0" run1.txt || fail "the run's result: $(cat run1.txt)"
idiff -fail "$LSB" -warn "$LSB" out.tif ref.tif >cmp.txt 2>&1 || fail "out.tif against the export: $(cat cmp.txt)"

# The record holds one 'qbpr' entry (24 bytes of action header before its
# bytes): the preset file the application wrote, which is the stack it was
# given. Replaying it gives the same picture.
tail -c +25 rec.bin | cmp -s - stack.bin || fail "rec.bin does not hold the stack the application handed back"
"$HOST" --plugin "$PLUGIN" --image in16.tif --play-info dont-display --descriptor rec.bin --out replay.tif \
    >run2.txt 2>&1 || fail "the replay: $(cat run2.txt)"
idiff -fail 0 -warn 0 out.tif replay.tif >/dev/null 2>&1 || fail "the replay differs from the first run"

# SIGTERM to the application while it waits for the user (its window is
# up): a cancel, the document as it was.
rm -f app.pid
( for _ in $(seq 600); do [ -s app.pid ] && break; sleep 0.1; done; sleep 1; kill -TERM "$(cat app.pid)" ) &
"$HOST" --plugin "$PLUGIN" --image in16.tif --out same.tif >run3.txt 2>&1
wait
grep -q "result: -128" run3.txt || fail "SIGTERM to the application: $(cat run3.txt)"
idiff -fail 0 -warn 0 same.tif in16.tif >/dev/null 2>&1 || fail "the document changed after SIGTERM"
[ -z "$(ls -A run)" ] || fail "left in the runtime folder: $(ls run)"
echo "ok"
