#!/usr/bin/env bash
# The terminal host's CPU inside tmux, in terminals of 330x110 cells (the
# whole picture), 160x50 and 80x25: KOB2's ball flag, measured over SECONDS
# once the flag is complete (29 s in), and its scroller before it (from 5 s
# in; SECONDS at most 19), for the whole process and for its threads by
# name, and beside it the tmux server's CPU, which reads and draws all that
# the program writes.
#
# Usage: bench/terminal_cost.sh [BUILD_DIR] [SECONDS]   (default: build, 10)
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
command -v tmux >/dev/null || { echo "terminal_cost: tmux is not installed (scripts/install-deps)"; exit 1; }
command -v python3 >/dev/null || { echo "terminal_cost: python3 is needed"; exit 1; }
[ -x "$build/bin/kob2" ] || { echo "terminal_cost: no $build/bin/kob2; build first"; exit 1; }

socket="kob-terminal-cost-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT

python3 - "$(realpath "$build")" "$seconds" "$socket" <<'PY'
import os, subprocess, sys, time

build, seconds, socket = sys.argv[1], float(sys.argv[2]), sys.argv[3]
def sample(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            run_ns = int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
            comm = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
        except (FileNotFoundError, ProcessLookupError):
            continue
        out[tid] = (comm, run_ns)
    return out

def server_pid():
    return int(subprocess.run(["tmux", "-L", socket, "display-message", "-p", "#{pid}"], capture_output=True,
                              text=True, check=True).stdout.split()[0])

for scene, settle in (("ball flag", 29.0), ("scroller", 5.0)):
    for columns, rows in ((330, 110), (160, 50), (80, 25)):
        total = settle + seconds + 1
        command = (f"env SDL_AUDIODRIVER=none-at-all COLORTERM=truecolor KOB_HOST=terminal KOB_CLOCK=real "
                   f"KOB_KEYS={total:.0f}:ESC {build}/bin/kob2 N")
        subprocess.run(["tmux", "-L", socket, "new-session", "-d", "-x", str(columns), "-y", str(rows), command], check=True)
        time.sleep(0.5)
        pane_pid = subprocess.run(["tmux", "-L", socket, "list-panes", "-F", "#{pane_pid}"], capture_output=True,
                                  text=True, check=True).stdout.split()[0]
        pid = int(pane_pid)
        server = server_pid()
        time.sleep(settle - 0.5)
        s0, m0, t0 = sample(pid), sample(server), time.monotonic()
        time.sleep(seconds)
        s1, m1, t1 = sample(pid), sample(server), time.monotonic()
        span = t1 - t0
        per = {}
        for tid, (comm, ns) in s1.items():
            if tid in s0:
                per[comm] = per.get(comm, 0.0) + (ns - s0[tid][1]) / 1e9 / span * 100
        whole = sum(per.values())
        tmux = sum((ns - m0[tid][1]) / 1e9 / span * 100 for tid, (comm, ns) in m1.items() if tid in m0)
        print(f"kob2 {scene} at {columns}x{rows}: {whole:.2f}% of one core ("
              + ", ".join(f"{c} {p:.2f}" for c, p in sorted(per.items(), key=lambda x: -x[1]))
              + f"); tmux server {tmux:.2f}%, both {whole + tmux:.2f}%", flush=True)
        while subprocess.run(["tmux", "-L", socket, "has-session"], capture_output=True).returncode == 0:
            time.sleep(0.5)
PY
