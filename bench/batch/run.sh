#!/bin/bash
# The batch runner against one `umbrix-cli render` process a picture, in the
# same run: N generated 24 MP JPEGs (default 8), one built-in preset, the same
# cores for both. The render processes get the preset's options from the
# built-in table, so both sides must write the same pictures (checked).
#
#   bench/batch/run.sh BUILD_DIR [N] [THREADS] [GROUP/NAME]
#
# Prints both wall times, their ratio (batch / processes; target <= 0.7 at
# 8 threads) and the peak resident memory of each (the batch's must stay
# under 3.5 GB), with the load average at the start.
set -eu
BUILD=$(cd "$1" && pwd)
N=${2:-8}
THREADS=${3:-$(nproc)}
PRESET=${4:-Dramatic/Storm}
GROUP=${PRESET%%/*}
NAME=${PRESET#*/}
HERE=$(cd "$(dirname "$0")" && pwd)
TABLE="$HERE/../../resources/presets/builtin-presets.tsv"
CLI="$BUILD/tools/umbrix-cli/umbrix-cli"
SAMPLE="$BUILD/resources/sample/umbrix-sample.jpg"
MAKER="$BUILD/src/app/umbrix-make-sample"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export UMBRIX_RESOURCES_DIR="$BUILD/resources" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"

OPTIONS=$(awk -F'\t' -v g="$GROUP" -v n="$NAME" '$1 == g && $2 == n { print $3 }' "$TABLE")
[ -n "$OPTIONS" ] || { echo "no built-in preset $PRESET" >&2; exit 2; }
eval "set -- $OPTIONS"
WORDS=("$@")

mkdir -p "$WORK/in" "$WORK/batch" "$WORK/processes"
if [ ! -s "$SAMPLE" ]; then
  [ -x "$MAKER" ] || { echo "build umbrix-make-sample (or the sample picture) first" >&2; exit 2; }
  SAMPLE="$WORK/sample.jpg"
  "$MAKER" "$SAMPLE" 6000x4000 >/dev/null
fi
for i in $(seq 1 "$N"); do cp "$SAMPLE" "$WORK/in/picture$i.jpg"; done

seconds() { date +%s.%N; }
LOAD=$(cut -d' ' -f1-3 /proc/loadavg)

start=$(seconds)
/usr/bin/time -f "%M" -o "$WORK/batch.kb" \
  "$CLI" batch --out "$WORK/batch" --preset "$NAME" --format jpeg --jobs "$THREADS" "$WORK"/in/*.jpg > "$WORK/batch.log"
batch=$(echo "$(seconds) - $start" | bc -l)

start=$(seconds)
for f in "$WORK"/in/*.jpg; do
  /usr/bin/time -f "%M" -a -o "$WORK/processes.kb" \
    "$CLI" render "$f" "$WORK/processes/$(basename "$f")" "${WORDS[@]}" --threads "$THREADS" 2>/dev/null
done
processes=$(echo "$(seconds) - $start" | bc -l)

# The same pictures (within 1/255 on every sample).
for f in "$WORK"/in/*.jpg; do
  b="$WORK/batch/$(basename "$f")"
  p="$WORK/processes/$(basename "$f")"
  oiiotool "$b" "$p" --fail 0.004 --diff > "$WORK/diff.log" 2>&1 || {
    echo "outputs differ for $(basename "$f"):" >&2; cat "$WORK/diff.log" >&2; exit 1; }
done

peakBatch=$(sort -n "$WORK/batch.kb" | tail -1)
peakProcesses=$(grep -E '^[0-9]+$' "$WORK/processes.kb" | sort -n | tail -1)
printf 'bench/batch: %d pictures of 6000 x 4000, preset %s, %d threads, load average %s\n' "$N" "$PRESET" "$THREADS" "$LOAD"
printf '  batch runner       %8.2f s   peak %6.0f MB\n' "$batch" "$(echo "$peakBatch / 1024" | bc -l)"
printf '  render processes   %8.2f s   peak %6.0f MB (largest process)\n' "$processes" "$(echo "$peakProcesses / 1024" | bc -l)"
printf '  ratio batch / processes: %.3f (target <= 0.7 at 8 threads; batch peak target < 3500 MB)\n' \
  "$(echo "$batch / $processes" | bc -l)"
