#!/usr/bin/env bash
# Start-up of the window host under a virtual X display (Xvfb): the time
# from starting the program to its first picture on the screen (noted by
# the preloaded first_picture_probe), the median time of each stage on the
# way there (libraries loaded, main entered, SDL video started, window
# made, its surface had, first picture), and the threads the process has
# one second later, by name. Also the same for the floor program.
#
# Usage: [BASE_BUILD=DIR] bench/window_startup.sh [BUILD_DIR] [RUNS]   (default: build, 7)
#   BASE_BUILD  another build whose programs run beside these (before and after)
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
DISPLAY=$display python3 - "$build" "$runs" "$work" "$(realpath "$probe")" "${BASE_BUILD:-}" <<'PY'
import collections, os, subprocess, sys, time

build, runs, work, probe, base = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
have_device = os.path.isdir("/dev/snd") and any(n.startswith("pcm") for n in os.listdir("/dev/snd"))
# The floor draws KOB's rows at its rate for as long as the programs run (the key
# script ends them after 1.5 s); it plays its square wave when asked.
floor = [os.path.join(build, "bin", "window_floor"), "kob", "2", "1.5"]
programs = [("floor", lambda audio: floor + (["audio"] if audio else []))]
for label, folder in [("", build)] + ([(" (base)", base)] if base else []):
    programs += [("kob NOINFO" + label, lambda audio, f=folder: [os.path.join(f, "bin", "kob"), "NOINFO"]),
                 ("kob2 n" + label, lambda audio, f=folder: [os.path.join(f, "bin", "kob2"), "n"])]
cases = [(name, argv_for, audio) for name, argv_for in programs for audio in (False, True)]
times, threads, stages = collections.defaultdict(list), {}, collections.defaultdict(lambda: collections.defaultdict(list))
first, stages_file = os.path.join(work, "first"), os.path.join(work, "stages")
# One run of every case a round, so that a change of the machine's load
# falls on all of them alike.
for _ in range(runs):
    for name, argv_for, audio in cases:
        key = (name, audio)
        env = dict(os.environ, KOB_HOST="window", KOB_SCALE="2", KOB_KEYS="1.5:ESC", LD_PRELOAD=probe,
                   FIRST_PICTURE_FILE=first, FIRST_PICTURE_STAGES=stages_file)
        if audio and not have_device:
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
        for f in (first, stages_file):
            if os.path.exists(f):
                os.remove(f)
        start = time.monotonic_ns()
        p = subprocess.Popen(argv_for(audio), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        names = collections.Counter()
        for tid in os.listdir(f"/proc/{p.pid}/task"):
            try:
                names[open(f"/proc/{p.pid}/task/{tid}/comm").read().strip()] += 1
            except FileNotFoundError:
                pass
        threads[key] = names
        p.wait()
        if os.path.exists(first):
            times[key].append((int(open(first).read()) - start) / 1e6)
        if os.path.exists(stages_file):
            for line in open(stages_file):
                stage, t_ns = line.split()[:2]
                stages[key][stage].append((int(t_ns) - start) / 1e6)

def median(values):
    return sorted(values)[len(values) // 2]

for name, _, audio in cases:
    key = (name, audio)
    label = f"{name} {'with audio' if audio else 'no audio device'}"
    ts = sorted(times[key])
    if not ts:
        print(f"{label}: no picture seen")
        continue
    beyond = ""
    floor_ts = times[("floor", audio)]
    if name != "floor" and floor_ts:
        beyond = f", floor + {median(ts) - median(floor_ts):.1f} ms"
    print(f"{label}: first picture after {median(ts):.1f} ms (median of {len(ts)}; min {ts[0]:.1f}, max {ts[-1]:.1f}"
          f"{beyond}); threads at 1 s: "
          + ", ".join(f"{n} x{c}" if c > 1 else n for n, c in sorted(threads[key].items())), flush=True)
    print("    stages (median ms): " + ", ".join(f"{stage} {median(v):.1f}" for stage, v in
                                               sorted(stages[key].items(), key=lambda kv: median(kv[1]))),
          flush=True)
PY
