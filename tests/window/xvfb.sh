#!/usr/bin/env bash
# Runs a command in a virtual X display of its own (1920x1080, 24 bits). The server picks a free
# display number itself and reports it when it is ready (-displayfd), so window tests started at the
# same time never race for one number, as a search for a free lock file would.
# usage: xvfb.sh <command> [arguments...]
set -euo pipefail
dir=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
for _ in $(seq 1 300); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start: $(cat "$dir/log")" >&2; exit 1; }
  sleep 0.1
done
number=$(tr -dc 0-9 <"$dir/display")
[ -n "$number" ] || { echo "Xvfb named no display" >&2; exit 1; }
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
