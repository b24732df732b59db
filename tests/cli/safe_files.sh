#!/usr/bin/env bash
# Files in and out of umbrix-cli: failed writes keep the old file and leave
# no temporary, interrupted writes keep the old file, outputs never replace
# their input, damaged and oversized pictures are refused with the reason.
# $1: path of umbrix-cli. Parts need root (a small tmpfs for the full disk).
set -u
CLI="$1"
TMP="$(mktemp -d)"
SMALL="$TMP/small"
cleanup() {
    mountpoint -q "$SMALL" 2>/dev/null && umount "$SMALL"
    rm -rf "$TMP"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
strays() { find "$1" -maxdepth 1 -name '.*-??????*' | grep -q . && echo yes; }

"$CLI" image synth --size 64x48 "$TMP/in.tif" 2>/dev/null || fail "synth exited $?"
"$CLI" image synth --size 64x48 "$TMP/in.png" 2>/dev/null || fail "synth png exited $?"

# --- Failed writes: message, non-zero exit, the old file intact, no temporary.
mkdir -p "$SMALL"
if mount -t tmpfs -o size=96k tmpfs "$SMALL" 2>/dev/null; then
    # A large picture that cannot fit; the old files fit.
    "$CLI" image synth --size 900x700 --depth 16 "$TMP/big.tif" 2>/dev/null || fail "big synth"
    for ext in tif png jpg; do
        printf 'old %s' "$ext" > "$SMALL/out.$ext"
    done
    mkdir -p "$SMALL/stages"
    printf 'old layer' > "$SMALL/layer.qbl"
    # case: command | file that must stay
    while IFS='|' read -r name cmd keep; do
        [ -z "$name" ] && continue
        before="$(cat "$keep")"
        eval "$cmd" >/dev/null 2>"$TMP/err"
        code=$?
        [ $code -ne 0 ] || fail "$name: exit 0 on a full disk"
        [ -s "$TMP/err" ] || fail "$name: no message"
        [ "$(cat "$keep")" = "$before" ] || fail "$name: old file changed"
        [ -z "$(strays "$(dirname "$keep")")" ] || fail "$name: temporary left behind"
    done <<CASES
tiff full disk|"$CLI" render --compression none "$TMP/big.tif" "$SMALL/out.tif"|$SMALL/out.tif
png full disk|"$CLI" render --png-level 0 "$TMP/big.tif" "$SMALL/out.png"|$SMALL/out.png
jpeg full disk|"$CLI" render --quality 100 "$TMP/big.tif" "$SMALL/out.jpg"|$SMALL/out.jpg
CASES
    # Stage pictures: fill the disk, then ask for stages.
    dd if=/dev/zero of="$SMALL/filler" bs=1k count=200 2>/dev/null
    "$CLI" render --dump-stages "$SMALL/stages" "$TMP/in.tif" "$TMP/stage-out.png" 2>"$TMP/err"
    [ $? -ne 0 ] || fail "stages on a full disk: exit 0"
    grep -q "stage" "$TMP/err" || fail "stages: no message: $(cat "$TMP/err")"
    [ -z "$(find "$SMALL/stages" -size 0 | head -1)" ] || fail "stages: empty stage files left"
    [ -z "$(strays "$SMALL/stages")" ] || fail "stages: temporary left behind"
    "$CLI" render --save-layer "$SMALL/layer.qbl" "$TMP/in.tif" "$TMP/layer-out.png" 2>"$TMP/err"
    [ $? -ne 0 ] || fail "layer file on a full disk: exit 0"
    [ "$(cat "$SMALL/layer.qbl")" = "old layer" ] || fail "layer file changed"
    [ -z "$(strays "$SMALL")" ] || fail "layer: temporary left behind"
    umount "$SMALL"
else
    echo "note: cannot mount a tmpfs (not root?): full-disk cases skipped" >&2
fi

# /dev/full (through links named like pictures) and other non-files as
# outputs: refused before rendering, the device left alone.
for ext in tif png jpg; do
    ln -s /dev/full "$TMP/full.$ext"
    "$CLI" render "$TMP/in.tif" "$TMP/full.$ext" 2>"$TMP/err"
    [ $? -ne 0 ] || fail "/dev/full as .$ext: exit 0"
    grep -q "not a regular file" "$TMP/err" || fail "/dev/full as .$ext: no reason: $(cat "$TMP/err")"
    [ -c /dev/full ] || fail "/dev/full was replaced"
done
"$CLI" render --save-layer /dev/full "$TMP/in.tif" "$TMP/x.png" 2>/dev/null
[ $? -ne 0 ] || fail "layer to /dev/full: exit 0"
[ -c /dev/full ] || fail "/dev/full was replaced by the layer file"
mkdir -p "$TMP/stages-full"
ln -s /dev/full "$TMP/stages-full/00-input.png"
"$CLI" render --dump-stages "$TMP/stages-full" "$TMP/in.tif" "$TMP/x.png" 2>/dev/null
[ $? -ne 0 ] || fail "stage to /dev/full: exit 0"
[ -e "$TMP/x.png" ] && fail "stage to /dev/full: the output was written all the same"

# --- Interrupted writes of a 24 MP picture keep the old file.
"$CLI" image synth --size 64x48 "$TMP/victim.tif" 2>/dev/null
cp "$TMP/victim.tif" "$TMP/victim.orig"
for sig in INT KILL; do
    "$CLI" image synth --size 6000x4000 --depth 16 "$TMP/victim.tif" 2>/dev/null &
    pid=$!
    # Wait until the temporary exists (the encoder is writing), then signal.
    for _ in $(seq 1 600); do
        [ -n "$(strays "$TMP")" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.05
    done
    kill -$sig $pid 2>/dev/null
    wait $pid 2>/dev/null
    if cmp -s "$TMP/victim.tif" "$TMP/victim.orig"; then :; else
        # The write may have finished before the signal: then the file is whole.
        "$CLI" image info "$TMP/victim.tif" 2>/dev/null | grep -q "^6000 x 4000" || fail "SIG$sig: torn file"
        cp "$TMP/victim.orig" "$TMP/victim.tif"
    fi
    [ "$sig" = KILL ] || [ -z "$(strays "$TMP")" ] || fail "SIG$sig: temporary left behind"
    find "$TMP" -maxdepth 1 -name '.victim.tif-*' -delete
done

# --- Outputs that would destroy pictures.
cp "$TMP/in.png" "$TMP/photo.png"
cp "$TMP/in.png" "$TMP/photo.orig"
"$CLI" render "$TMP/photo.png" 2>"$TMP/err"; [ $? -eq 2 ] || fail "lone path: exit $?"
grep -q -- "--chart" "$TMP/err" || fail "lone path: no usage hint"
cmp -s "$TMP/photo.png" "$TMP/photo.orig" || fail "lone path: photo changed"
"$CLI" render "$TMP/photo.png" "$TMP/photo.png" 2>"$TMP/err"; [ $? -eq 2 ] || fail "same file: exit $?"
ln -s "$TMP/photo.png" "$TMP/link.png"
"$CLI" render "$TMP/link.png" "$TMP/photo.png" 2>/dev/null; [ $? -eq 2 ] || fail "same file through a link"
"$CLI" render "$TMP/photo.png" "$TMP/link.png" 2>/dev/null; [ $? -eq 2 ] || fail "output linked to the input"
cmp -s "$TMP/photo.png" "$TMP/photo.orig" || fail "same file: photo changed"
"$CLI" render --depth 16 "$TMP/in.tif" "$TMP/x.jpg" 2>"$TMP/err"; [ $? -eq 2 ] || fail "16-bit JPEG accepted"
grep -q "8 bits" "$TMP/err" || fail "16-bit JPEG: no reason"
"$CLI" render "$TMP/in.tif" "$TMP/x.nosuchformat" 2>/dev/null; [ $? -eq 2 ] || fail "unknown format accepted"
"$CLI" render --quality 0 "$TMP/in.tif" "$TMP/x.jpg" 2>/dev/null; [ $? -eq 2 ] || fail "quality 0 accepted"
"$CLI" render --compression bzip "$TMP/in.tif" "$TMP/x.tif" 2>/dev/null; [ $? -eq 2 ] || fail "bad compression accepted"

# --- Damaged and oversized inputs: refused with the reason, at once.
"$CLI" image synth --size 400x300 --depth 16 "$TMP/whole.tif" 2>/dev/null
"$CLI" render --compression none "$TMP/whole.tif" "$TMP/whole-none.tif" 2>/dev/null || fail "uncompressed write"
"$CLI" render --quality 90 "$TMP/whole.tif" "$TMP/whole.jpg" 2>/dev/null || fail "jpeg write"
cut_half() { head -c $(( $(stat -c %s "$1") / 2 )) "$1" > "$2"; }
cut_half "$TMP/whole.jpg" "$TMP/cut.jpg"
cut_half "$TMP/whole.tif" "$TMP/cut.tif"
cut_half "$TMP/whole-none.tif" "$TMP/cut-none.tif"
# A strip past the end: the first strip offset moved beyond the file.
python3 - "$TMP/whole-none.tif" "$TMP/strip.tif" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
e = '<' if b[:2] == b'II' else '>'
ifd = struct.unpack(e + 'I', b[4:8])[0]
n = struct.unpack(e + 'H', b[ifd:ifd + 2])[0]
for i in range(n):
    at = ifd + 2 + 12 * i
    tag, typ, cnt, val = struct.unpack(e + 'HHII', b[at:at + 12])
    if tag == 273:  # StripOffsets
        where = val if cnt > 1 else at + 8
        struct.pack_into(e + 'I', b, where, len(b) + 100000)
open(sys.argv[2], 'wb').write(b)
PY
# A 4 KB header that claims 65535 x 3800 pixels of 16-bit RGB.
python3 - "$TMP/claim.tif" <<'PY'
import struct, sys
w, h = 65535, 3800
entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 2),
           (273, 4, 1, 4096), (277, 3, 1, 3), (278, 4, 1, h), (279, 4, 1, w * h * 6)]
