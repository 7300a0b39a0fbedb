#!/bin/sh
# Records KOB2's info screen, greeting and one pass of the scroll text
# (131 s of machine time) as each video format on the headless host with
# the virtual clock, and prints for each the host time, the ratio of
# machine time to host time (with its goal), the file size and the peak
# memory of the process.
#
# Usage: bench/video_record_bench.sh [BUILD_DIR] [RUNS]   (default: build, 1)
# Needs ffprobe (the ffmpeg package) for the machine time; GNU time
# (the time package) for the peak memory.
set -eu

build_dir=${1:-build}
runs=${2:-1}
kob2="$build_dir/bin/kob2"
[ -x "$kob2" ] || { echo "video_record_bench: no $kob2; build first" >&2; exit 1; }
command -v ffprobe >/dev/null || { echo "video_record_bench: no ffprobe (install ffmpeg)" >&2; exit 1; }
gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || gnu_time=""

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-5s %-10s %8s %10s %8s %6s %9s %12s\n' format size "host s" "machine s" ratio goal "peak MB" bytes
for case in "mp4 1600x1200 5" "webm 1600x1200 2" "mkv 640x400 20"; do
    set -- $case
    ending=$1 size=$2 goal=$3
    best="" peak_kb=0
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s.%N)
        if [ -n "$gnu_time" ]; then
            KOB_HOST=headless KOB_KEYS=0.5:x,131:ESC KOB_RECORD="$work/out.$ending" KOB_OVERWRITE=1 \
                "$gnu_time" -f %M -o "$work/peak" "$kob2" n
            kb=$(cat "$work/peak")
            [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
        else
            KOB_HOST=headless KOB_KEYS=0.5:x,131:ESC KOB_RECORD="$work/out.$ending" KOB_OVERWRITE=1 "$kob2" n
        fi
        end=$(date +%s.%N)
        seconds=$(echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }')
        best=$(echo "$best $seconds" | awk '{ if (NF == 1 || $2 < $1) print $NF; else print $1 }')
        i=$((i + 1))
    done
    machine_s=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$work/out.$ending")
    bytes=$(wc -c < "$work/out.$ending")
    peak_mb=$( [ -n "$gnu_time" ] && echo "$peak_kb" | awk '{ printf "%.0f", $1 / 1024 }' || echo "n/a")
    echo "$ending $size $best $machine_s $goal $peak_mb $bytes" |
        awk '{ printf "%-5s %-10s %8.2f %10.2f %7.1fx %5dx %9s %12d\n", $1, $2, $3, $4, $4 / $3, $5, $6, $7 }'
done
echo "(host time: best of $runs; the video's duration is the machine time)"
