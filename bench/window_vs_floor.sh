#!/usr/bin/env bash
# The window host beside its floor, both at once with the real clock, each
# under a virtual X display (Xvfb) of its own so that each X server's CPU
# is the one its client causes: KOB2's scroller, KOB2's ball flag and KOB,
# at scales 1, 2, 4 and 6, with and without audio. For each case it prints
# the CPU of both processes and of their X servers over the same stretch of
# time, the ratios (the processes alone, and with their X servers), the
# load average, and for ours the machine thread's CPU and wake-ups; at the
# end min/median/max of the ratios over the runs, also of ours without the
# machine thread against the floor (the window's own share).
#
# The floor (bench/window_floor.cpp): an SDL window of our size whose only
# work is to change the scene's rows of an 8-bit picture at its rate
# (scroller rows 10-17 at 33 Hz; flag rows 10-17 and 94-165 at 33 Hz; KOB
# rows 94-170 at 70 Hz), expand just those through a palette, enlarge them
# by nearest-neighbour sampling into the window surface and hand each band
# to the X server as one rectangle (plus a square wave with audio).
#
# Audio: the default device where there is one, else SDL's disk writer
# into /dev/null (SDL_AUDIODRIVER=disk), which keeps the audio thread and
# its callbacks without a sound card. Without audio, SDL is given a driver
# name that does not exist, so that no device opens.
#
# Usage: [RUNS=N] bench/window_vs_floor.sh [BUILD_DIR] [SECONDS] [CASE...]
#   RUNS     how many times each case runs (default 1), one round after another
#   SECONDS  length of each measured stretch (default 10)
#   CASE     any of kob2-scroller kob2-flag kob, each optionally followed
#            by @1, @2, @4, @6, +audio or -audio to pick (default: all of them)
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
shift $(( $# > 2 ? 2 : $# ))
command -v python3 >/dev/null || { echo "window_vs_floor: python3 is needed"; exit 1; }
for f in "$build/bin/kob" "$build/bin/kob2" "$build/bin/window_floor"; do
  [ -x "$f" ] || { echo "window_vs_floor: no $f; build first"; exit 1; }
done

. "$(dirname "$0")/xvfb_display.sh"
# Room for the window at scale 6 (1920x1440).
start_xvfb window_vs_floor 2048x1536
ours_display=$display ours_xvfb=$xvfb_pid
start_xvfb window_vs_floor 2048x1536
floor_display=$display floor_xvfb=$xvfb_pid

python3 - "$build" "$seconds" "$work" "${RUNS:-1}" "$ours_display" "$ours_xvfb" "$floor_display" "$floor_xvfb" "$@" <<'PY'
import os, subprocess, sys, time, json, statistics

build, seconds, work, runs = sys.argv[1], float(sys.argv[2]), sys.argv[3], int(sys.argv[4])
ours_display, ours_xvfb, floor_display, floor_xvfb = sys.argv[5], int(sys.argv[6]), sys.argv[7], int(sys.argv[8])
picks = sys.argv[9:]
have_device = os.path.isdir("/dev/snd") and any(n.startswith("pcm") for n in os.listdir("/dev/snd"))

# name, program, arguments, key script, seconds to let pass before measuring, the floor's scene
programs = [
    ("kob2-scroller", "kob2", [], "0.5:SPACE", 5.0, "scroller"),
    ("kob2-flag", "kob2", [], "0.5:SPACE", 29.0, "flag"),
    ("kob", "kob", ["NOINFO"], "", 2.0, "kob"),
]
scales = (1, 2, 4, 6)

def wanted(name, scale, audio):
    if not picks:
        return True
    for p in picks:
        parts = p.replace("+", " +").replace("-audio", " -audio").replace("@", " @").split()
        if parts[0] != name:
            continue
        if any(x.startswith("@") and x != f"@{scale}" for x in parts[1:]):
            continue
        if "+audio" in parts[1:] and not audio:
            continue
        if "-audio" in parts[1:] and audio:
            continue
        return True
    return False

def audio_env(audio):
    env = dict(os.environ)
    if audio:
        if not have_device:
            env["SDL_AUDIODRIVER"] = "disk"
            env["SDL_DISKAUDIOFILE"] = "/dev/null"
    else:
        env["SDL_AUDIODRIVER"] = "none-at-all"
    return env

def threads(pid):
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return out
    for tid in tids:
        try:
            run_ns = int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
            comm = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
            status = open(f"/proc/{pid}/task/{tid}/status").read().split("\n")
            switches = sum(int(l.split()[1]) for l in status if l.endswith("ctxt_switches") or "ctxt_switches:" in l)
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
        out[int(tid)] = (comm, run_ns, switches)
    return out

def machine_tid(pid, program, sample):
    named = [t for t, (c, _, _) in sample.items() if c == "machine"]
    if named:
        return named[0]
    # Older builds leave the thread unnamed: the busiest other thread named like the program.
    same = [t for t, (c, _, _) in sample.items() if c == program and t != pid]
    return max(same, key=lambda t: sample[t][1]) if same else None

def frame_stats(trace, t0_us, t1_us):
    drawn = []
    for line in open(trace):
        e = json.loads(line)
        if e["event"] == "frame" and e["mode"] == 19 and t0_us <= e["t_us"] <= t1_us:
            drawn.append(e["drawn_us"])
    periods = sorted(b - a for a, b in zip(drawn, drawn[1:]))
    if not periods:
        return None
    return sum(periods) / len(periods) / 1000, periods[min(len(periods) - 1, int(0.99 * len(periods)))] / 1000, len(drawn)

def cpu_of(s0, s1, span):
    return 100 * sum(s1[t][1] - s0[t][1] for t in s1 if t in s0) / 1e9 / span

print(f"{'case':<26}{'ours %':>8}{'X %':>7}{'floor %':>9}{'X %':>7}{'ratio':>7}{'with X':>8}{'load':>6}"
      f"{'machine %':>11}{'wake/s':>8}  frames")
results = {}
for run in range(runs):
    for name, program, args, keys, settle, scene in programs:
        for scale in scales:
            for audio in (False, True):
                if not wanted(name, scale, audio):
                    continue
                env = audio_env(audio)
                trace = os.path.join(work, f"{name}-{scale}-{audio}.jsonl")
                if os.path.exists(trace):  # the last round's: a trace is not written over
                    os.remove(trace)
                total = settle + seconds + 1
                ours_env = dict(env, DISPLAY=ours_display, KOB_HOST="window", KOB_CLOCK="real", KOB_SCALE=str(scale),
                                KOB_TRACE=trace, KOB_KEYS=(keys + "," if keys else "") + f"{total + 1:.1f}:ESC")
                floor_env = dict(env, DISPLAY=floor_display)
                floor_args = [os.path.join(build, "bin", "window_floor"), scene, str(scale), str(total + 1)]
                if audio:
                    floor_args.append("audio")
                quiet = subprocess.DEVNULL
                ours = subprocess.Popen([os.path.join(build, "bin", program)] + args, env=ours_env, stdout=quiet, stderr=quiet)
                floor = subprocess.Popen(floor_args, env=floor_env, stdout=quiet, stderr=quiet)
                started = time.monotonic()
                time.sleep(settle)
                a0, f0, x0, y0, t0 = threads(ours.pid), threads(floor.pid), threads(ours_xvfb), threads(floor_xvfb), time.monotonic()
                time.sleep(seconds)
                a1, f1, x1, y1, t1 = threads(ours.pid), threads(floor.pid), threads(ours_xvfb), threads(floor_xvfb), time.monotonic()
                load = os.getloadavg()[0]
                ours.wait()
                floor.wait()
                span = t1 - t0
                ours_cpu, floor_cpu = cpu_of(a0, a1, span), cpu_of(f0, f1, span)
                ours_x, floor_x = cpu_of(x0, x1, span), cpu_of(y0, y1, span)
                tid = machine_tid(ours.pid, program, a1)
                m_cpu = m_wake = float("nan")
                if tid is not None and tid in a0:
                    m_cpu = 100 * (a1[tid][1] - a0[tid][1]) / 1e9 / span
                    m_wake = (a1[tid][2] - a0[tid][2]) / span
                frames = ""
                stats = frame_stats(trace, (t0 - started) * 1e6 - 300000, (t1 - started) * 1e6 - 300000) if os.path.exists(trace) else None
                if stats and program == "kob2":
                    frames = f"period mean {stats[0]:.3f} ms, p99 {stats[1]:.3f} ms"
                elif stats:
                    frames = f"{(stats[2] - 1) / span:.1f} frames/s"
                label = f"{name} @{scale} {'+audio' if audio else '-audio'}"
                ratio = ours_cpu / floor_cpu if floor_cpu > 0 else float("inf")
                ratio_x = (ours_cpu + ours_x) / (floor_cpu + floor_x) if floor_cpu + floor_x > 0 else float("inf")
                # Ours without the machine thread: what the window itself costs beside the floor.
                host = (ours_cpu - m_cpu) / floor_cpu if floor_cpu > 0 and m_cpu == m_cpu else float("nan")
                results.setdefault(label, []).append((ratio, ratio_x, load, host))
                print(f"{label:<26}{ours_cpu:8.2f}{ours_x:7.2f}{floor_cpu:9.2f}{floor_x:7.2f}{ratio:7.2f}{ratio_x:8.2f}{load:6.1f}"
                      f"{m_cpu:11.2f}{m_wake:8.0f}  {frames}", flush=True)
                others = sorted(((c, (a1[t][1] - a0[t][1]) / 1e9 / span * 100) for t, (c, _, _) in a1.items() if t in a0 and t != tid),
                                key=lambda x: -x[1])
                print("    other threads: " + ", ".join(f"{c} {p:.2f}" for c, p in others if p >= 0.05), flush=True)

def spread(values):
    return f"{min(values):.2f}/{statistics.median(values):.2f}/{max(values):.2f}"

if results:
    print(f"\nover {runs} run(s), min/median/max:")
    print(f"{'case':<26}{'ratio':>18}{'with X':>18}{'no machine':>18}{'load':>18}")
    every = [r for rows in results.values() for r in rows]
    for label, rows in list(results.items()) + [("all cases", every)]:
        print(f"{label:<26}" + "".join(f"{spread([r[i] for r in rows]):>18}" for i in (0, 1, 3, 2)))
PY
