#!/usr/bin/env bash
# The terminal host's pictures in each protocol (kitty graphics, sixel,
# half blocks), for both demos:
#   bytes per frame and encoding CPU per frame, from bench_terminal_graphics
#     (virtual clock, 960x720 picture; KOB2 until its ball flag is complete);
#   the whole program's CPU use with the real clock, on a pseudo-terminal
#     whose other end answers as a terminal with that protocol and reads
#     everything: process CPU time over wall time, bytes per second.
# Usage: bench/terminal_graphics_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-15}
"$build/bin/bench_terminal_graphics"
echo
for program in kob kob2; do
  for protocol in kitty sixel blocks; do
    argument=NOINFO
    [ "$program" = kob2 ] && argument=N
    KOB_HOST=terminal KOB_CLOCK=real SDL_AUDIODRIVER=dummy KOB_GRAPHICS=$protocol \
      python3 - "$protocol" "$seconds" "$build/bin/$program" "$argument" <<'PY'
import os, pty, select, struct, sys, time, fcntl, termios
protocol, seconds, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
answers = {"kitty": b"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c",
           "sixel": b"\x1b[?1;0;256S\x1b[?2;0;4096;4096S\x1b[?63;1;4c",
           "blocks": b"\x1b[?62;22c"}[protocol]
pid, fd = pty.fork()
if pid == 0:
    os.execv(command[0], command)
# 120x46 cells of 8x16 pixels: a 960x720 picture at 4:3.
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 46, 120, 960, 736))
start = time.monotonic()
total = 0
tail = b""
quit_sent = False
while True:
    ready, _, _ = select.select([fd], [], [], 0.05)
    if ready:
        try:
            data = os.read(fd, 1 << 20)
        except OSError:
            break
        if not data:
            break
        total += len(data)
        tail = (tail + data)[-8:]
        if b"\x1b[c" in tail:
            os.write(fd, answers)
            tail = b""
    if not quit_sent and time.monotonic() - start > seconds:
        os.write(fd, b"\x1b")
        quit_sent = True
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
cpu = usage.ru_utime + usage.ru_stime
print(f"{os.path.basename(command[0])}, {protocol}, real clock: CPU {cpu:.2f} s of {wall:.2f} s = "
      f"{100 * cpu / wall:.1f}% of one core, {total / wall / 1024:.0f} KiB/s to the terminal, "
      f"exit status {os.waitstatus_to_exitcode(status)}")
PY
  done
done
