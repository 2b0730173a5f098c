#!/usr/bin/env bash
# With no font that fontconfig knows and no bundled font, the fonts fall back to ImGui's own with
# the missing-font line on standard error, and the atlas still builds.
# usage: fonts_missing.sh <font_atlas_tool>
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><cachedir>$work/cache</cachedir></fontconfig>
CONF
(cd "$work" && FONTCONFIG_FILE="$work/fonts.conf" "$tool") >"$work/out.txt" 2>"$work/err.txt" || { echo "FAIL: exit status $?"; exit 1; }
grep -qx '한글 글꼴을 못 찾았습니다. 글자가 네모로 보입니다.' "$work/err.txt" || { echo "FAIL: no missing-font line: $(cat "$work/err.txt")"; exit 1; }
grep -q '^atlas ' "$work/out.txt" || { echo "FAIL: no atlas: $(cat "$work/out.txt")"; exit 1; }
echo "missing fonts handled"
