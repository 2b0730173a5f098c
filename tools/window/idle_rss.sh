#!/usr/bin/env bash
# The resident memory of an idle window: starts the program in a virtual X display with software
# OpenGL and an empty home, waits until it has drawn and settled, prints its VmRSS, RssAnon and
# RssFile and the largest anonymous mappings, and closes it.
# usage: tools/window/idle_rss.sh <vellumark> [seconds to settle, default 6]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${DISPLAY:-}" ]; then exec bash "$here/tests/window/xvfb.sh" bash "$0" "$@"; fi
program=$(realpath "$1") settle=${2:-6}
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LIBGL_ALWAYS_SOFTWARE=1 LANG=C.UTF-8 SDL_AUDIODRIVER=dummy
(cd "$work/run" && exec "$program") 2>"$work/stderr.txt" &
pid=$!
for _ in $(seq 1 600); do xdotool search --onlyvisible --name '^Vellumark$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep "$settle"
grep -E '^(VmRSS|RssAnon|RssFile):' "/proc/$pid/status"
echo "largest anonymous mappings (kB):"
awk '/^[0-9a-f]+-/ { name = $6 } /^Rss:/ { if (name == "" && $2 >= 1024) print "  " $2 }' "/proc/$pid/smaps" | sort -rn | head -n 5
