# Helpers the window tests source: a failure line, a bounded wait, clicks and screenshots of the
# window "$wid" into the folder "$shots".

# The X, OpenGL and D-Bus libraries keep memory that LeakSanitizer reports with stacks it cannot
# name; leaks of our own code are checked by the unit tests, so the whole program skips the check.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits (bounded by WAIT_TENTHS tenths of a second) until the command succeeds. Start-up is slow in
# the sanitizer build on a busy machine, so the bound is generous.
WAIT_TENTHS=600
wait_for() { local i; for i in $(seq 1 "$WAIT_TENTHS"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
shot() { sleep 0.5; import -window "$wid" "png:$shots/$1.png"; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.4; }
