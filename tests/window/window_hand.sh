#!/usr/bin/env bash
# The real window at its smallest size (720 x 520) under a quick hand: keys typed without delay (a
# press and its release reach the program together), Esc on an open device list, a long alias in
# the past-battle list and a failure text in the status bar. Screenshots stay in $shots.
# usage: window_hand.sh <vellumark> <battle documents folder> <shots folder>
set -euo pipefail
program=$(realpath "$1") documents=$(realpath "$2") shots=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
data="$work/run/battle_logs/data"
mkdir -p "$shots" "$work/home" "$data"
# Battle 1 gets an alias far wider than its row; battle 3 is the same battle without one.
long_alias="예선 3라운드 — 상대가 기합의띠를 들고 나온 아주 긴 이름의 배틀"
# The document with one key set (a number when it reads as one), keys kept in their order.
with_key() {
  python3 -c 'import json, sys
doc = json.load(open(sys.argv[1]))
doc[sys.argv[2]] = int(sys.argv[3]) if sys.argv[3].isdigit() else sys.argv[3]
print(json.dumps(doc, ensure_ascii=False, indent=2))' "$@"
}
with_key "$documents/battle_0001.json" alias "$long_alias" >"$data/battle_0001.json"
cp "$documents/battle_0002.json" "$data/"
with_key "$documents/battle_0001.json" index 3 >"$data/battle_0003.json"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LIBGL_ALWAYS_SOFTWARE=1 LANG=C.UTF-8 SDL_AUDIODRIVER=dummy
settings="$XDG_CONFIG_HOME/vellumark/settings.json"
# A capture device that is not there: starting fails with a text wider than the smallest window.
mkdir -p "$(dirname "$settings")"
echo '{"capture_device": "/dev/video-of-a-capture-card-that-is-not-plugged-in"}' >"$settings"

source "$(dirname "$0")/window_helpers.sh"
# Keys as a quick hand types them: every press and release sent at once.
keys() { xdotool key --delay 0 "$@"; }
typed() { xdotool type --delay 0 "$1"; }
# A setting as the file holds it: its JSON text (true, "battle_logs").
setting_is() { grep -qF "\"$1\": $2" "$settings"; }

(cd "$work/run" && exec "$program") 2>"$work/stderr.txt" &
pid=$!
wait_for xdotool search --onlyvisible --name '^Vellumark$' || fail "no visible window"
wid=$(xdotool search --onlyvisible --name '^Vellumark$' | head -n 1)
drawn() { import -window "$wid" "png:$work/first.png" && [ "$(convert "$work/first.png" -format %k info:)" -ge 8 ]; }
wait_for drawn || fail "nothing drawn"
xdotool windowsize "$wid" 720 520
sized() { xwininfo -id "$wid" | grep -q 'Width: 720' && xwininfo -id "$wid" | grep -q 'Height: 520'; }
wait_for sized || fail "the window did not take 720 x 520"
sleep 1

# A long alias ends before the mode and format chips: the right end of its row looks exactly like
# that of battle 3, which has the same chips and no alias. The crops leave the result mark out.
click 225 25  # 지난 배틀
xdotool mousemove --window "$wid" 460 400
shot long_alias
convert "$shots/long_alias.png" -crop 78x24+128+174 +repage "$work/row_3.png"
convert "$shots/long_alias.png" -crop 78x24+128+234 +repage "$work/row_1.png"
[ "$(convert "$work/row_3.png" -format %k info:)" -ge 8 ] || fail "no chips where battle 3's row should end"
differing=$(compare -metric AE "$work/row_3.png" "$work/row_1.png" null: 2>&1 || true)
[ "${differing%% *}" -eq 0 ] || fail "the long alias runs into the chips ($differing pixels differ)"

# Return commits an alias typed at full speed.
click 60 186  # battle 3
click 300 104  # its alias field
typed final
keys Return
wait_for grep -q '"alias": "final"' "$data/battle_0003.json" || fail "alias not written: $(grep alias "$data/battle_0003.json" || true)"
click 172 25  # 실시간

# Esc closes an open device list, so the next click does what it points at (here: "로그").
click 660 25
wait_for setting_is log false || fail "the log toggle did not answer: $(cat "$settings")"
click 693 25  # 설정
shot settings_rows
for combo in "190 191" "190 254"; do  # capture device, sound device
  wanted=$(setting_is log true && echo false || echo true)
  click $combo
  keys Escape
  sleep 0.4
  click 660 25
  wait_for setting_is log "$wanted" || fail "the click after Esc on the list at $combo was spent closing it"
done

# Ctrl+A selects the whole log folder, so the new one replaces it; Return saves it.
elsewhere="$work/elsewhere"
click 300 145
keys ctrl+a
typed "$elsewhere"
keys Return
wait_for setting_is out_dir "\"$elsewhere\"" || fail "log folder saved as: $(grep out_dir "$settings")"

# A failure wider than the window is shown whole: the status bar wraps it onto a second line
# inside the window's margin (12 px) instead of cutting it at the edge.
click 465 25  # 시작
# The bright text of the bottom 80 px beside the dot, as "width height x y".
status_text_box() {
  import -window "$wid" "png:$work/status.png"
  convert "$work/status.png" -crop 690x80+30+440 +repage -colorspace gray -threshold 60% -format '%@' info: | tr 'x+' '  '
}
two_lines() { read -r w h x y <<<"$(status_text_box)"; [ "$h" -ge 24 ]; }  # one line is about 15 px high
wait_for two_lines || fail "the failure text is not wrapped: text box $(status_text_box)"
shot failure_text
read -r w h x y <<<"$(status_text_box)"
[ $((30 + x + w)) -le 708 ] || fail "the failure text runs into the right margin: text box $w x $h at $x,$y"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status; $(tail -n 5 "$work/stderr.txt")"
echo "window hand test passed; screenshots in $shots"
