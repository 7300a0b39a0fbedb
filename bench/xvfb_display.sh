# Sourced by the window benchmarks: a virtual X display (Xvfb) of their
# own and a work directory, both gone when the script exits.
#
# start_xvfb NAME WIDTHxHEIGHT sets `display` (":N", the first free number
# from 140 on), `work` and `xvfb_pid`, and returns once the server answers;
# it ends the script with a line starting "NAME: " when it cannot. Called
# again it starts one more server (all of them end with the script), in
# the same work directory.
start_xvfb() {
  local name=$1 size=$2 n
  command -v Xvfb >/dev/null || { echo "$name: Xvfb is not installed (scripts/install-deps)"; exit 1; }
  command -v xdpyinfo >/dev/null || { echo "$name: xdpyinfo is not installed (scripts/install-deps)"; exit 1; }
  if [ -z "${work:-}" ]; then
    work=$(mktemp -d)
    xvfb_pids=""
    trap 'for p in $xvfb_pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
  fi
  xvfb_pid=""
  display=""
  for n in $(seq 140 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "$name: no free X display number"; exit 1; }
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb-${display#:}.log" 2>&1 &
  xvfb_pid=$!
  xvfb_pids="$xvfb_pids $xvfb_pid"
  # Ready once it answers; given up after 10 s.
  for n in $(seq 100); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "$name: Xvfb did not start on $display: $(cat "$work/xvfb-${display#:}.log")"
  exit 1
}
