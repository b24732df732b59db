#!/usr/bin/env bash
# End-to-end render time of umbrix-cli against RawTherapee's command-line tool
# on the same 24 MP 16-bit TIFF, both reading and writing uncompressed 16-bit
# TIFF; median of N runs at all threads and at 2 threads; prints ours / peer.
#
#   bench/peers/run.sh [--build DIR] [--reps N] [--size WxH] [--work DIR] [--keep]
#
# Installs RawTherapee from Debian (apt-get) when rawtherapee-cli is missing.
# See bench/peers/README.md.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
reps=3
size="6000x4000"
work=""
keep=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --reps) reps="$2"; shift 2 ;;
        --size) size="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n 2,10p "$0"; exit 0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

cli="$build/tools/umbrix-cli/umbrix-cli"
[[ -x "$cli" ]] || { echo "no $cli: build the umbrix-cli target first" >&2; exit 1; }
export UMBRIX_RESOURCES_DIR="${UMBRIX_RESOURCES_DIR:-$build/resources}"

if ! command -v rawtherapee-cli >/dev/null 2>&1; then
    echo "installing rawtherapee (Debian package) ..." >&2
    sudo_cmd=""
    [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
    for attempt in 1 2 3 4 5; do
        if $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends rawtherapee >&2; then
            break
        fi
        echo "apt-get failed (lock held?); retrying in 15 s" >&2
        sleep 15
    done
fi
command -v rawtherapee-cli >/dev/null 2>&1 || { echo "rawtherapee-cli is not available" >&2; exit 1; }
command -v oiiotool >/dev/null 2>&1 || { echo "oiiotool (OpenImageIO tools) is needed to make the picture" >&2; exit 1; }

if [[ -z "$work" ]]; then work="$(mktemp -d /tmp/umbrix-peers.XXXXXX)"; fi
mkdir -p "$work"
cleanup() { [[ $keep -eq 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

input="$work/input-$size.tif"
if [[ ! -f "$input" ]]; then
    echo "making the $size photograph-like test picture ..." >&2
    w="${size%x*}"; h="${size#*x}"
    # Smooth colour gradients, soft blobs, hard-edged tiles and fine noise:
    # the kinds of content a photograph has, deterministic (fixed seeds).
    oiiotool --pattern "fill:topleft=0.85,0.55,0.3:topright=0.2,0.45,0.8:bottomleft=0.1,0.3,0.15:bottomright=0.9,0.85,0.7" "${size}" 3 \
             --pattern "checker:width=$((w / 12)):height=$((h / 8)):color1=0.12,0.1,0.08:color2=0,0,0" "${size}" 3 --blur 9x9 --add \
             --pattern "noise:type=gaussian:mean=0:stddev=0.035:seed=7" "${size}" 3 --add \
             --pattern "noise:type=uniform:min=0:max=1:seed=3" "$((w / 64))x$((h / 64))" 3 --resize "${size}" --mulc 0.25 --add \
             --mulc 0.8 --clamp:min=0:max=1 -d uint16 --compression none -o "$input"
fi

# Our chain: eleven groups moved off their defaults, as bench/chain sets them.
ours_args=(
    --set QBWhiteBalanceEffect_Temperature=30 --set QBWhiteBalanceEffect_Tint=-15
    --set QBExposureEffect_Exposure=10 --set QBDynBrightnessEffect_DynBrightness=25
    --set QBContrastEffect_contrast=20 --set QBSoftContrastEffect_SoftContrast=30
    --set QBHighlightsEffect_highlights=-30 --set QBMidtonesEffect_midtones=10
    --set QBShadowsEffect_shadows=35 --set QBWhitesBlacksEffect_Whites=10 --set QBWhitesBlacksEffect_Blacks=-10
    --set QBStructureEffect_Clarity=40 --set QBStructureEffect_LStructureAmountGlobal=30
    --set QBStructureEffect_MStructureAmountGlobal=20 --set QBStructureEffect_StructureAmountMicro=25
    --set QBChannelsEffect_Red=40 --set QBChannelsEffect_Yellow=20 --set QBChannelsEffect_Blue=-30
    --set QBChannelsEffect_sYellow=30
    --set QBSplitToningEffect_HighlightsHue=35 --set QBSplitToningEffect_HighlightsSaturation=60
    --set QBSplitToningEffect_ShadowsHue=220 --set QBSplitToningEffect_ShadowsSaturation=50
    --set QBSplitToningEffect_Balance=10
    --set QBGlowEffect_Amount=40 --set QBGlowEffect_Smooth=20 --set QBGlowEffect_Threshold=-10
    --set QBZoomBlurEffect_Amount=60 --set QBDirtAndScratchesEffect_Amount=50
    --set QBVignetteEffect_Amount=-40 --set QBVignetteEffect_Feather=20
    --set QBGrainEffect_Amount=30
    --curve "0,0;0.3,0.22;0.7,0.8;1,1@0.5"
    --texture "Film 1" --frame 3 --set QBPhotoFramesEffect_FrameSize=30
    --blend 1 --set QBFinalEffect_amount=80
    --depth 16
)
if "$cli" render --help 2>&1 | grep -q -- "--compression"; then ours_args+=(--compression none); fi

# RawTherapee: black and white, local contrast, post-crop vignette and film
# grain (a local-adjustment spot over the whole picture).
cat > "$work/peer.pp3" <<'EOF'
[Black & White]
Enabled=true
Method=Desaturation
Setting=RGB-Rel

[Local Contrast]
Enabled=true
Radius=80
Amount=0.2
Darkness=1
Lightness=1

[PCVignette]
Enabled=true
Strength=0.6
Feather=50
Roundness=50

[Locallab]
Enabled=true
Selspot=0
Name_0=grain
Isvisible_0=true
Shape_0=RECT
SpotMethod_0=full
ShapeMethod_0=IND
Loc_0=3000;3000;3000;3000;
CenterX_0=0
CenterY_0=0
Circrad_0=18
QualityMethod_0=enh
Transit_0=60
Expblur_0=true
Complexblur_0=0
Radius_0=1
Strength_0=0
Sensibn_0=100
Isogr_0=400
Strengr_0=60
Scalegr_0=100
BlMethod_0=blur
EOF

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

run_ours() {  # threads
    local threads="$1" t0 t1
    local tflag=()
    [[ "$threads" != all ]] && tflag=(--threads "$threads")
    t0=$(now)
    "$cli" render "$input" "$work/ours.tif" "${ours_args[@]}" "${tflag[@]}" 2>"$work/ours.log" \
        || { cat "$work/ours.log" >&2; exit 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

run_peer() {  # threads
    local threads="$1" t0 t1
    local env_args=(GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
    [[ "$threads" != all ]] && env_args+=(OMP_NUM_THREADS="$threads")
    t0=$(now)
    env "${env_args[@]}" rawtherapee-cli -q -o "$work/peer.tif" -p "$work/peer.pp3" -t -b16 -Y -c "$input" \
        >"$work/peer.log" 2>&1 || { cat "$work/peer.log" >&2; exit 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

echo "picture: $size, 16-bit uncompressed TIFF in and out; median of $reps; $(nproc) hardware threads" >&2
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-8s %12s %12s %14s\n" threads "ours s" "peer s" "ours / peer"
for threads in all 2; do
    # One untimed warm-up each (page cache, first-run costs).
    run_ours "$threads" >/dev/null
    run_peer "$threads" >/dev/null
    ours=() peer=()
    for ((i = 0; i < reps; ++i)); do  # interleaved, so load changes hit both alike
        ours+=("$(run_ours "$threads")")
        peer+=("$(run_peer "$threads")")
    done
    o=$(printf "%s\n" "${ours[@]}" | median)
    p=$(printf "%s\n" "${peer[@]}" | median)
    printf "%-8s %12.2f %12.2f %14.2f\n" "$threads" "$o" "$p" "$(echo "$o / $p" | bc -l)"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
