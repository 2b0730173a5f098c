#!/usr/bin/env bash
# Measures the hit-point reader on rendered frames: clean, each capture artefact alone, and all of
# them together. Run from the repository root after building hp_eval_tool:
#
#   tools/eval/hp_measure.sh [BUILD_DIR] [COUNT] [SEED] [TOOL OPTIONS, e.g. --true-names]
#
# Frames go to out/hp/<set>/ and are deleted once read (set KEEP_FRAMES=1 to keep them); each
# set's report stays in out/hp/<set>.txt.
set -euo pipefail
build=${1:-build}
count=${2:-500}
seed=${3:-1}
shift $(($# < 3 ? $# : 3))
tool="$build/tools/hp_eval_tool"
[[ -x $tool ]] || { echo "no $tool; build the hp_eval_tool target first" >&2; exit 2; }

sets=(
  "clean:"
  "jitter:--jitter 2"
  "blur:--blur 0.7"
  "brightness:--brightness 20"
  "jpeg:--jpeg 80"
  "h264:--h264 23"
  "all:--jitter 2 --blur 0.7 --brightness 20 --jpeg 80 --h264 23"
)
for entry in "${sets[@]}"; do
  name=${entry%%:*}
  read -r -a options <<< "${entry#*:}"
  dir="out/hp/$name"
  /usr/bin/python3 -m tools.eval.hp_frames --out "$dir" --count "$count" --seed "$seed" \
    --workers "${WORKERS:-3}" "${options[@]}" > /dev/null
  "$tool" "$dir" --show 100 "$@" > "out/hp/$name.txt" || true
  echo "== $name ${options[*]:-}"
  sed -n '2,/^misreads/p' "out/hp/$name.txt"
  [[ ${KEEP_FRAMES:-0} == 1 ]] || rm -f "$dir"/frame_*.png
done