ifd = struct.pack('<H', len(entries))
for tag, typ, cnt, val in entries:
    ifd += struct.pack('<HHI', tag, typ, cnt) + (struct.pack('<HH', val, 0) if typ == 3 else struct.pack('<I', val))
ifd += struct.pack('<I', 0)
data = b'II*\x00' + struct.pack('<I', 8) + ifd
open(sys.argv[1], 'wb').write(data + b'\x00' * (4096 - len(data)))
PY
# A 700-byte PNG that claims 60000 x 60000 pixels.
python3 - "$TMP/huge.png" <<'PY'
import struct, sys, zlib
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b'\x00' * 60001 * 4)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
PY
# Within the size caps, but far more pixels than a small file can hold.
python3 - "$TMP/dense.png" <<'PY'
import struct, sys, zlib
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 15000, 15000, 8, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b'\x00' * 15001 * 4)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
PY
# A palette PNG (indexed colour).
python3 - "$TMP/palette.png" <<'PY'
import struct, sys, zlib
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
raw = b''.join(b'\x00' + bytes((x + y) % 2 for x in range(8)) for y in range(8))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 8, 8, 8, 3, 0, 0, 0))
png += chunk(b'PLTE', bytes([0, 0, 0, 255, 255, 255])) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
PY
mkfifo "$TMP/fifo"
# case: input | words the reason must contain
while IFS='|' read -r name input reason; do
    [ -z "$name" ] && continue
    timeout 20 "$CLI" render "$input" "$TMP/refused.png" 2>"$TMP/err"
    code=$?
    [ $code -eq 2 ] || fail "$name: exit $code (expected 2): $(cat "$TMP/err")"
    grep -qiE -- "$reason" "$TMP/err" || fail "$name: reason missing: $(cat "$TMP/err")"
    [ -e "$TMP/refused.png" ] && fail "$name: an output was written"
