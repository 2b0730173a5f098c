#!/usr/bin/env bash
# The real window under Xvfb: window facts, both tabs, opening a past battle, an alias typed with
# the keyboard, the settings block, and a normal close on SIGTERM. Screenshots stay in $shots.
# usage: window_smoke.sh <vellumark> <battle documents folder> <shots folder>
set -euo pipefail
program=$(realpath "$1") documents=$(realpath "$2") shots=$3
work=$(mktemp -d)
trap 'kill -TERM "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$shots" "$work/home" "$work/run/battle_logs/data"
cp "$documents"/battle_000*.json "$work/run/battle_logs/data/"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LIBGL_ALWAYS_SOFTWARE=1 LANG=C.UTF-8 SDL_AUDIODRIVER=disk
# A browser stand-in that logs its arguments, one per line, and the descriptors it was given.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<FAKE
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$work/xdg-open.args"
# No pipe: the shell would hold the pipe's descriptors while ls reads the list.
ls /proc/\$\$/fd >"$work/xdg-open.fdlist"
sort -n "$work/xdg-open.fdlist" | tr '\n' ' ' >"$work/xdg-open.fds"
FAKE
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

source "$(dirname "$0")/window_helpers.sh"
# A screenshot with fewer than 8 colours is blank (or only the background).
colours() { convert "$shots/$1.png" -format %k info:; }

# Descriptor 7 stands for one the program opens without close-on-exec (FFmpeg's capture device).
(cd "$work/run" && exec "$program") 2>"$work/stderr.txt" 7</dev/null &
pid=$!
wait_for xdotool search --onlyvisible --name '^Vellumark$' || fail "no visible window"
wid=$(xdotool search --onlyvisible --name '^Vellumark$' | head -n 1)
# The first frame takes a moment with software OpenGL; wait until something is drawn.
drawn() { import -window "$wid" "png:$work/first.png" && [ "$(convert "$work/first.png" -format %k info:)" -ge 8 ]; }
wait_for drawn || fail "nothing drawn"

geometry=$(xwininfo -id "$wid")
grep -q 'Width: 1080' <<<"$geometry" || fail "width: $geometry"
grep -q 'Height: 820' <<<"$geometry" || fail "height: $geometry"
properties=$(xprop -id "$wid")
grep -q 'WM_CLASS(STRING) = "vellumark"' <<<"$properties" || fail "window class: $(grep WM_CLASS <<<"$properties")"
grep -q 'program specified minimum size: 720 by 520' <<<"$properties" || fail "minimum size not set"
grep -q '_NET_WM_ICON(CARDINAL) = 	Icon (128 x 128)' <<<"$properties" || fail "no 128x128 icon"

shot live
[ "$(colours live)" -ge 8 ] || fail "live tab looks blank"

# The header's toggles are saved at once.
settings="$XDG_CONFIG_HOME/vellumark/settings.json"
click 1016 25  # 로그
wait_for grep -q '"log": false' "$settings" || fail "log toggle not saved: $(cat "$settings" 2>/dev/null)"
click 866 25   # the speaker: mute
wait_for grep -q '"muted": true' "$settings" || fail "mute not saved: $(cat "$settings" 2>/dev/null)"
shot live_without_log

click 225 25   # 지난 배틀
click 60 216   # second row: battle 0001 (newest first)
shot archive
[ "$(colours archive)" -ge 8 ] || fail "archive tab looks blank"

click 380 104  # the alias field
# xdotool would map each Hangul syllable onto a spare key code only while it types it, and a program
# slowed down by the sanitizers may read the key after the mapping is gone. So the syllables get
# spare key codes of their own for the rest of the test (the program's connection keeps the
# server from resetting the map).
spare=($(xmodmap -pke | awk 'NF == 3 && $2 > 8 { print $2 }' | tail -n 3))
[ "${#spare[@]}" -eq 3 ] || fail "no spare key codes for the syllables"
syllables=(UACB0 UC2B9 UC804)  # 결 승 전
for i in 0 1 2; do xmodmap -e "keycode ${spare[$i]} = ${syllables[$i]} ${syllables[$i]}"; done
xdotool key --delay 200 "${syllables[@]}" Return
wait_for grep -q '"alias": "결승전"' "$work/run/battle_logs/data/battle_0001.json" || fail "alias not written: $(grep alias "$work/run/battle_logs/data/battle_0001.json" || true)"

click 990 64   # the credit line's link
wait_for test -s "$work/xdg-open.fds" || fail "the link started nothing"
[ "$(cat "$work/xdg-open.args")" = "$(realpath "$documents/../../../README.md")" ] || fail "link arguments: $(cat "$work/xdg-open.args")"
# Only the standard three and the shell's own script descriptor: nothing of ours leaks into a child.
[ "$(cat "$work/xdg-open.fds")" = "0 1 2 255 " ] || fail "the child inherited descriptors: $(cat "$work/xdg-open.fds")"

click 1055 25  # 설정
shot settings
[ "$(colours settings)" -ge 8 ] || fail "settings block looks blank"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM; $(cat "$work/stderr.txt")"
[ ! -e "$work/run/imgui.ini" ] || fail "imgui.ini written into the working folder"
echo "window smoke test passed; screenshots in $shots"
