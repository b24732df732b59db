#!/bin/bash
# umbrix-cli batch: a folder of pictures with one broken file (reported, the
# rest written with a preset), a second run (everything skipped), --replace,
# name clashes and bad usage.
set -u
CLI="$1"
RES="$(cd "$(dirname "$CLI")/../.." && pwd)/resources"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" UMBRIX_RESOURCES_DIR="$RES"
cd "$TMP" || exit 1

mkdir in out
"$CLI" image synth --size 64x48 in/a.tif >/dev/null 2>&1 || fail "image synth"
"$CLI" image synth --size 48x64 in/b.tif >/dev/null 2>&1 || fail "image synth"
"$CLI" image convert in/a.tif --depth 8 in/c.png >/dev/null 2>&1 || fail "image convert"
printf 'this is no picture' > in/broken.jpg
printf 'notes' > in/readme.txt

# ---- First run: the broken file is named, exit 1, the rest written. -------
out=$("$CLI" batch --out out --preset-group Dramatic --opacity 60 --format png in 2>err.txt)
code=$?
[ "$code" = 1 ] || fail "first run: exit $code, expected 1: $out $(cat err.txt)"
echo "$out" | grep -q '^failed in/broken.jpg: ' || fail "broken file not named: $out"
written=$(echo "$out" | grep -c '^written ')
total=$(ls in | grep -vc -e broken -e readme)
[ "$written" = "$total" ] || fail "written $written of $total: $out"
[ "$(echo "$out" | wc -l)" = $((total + 1)) ] || fail "one line a picture expected: $out"
for f in in/*; do
  case "$f" in *broken*|*readme*) continue ;; esac
  base=$(basename "${f%.*}")
  [ -s "out/$base.png" ] || fail "missing out/$base.png"
done
[ "$(ls out | wc -l)" = "$total" ] || fail "unexpected files in out: $(ls out)"
"$CLI" image info out/a.png 2>/dev/null | grep -q '64 x 48' || fail "out/a.png is not full size"
cmp -s <(md5sum < out/a.png) <(md5sum < out/b.png) && fail "outputs are equal"

# ---- Second run without the broken file: everything skipped, exit 0. -------
rm in/broken.jpg
before=$(md5sum out/* | sort)
out=$("$CLI" batch --out out --preset-group Dramatic --opacity 60 --format png in 2>err.txt)
code=$?
[ "$code" = 0 ] || fail "second run: exit $code: $out $(cat err.txt)"
[ "$(echo "$out" | grep -c '^skipped ')" = "$total" ] || fail "not all skipped: $out"
[ "$(md5sum out/* | sort)" = "$before" ] || fail "skipped outputs changed"

# ---- --replace writes them again; a missing preset is said on each line. ---
out=$("$CLI" batch --out out --preset "No Such Preset" --format png --replace in/a.tif 2>err.txt)
code=$?
[ "$code" = 0 ] || fail "replace: exit $code: $out"
echo "$out" | grep -q "^written in/a.tif -> out/a.png (no preset named 'No Such Preset': default parameters)" \
  || fail "missing preset not said: $out"

# ---- Sources sharing a base name get numbered outputs. --------------------
mkdir -p other clash
"$CLI" image synth --size 32x32 other/a.tif >/dev/null 2>&1 || fail "image synth"
out=$("$CLI" batch --out clash --format jpeg in/a.tif other/a.tif 2>err.txt) || fail "clash run: $out"
[ -s clash/a.jpg ] && [ -s "clash/a 2.jpg" ] || fail "numbered outputs missing: $(ls clash)"

# ---- Bad usage: exit 2. ----------------------------------------------------
for args in "in" "--out out" "--out out --format gif in" "--out out --format jpeg --depth 16 in" \
            "--out out --opacity 101 in" "--out out --preset-group Nowhere in" "--out out missing.jpg" \
            "--out out --bogus in"; do
  # shellcheck disable=SC2086
  "$CLI" batch $args >/dev/null 2>&1
  code=$?
  [ "$code" = 2 ] || fail "'batch $args' exit $code, expected 2"
done
echo "batch: ok"
