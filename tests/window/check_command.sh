#!/usr/bin/env bash
# "vellumark --check": the exact report and exit status 0, with every resource, with one missing,
# and without a settings folder; no window is opened (no display is given).
# usage: check_command.sh <vellumark>
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
fail() { echo "FAIL: $*" >&2; exit 1; }
resources=(ocr_tool/korean_rec.onnx ocr_tool/korean_dict.txt ocr_tool/dinov2_vits14_392.onnx
           ocr_tool/pokemon_embeddings.json base_stats.csv)

# A working folder that holds the resources is the resource folder.
mkdir -p "$work/full/ocr_tool" "$work/home"
for r in "${resources[@]}"; do echo x >"$work/full/$r"; done
out=$(cd "$work/full" && HOME="$work/home" XDG_CONFIG_HOME= "$program" --check) || fail "exit status $?"
expected="자원 위치  .
설정 파일  $work/home/.config/vellumark/settings.json (아직 없음)
저장 위치  $work/full/battle_logs

  있음  ocr_tool/korean_rec.onnx
  있음  ocr_tool/korean_dict.txt
  있음  ocr_tool/dinov2_vits14_392.onnx
  있음  ocr_tool/pokemon_embeddings.json
  있음  base_stats.csv

쓸 준비가 됐습니다"
[ "$out" = "$expected" ] || fail "complete installation:
$out"

# One missing, and neither HOME nor XDG_CONFIG_HOME: no settings file.
rm "$work/full/ocr_tool/dinov2_vits14_392.onnx"
out=$(cd "$work/full" && env -u HOME -u XDG_CONFIG_HOME "$program" --check) || fail "exit status $?"
grep -qx '설정 파일  (없음)' <<<"$out" || fail "settings line without HOME: $out"
grep -qx '  없음  ocr_tool/dinov2_vits14_392.onnx' <<<"$out" || fail "missing resource line: $out"
[ "$(tail -n 1 <<<"$out")" = "빠진 게 있습니다" ] || fail "last line: $out"
[ ! -e "$work/full/battle_logs" ] || fail "the check created the log folder"
echo "check command passed"
