#!/bin/sh
# Soak: runs each demo for a long stretch of machine time (24 hours by
# default) on the headless host with the virtual clock and a trace, and
# reports for each: the host time, the resident memory near the start and
# at the end (and the most it reached), the trace's size per hour of
# machine time, the spacing of the frames in mode 13h (KOB2 paces itself
# to 30 ms a frame; KOB presents at every retrace), and the trace's exit
# line. Memory that grows, spacing that drifts or a missing exit line show
# here.
#
# Usage: bench/soak.sh [BUILD_DIR] [HOURS] [DEMO...]   (default: build, 24, kob kob2)
set -eu

build_dir=${1:-build}
hours=${2:-24}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
demos=${*:-kob kob2}
case "$hours" in ''|*[!0-9.]*) echo "soak: HOURS must be a number" >&2; exit 2 ;; esac
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }

soak_one() {
    demo=$1
    program="$build_dir/bin/$demo"
    [ -x "$program" ] || { echo "soak: no $program; build first" >&2; exit 1; }
    trace="$work/$demo.jsonl"
    # KOB2 is let past its info screen by a key; KOB skips it by its argument.
    if [ "$demo" = kob2 ]; then keys=0.5:x; set --; else keys=; set -- NOINFO; fi
    start=$(date +%s.%N)
    KOB_HOST=headless KOB_CLOCK=virtual KOB_TIMEOUT="$seconds" KOB_KEYS="$keys" KOB_TRACE="$trace" \
        "$program" "$@" &
    pid=$!
    first_rss=""
    last_rss=""
    peak_rss=0
    ticks=0
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.2
        ticks=$((ticks + 1))
        now=$(rss_kb "$pid")
        [ -n "$now" ] || continue
        last_rss=$now
        # The first second sets up; memory from then on is what must stay flat.
        if [ -z "$first_rss" ] && [ "$ticks" -ge 5 ]; then first_rss=$now; fi
        [ "$now" -gt "$peak_rss" ] && peak_rss=$now
    done
    status=0
    wait "$pid" || status=$?
    end=$(date +%s.%N)
    host_s=$(echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }')
    trace_bytes=$(wc -c < "$trace")
    echo "$demo: $hours h of machine time in $host_s s of host time, exit status $status"
    echo "$demo: RSS ${first_rss:-?} kB after 1 s, ${last_rss:-?} kB at the end, at most $peak_rss kB"
    awk -v b="$trace_bytes" -v h="$hours" 'BEGIN { printf "%s: trace %.1f MB per hour of machine time\n", "'"$demo"'", b / h / 1e6 }'
    # Spacing of the frames in mode 13h: between presentations (t_us) and
    # between the first drawing of each (drawn_us).
    awk -v demo="$demo" '
        /"event":"frame"/ && /"mode":19/ {
            t = $0; sub(/.*"t_us":/, "", t); sub(/,.*/, "", t)
            d = $0; sub(/.*"drawn_us":/, "", d); sub(/[,}].*/, "", d)
            if (n > 0) {
                dt = t - pt; dd = d - pd
                if (n == 1 || dt < tmin) tmin = dt; if (n == 1 || dt > tmax) tmax = dt
                if (n == 1 || dd < dmin) dmin = dd; if (n == 1 || dd > dmax) dmax = dd
                tsum += dt; dsum += dd
                count[sprintf("%.1f", dd / 1000)]++
            }
            pt = t; pd = d; n++
        }
        END {
            if (n < 2) { printf "%s: fewer than two frames in mode 13h\n", demo; exit }
            printf "%s: %d frames in mode 13h; presented every %.3f ms on average (%.3f to %.3f)\n", demo, n, tsum / (n - 1) / 1000, tmin / 1000, tmax / 1000
            printf "%s: drawn every %.3f ms on average (%.3f to %.3f)\n", demo, dsum / (n - 1) / 1000, dmin / 1000, dmax / 1000
            # The most common spacings, to 0.1 ms, with their share of the frames.
            line = demo ": most common drawing spacings:"
            for (k = 0; k < 3; k++) {
                best = ""
                for (b in count) if (!(b in shown) && (best == "" || count[b] > count[best])) best = b
                if (best == "") break
                shown[best] = 1
                line = line sprintf(" %s ms (%.3f%%)", best, 100 * count[best] / (n - 1))
            }
            print line
        }' "$trace"
    echo "$demo: exit line $(tail -n 1 "$trace")"
    rm -f "$trace"
}

for demo in $demos; do soak_one "$demo"; done
