#!/usr/bin/env bash
# Our video recording against its floor, for each format: KOB2's info
# screen, greeting and one pass of the scroll text (131 s of machine time)
# recorded on the headless host with the virtual clock, beside the bare
# encoder doing the same job.
#
# The floor: the ffmpeg program encoding the same frames (our lossless
# .mkv decoded, enlarged nearest-neighbour to the video's size for .mp4 and
# .webm) and the same sound (the run's WAV), with the same codecs, options,
# key frames and container, reading raw frames with their times from a
# pipe (NUT); only the encoding process's CPU is counted, not the decoder
# feeding it.
#
# Prints, for each format, min/median/max over RUNS of: our CPU per frame
# (user + system, whole process), the floor's, their ratio, and our speed
# (machine time / host time). CPUS (a taskset list such as 0,1) pins
# both to those cores.
#
# Usage: bench/video_floor.sh [BUILD_DIR] [RUNS] [CPUS]   (default: build, 3, all)
# Needs ffmpeg and ffprobe, and GNU time.
set -euo pipefail

build_dir=${1:-build}
runs=${2:-3}
cpus=${3:-}
kob2="$build_dir/bin/kob2"
[ -x "$kob2" ] || { echo "video_floor: no $kob2; build first" >&2; exit 1; }
for tool in ffmpeg ffprobe /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "video_floor: no $tool" >&2; exit 1; }
done
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_kob2() { # VARIABLE=VALUE...
    env KOB_HOST=headless KOB_KEYS=0.5:x,131:ESC "$@" "${pin[@]}" "$kob2" n
}

# The frames and the sound every floor encodes.
run_kob2 KOB_RECORD="$work/frames.mkv" KOB_WAV="$work/sound.wav"
machine_s=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$work/frames.mkv")

floor_options() { # ENDING: the codecs and options of video_recording.cpp
    case $1 in
    mp4) echo "-pix_fmt yuv420p -c:v libx264 -preset superfast -crf 26 -forced-idr 1 -colorspace bt709
               -c:a aac -b:a 96k -f mp4" ;;
    webm) echo "-pix_fmt yuv420p -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -tile-columns 2
                -crf 38 -b:v 0 -lag-in-frames 0 -c:a libopus -b:a 96k -f webm" ;;
    mkv) echo "-pix_fmt bgr0 -c:v libx264rgb -preset medium -qp 0 -trellis 0 -c:a flac -f matroska" ;;
    esac
}

video_frames() { # FILE
    ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of default=nw=1:nk=1 "$1"
}

stats() { # VALUES...: min/median/max
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f/%.2f/%.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

printf '%-5s %-10s %7s %22s %22s %20s %20s\n' format size frames "ours ms/frame" "floor ms/frame" "ours/floor" "speed (x)"
for case in "mp4 1600x1200" "webm 1600x1200" "mkv 640x400"; do
    read -r ending size <<<"$case"
    ours=() floors=() ratios=() speeds=()
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s.%N)
        env KOB_HOST=headless KOB_KEYS=0.5:x,131:ESC KOB_RECORD="$work/out.$ending" \
            /usr/bin/time -f '%U %S' -o "$work/ours" "${pin[@]}" "$kob2" n
        end=$(date +%s.%N)
        frames=$(video_frames "$work/out.$ending")
        pix_fmt=$([ "$ending" = mkv ] && echo bgr0 || echo yuv420p)
        ffmpeg -v error -i "$work/frames.mkv" -map 0:v -fps_mode passthrough \
            -vf "scale=${size/x/:}:flags=neighbor" -pix_fmt "$pix_fmt" -c:v rawvideo -f nut - |
            /usr/bin/time -f '%U %S' -o "$work/floor" "${pin[@]}" ffmpeg -v error -y -f nut -i - \
                -i "$work/sound.wav" -fps_mode passthrough -force_key_frames 'expr:gte(t,n_forced*2)' \
                $(floor_options "$ending") "$work/floor.$ending"
        our_ms=$(awk -v f="$frames" '{ print ($1 + $2) * 1000 / f }' "$work/ours")
        floor_ms=$(awk -v f="$(video_frames "$work/floor.$ending")" '{ print ($1 + $2) * 1000 / f }' "$work/floor")
        ours+=("$our_ms") floors+=("$floor_ms")
        ratios+=("$(echo "$our_ms $floor_ms" | awk '{ print $1 / $2 }')")
        speeds+=("$(echo "$start $end $machine_s" | awk '{ print $3 / ($2 - $1) }')")
    done
    printf '%-5s %-10s %7d %22s %22s %20s %20s\n' "$ending" "$size" "$frames" "$(stats "${ours[@]}")" \
        "$(stats "${floors[@]}")" "$(stats "${ratios[@]}")" "$(stats "${speeds[@]}")"
done
echo "(min/median/max of $runs runs${cpus:+, on cores $cpus}; machine time $machine_s s)"
