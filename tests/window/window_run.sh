#!/usr/bin/env bash
# Runs from the window under Xvfb: a test picture read in place of the capture card (start, the
# live picture kept changing with no input, stop), then a start with no capture
# device at all, which must end in the failed status. The status is read from the status bar's dot.
# usage: window_run.sh <vellumark built with the capture seam> <shots folder>
set -euo pipefail
program=$(realpath "$1") shots=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$shots" "$work/home" "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LIBGL_ALWAYS_SOFTWARE=1 LANG=C.UTF-8 SDL_AUDIODRIVER=dummy

source "$(dirname "$0")/window_helpers.sh"
# The status dot's colour as "r g b", read at its centre.
dot() { import -window "$wid" -crop 3x3+16+802 -resize 1x1 txt:- | tail -n 1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'; }
dot_is() {
  read -r r g b <<<"$(dot)"
  case $1 in
    running) [ "$g" -gt $((r + 60)) ] && [ "$g" -gt $((b + 30)) ] ;;  # win green
    failed) [ "$r" -gt $((g + 60)) ] ;;                                # loss red
    idle) [ $((r > g ? r - g : g - r)) -lt 16 ] && [ "$r" -gt 100 ] ;; # muted grey
  esac
}
start_program() {
  (cd "$work/run" && exec "$program") >"$work/stdout.txt" 2>"$work/stderr.txt" &
  pid=$!
  wait_for xdotool search --onlyvisible --name '^Vellumark$' || fail "no visible window"
  wid=$(xdotool search --onlyvisible --name '^Vellumark$' | head -n 1)
  wait_for dot_is idle || fail "not idle at start: $(dot)"
  xdotool mousemove --window "$wid" 600 400
  sleep 0.5
}
press_start_stop() { xdotool mousemove --window "$wid" 820 25; sleep 0.3; xdotool click 1; }
close_program() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "exit status $status; $(tail -n 5 "$work/stderr.txt")"
}

# A paced test picture in place of the card.
export VELLUMARK_TEST_CAPTURE_FORMAT=lavfi VELLUMARK_TEST_CAPTURE_URL="testsrc2=size=1920x1080:rate=30,realtime"
start_program
press_start_stop
wait_for dot_is running || fail "never running: $(dot); $(tail -n 5 "$work/stderr.txt")"
sleep 1
import -window "$wid" "png:$shots/run_1.png"
sleep 0.5
import -window "$wid" "png:$shots/run_2.png"
# No input between the two: the window must keep drawing new pictures by itself during a run.
changed=$(compare -metric AE "$shots/run_1.png" "$shots/run_2.png" null: 2>&1 || true)
[ "${changed%% *}" -gt 1000 ] || fail "the live picture did not change without input ($changed pixels)"
press_start_stop
wait_for dot_is idle || fail "never idle after stop: $(dot)"
close_program

# No capture device at all: the run fails and says so.
unset VELLUMARK_TEST_CAPTURE_FORMAT VELLUMARK_TEST_CAPTURE_URL
start_program
press_start_stop
wait_for dot_is failed || fail "no failed status without a device: $(dot)"
import -window "$wid" "png:$shots/no_device.png"
close_program
echo "window run test passed; screenshots in $shots"
