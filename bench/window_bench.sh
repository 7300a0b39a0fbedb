#!/usr/bin/env bash
# The window host under a virtual X display (Xvfb), with the real clock:
#   kob2 for 20 s: mean and 99th-percentile frame period from the trace's
#     frame events after the greeting, and the process's CPU time;
#   kob at period speed for 20 s: frames per second and CPU time.
# Usage: bench/window_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-20}
. "$(dirname "$0")/xvfb_display.sh"
start_xvfb window_bench 1280x1024

run() { # program, trace file, key script, extra arguments
  local program=$1 trace=$2 keys=$3
  shift 3
  DISPLAY=$display KOB_HOST=window KOB_CLOCK=real KOB_TRACE=$trace KOB_KEYS=$keys \
    python3 - "$build/bin/$program" "$@" <<'PY'
import os, sys, time
start = time.monotonic()
pid = os.spawnv(os.P_NOWAIT, sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
print(f"{usage.ru_utime + usage.ru_stime:.3f} {wall:.3f} {os.waitstatus_to_exitcode(status)}")
PY
}

report() { # name, trace, cpu/wall/status line
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
name, trace, times = sys.argv[1], sys.argv[2], sys.argv[3].split()
cpu, wall, status = float(times[0]), float(times[1]), int(times[2])
events = [json.loads(line) for line in open(trace)]
sounds = [e["t_us"] for e in events if e["event"] == "sound"]
frames = [e for e in events if e["event"] == "frame" and e["mode"] == 19]
exit_t = next(e["t_us"] for e in events if e["event"] == "exit")
def stats(values):
    values = sorted(values)
    mean = sum(values) / len(values)
    p99 = values[min(len(values) - 1, int(0.99 * len(values)))]
    return mean / 1000, p99 / 1000, values[-1] / 1000
print(f"{name}: status {status}, CPU {cpu:.2f} s of {wall:.2f} s = {100 * cpu / wall:.2f}% of one core")
if name == "kob2":
    after = sounds[0] if sounds else 0
    drawn = [f["drawn_us"] for f in frames if f["drawn_us"] > after]
    shown = [f["t_us"] for f in frames if f["drawn_us"] > after]
    m, p, x = stats([b - a for a, b in zip(drawn, drawn[1:])])
    print(f"kob2: {len(drawn)} frames after the greeting; frame period (drawn) mean {m:.3f} ms, p99 {p:.3f} ms, max {x:.3f} ms")
    m, p, x = stats([b - a for a, b in zip(shown, shown[1:])])
    print(f"kob2: presentation period (at retrace) mean {m:.3f} ms, p99 {p:.3f} ms, max {x:.3f} ms")
else:
    t = [f["t_us"] for f in frames]
    fps = (len(t) - 1) / ((t[-1] - t[0]) / 1e6)
    print(f"kob: {len(t)} frames shown, {fps:.2f} frames per second")
PY
}

line=$(run kob2 "$work/kob2.jsonl" "0.5:SPACE,$((seconds + 1)):ESC")
report kob2 "$work/kob2.jsonl" "$line"
line=$(run kob "$work/kob.jsonl" "0.5:SPACE,$((seconds + 1)):ESC")
report kob "$work/kob.jsonl" "$line"
