#!/bin/sh
# Records KOB2's info screen, greeting and one pass of the scroll text
# (131 s of machine time) as GIF and WAV on the headless host with the
# virtual clock, and prints the host time, the ratio of machine time to
# host time and the file sizes.
#
# Usage: bench/record_bench.sh [BUILD_DIR] [RUNS]   (default: build, 3)
set -eu

build_dir=${1:-build}
runs=${2:-3}
kob2="$build_dir/bin/kob2"
[ -x "$kob2" ] || { echo "record_bench: no $kob2; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best=""
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    KOB_HOST=headless KOB_KEYS=0.5:x,131:ESC KOB_RECORD="$work/out.gif" KOB_WAV="$work/out.wav" KOB_OVERWRITE=1 "$kob2" n
    end=$(date +%s.%N)
    seconds=$(echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }')
    echo "run $((i + 1)): $seconds s"
    best=$(echo "$best $seconds" | awk '{ if ($1 == "" || NF == 1 || $2 < $1) print $NF; else print $1 }')
    i=$((i + 1))
done

gif_bytes=$(wc -c < "$work/out.gif")
wav_bytes=$(wc -c < "$work/out.wav")
# The WAV covers the machine's whole run: 48000 samples of 2 bytes a second.
machine_s=$(echo "$wav_bytes" | awk '{ printf "%.3f", ($1 - 44) / 96000 }')
echo "machine time:  $machine_s s"
echo "host time:     $best s (best of $runs)"
echo "ratio:         $(echo "$machine_s $best" | awk '{ printf "%.1f", $1 / $2 }')x real time"
echo "GIF:           $gif_bytes bytes"
echo "WAV:           $wav_bytes bytes"
