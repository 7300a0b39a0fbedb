#!/usr/bin/env bash
# Start-up of the window host under a virtual X display (Xvfb): the time
# from starting the program to its first picture on the screen (noted by
# the preloaded first_picture_probe), and the threads the process has one
# second later, by name. Also the same for the floor program.
#
# Usage: bench/window_startup.sh [BUILD_DIR] [RUNS]   (default: build, 7)
set -euo pipefail

build=${1:-build}
runs=${2:-7}
probe="$build/bench/libfirst_picture_probe.so"
command -v python3 >/dev/null || { echo "window_startup: python3 is needed"; exit 1; }
for f in "$build/bin/kob" "$build/bin/kob2" "$build/bin/window_floor" "$probe"; do
  [ -e "$f" ] || { echo "window_startup: no $f; build first"; exit 1; }
done

. "$(dirname "$0")/xvfb_display.sh"
start_xvfb window_startup 1600x1200

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
DISPLAY=$display python3 - "$build" "$runs" "$work" "$(realpath "$probe")" <<'PY'
import collections, os, subprocess, sys, time

build, runs, work, probe = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
have_device = os.path.isdir("/dev/snd") and any(n.startswith("pcm") for n in os.listdir("/dev/snd"))
# The floor draws KOB's rows at its rate for as long as the programs run (the key
# script ends them after 1.5 s); it plays its square wave when asked.
floor = [os.path.join(build, "bin", "window_floor"), "kob", "2", "1.5"]
cases = [("floor", lambda audio: floor + (["audio"] if audio else [])),
         ("kob NOINFO", lambda audio: [os.path.join(build, "bin", "kob"), "NOINFO"]),
         ("kob2 n", lambda audio: [os.path.join(build, "bin", "kob2"), "n"])]
for name, argv_for in cases:
    for audio in (False, True):
        argv = argv_for(audio)
        env = dict(os.environ, KOB_HOST="window", KOB_SCALE="2", KOB_KEYS="1.5:ESC", LD_PRELOAD=probe,
                   FIRST_PICTURE_FILE=os.path.join(work, "first"))
        if audio and not have_device:
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
        times, threads = [], None
        for _ in range(runs):
            first = os.path.join(work, "first")
            if os.path.exists(first):
                os.remove(first)
            start = time.monotonic_ns()
            p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            names = collections.Counter()
            for tid in os.listdir(f"/proc/{p.pid}/task"):
                try:
                    names[open(f"/proc/{p.pid}/task/{tid}/comm").read().strip()] += 1
                except FileNotFoundError:
                    pass
            threads = names
            p.wait()
            if os.path.exists(first):
                times.append((int(open(first).read()) - start) / 1e6)
        times.sort()
        label = f"{name} {'with audio' if audio else 'no audio device'}"
        if not times:
            print(f"{label}: no picture seen")
            continue
        print(f"{label}: first picture after {times[len(times) // 2]:.1f} ms (median of {len(times)}; "
              f"min {times[0]:.1f}, max {times[-1]:.1f}); threads at 1 s: "
              + ", ".join(f"{n} x{c}" if c > 1 else n for n, c in sorted(threads.items())), flush=True)
PY