done <<CASES
truncated JPEG|$TMP/cut.jpg|truncated
truncated TIFF|$TMP/cut.tif|truncated
truncated uncompressed TIFF|$TMP/cut-none.tif|truncated
strip past the end|$TMP/strip.tif|truncated
65535 x 3800 header in 4 KB|$TMP/claim.tif|can hold|runs past the end
60000 x 60000 header in a small PNG|$TMP/huge.png|can hold|size limit
15000 x 15000 header in a small PNG|$TMP/dense.png|can hold
palette PNG|$TMP/palette.png|indexed
device|/dev/zero|not a regular file
FIFO|$TMP/fifo|not a regular file
CASES

# Masks and kernel inputs go through the same checks.
for input in /dev/zero "$TMP/fifo" "$TMP/huge.png" "$TMP/dense.png"; do
    timeout 20 "$CLI" render --mask "$input" "$TMP/in.tif" "$TMP/masked.png" 2>"$TMP/err"
    code=$?
    [ $code -eq 2 ] || fail "--mask $input: exit $code: $(cat "$TMP/err")"
    timeout 20 "$CLI" kernel blur --kind gauss --radius 2 "$input" "$TMP/blur.png" 2>"$TMP/err"
    code=$?
    [ $code -ne 0 ] && [ $code -ne 124 ] || fail "kernel blur $input: exit $code"
done
echo "safe files: ok"
