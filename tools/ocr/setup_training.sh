#!/bin/bash
# Installs what training the text-line model needs beyond the program's own build: Debian's torch and
# the Korean font packages whose faces the line generator draws with. Idempotent and quick when
# everything is present. Kept apart from scripts/setup.sh so that the CI machine stays small.
set -euo pipefail

# OpenBLAS: with only the reference BLAS, torch's matrix products run on one thread and training is
# about ten times slower.
PACKAGES=(
  python3-torch python3-numpy python3-pil libopenblas0-pthread python3-fonttools
  fonts-noto-cjk fonts-noto-cjk-extra
  fonts-nanum fonts-nanum-extra fonts-nanum-coding
  fonts-unfonts-core fonts-unfonts-extra
  fonts-baekmuk fonts-alee fonts-lexi-gulim fonts-lexi-saebom fonts-naver-d2coding
  fonts-wqy-zenhei fonts-unifont
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" || {
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  }
fi

# Korean faces from the npm registry, into a folder of their own that fontconfig does not scan (the
# program's own font look-up stays as it was). Ready-made TrueType files are copied as they are; the
# web font packages ship each face as numbered WOFF slices, which are joined into one file per weight.
FONT_DIR="${VELLUMARK_TRAINING_FONTS:-$HOME/.local/share/vellumark/training-fonts}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# package@version, then the files to copy (paths inside the package, globs allowed)
TTF_PACKAGES=(
  "pretendard@1.3.9|package/dist/public/static/alternative/Pretendard-*.ttf"
  "spoqa-han-sans@3.3.0|package/Subset/SpoqaHanSansNeo/SpoqaHanSansNeo-*.ttf"
  "galmuri@2.40.3|package/dist/Galmuri?.ttf package/dist/Galmuri??.ttf package/dist/Galmuri11-*.ttf package/dist/GalmuriMono?.ttf package/dist/GalmuriMono??.ttf"
)
# package@version, then the weights to join
SLICED_PACKAGES=(
  "@fontsource/black-han-sans@5.3.0|400"
  "@fontsource/gaegu@5.3.0|300 400 700"
  "@fontsource/gothic-a1@5.3.0|100 300 500 700 900"
  "@fontsource/gowun-batang@5.3.0|400 700"
  "@fontsource/gugi@5.3.0|400"
  "@fontsource/ibm-plex-sans-kr@5.3.0|100 300 400 500 700"
  "@fontsource/poor-story@5.3.0|400"
  "@fontsource/sunflower@5.3.1|300 500 700"
)

fetch() {   # package@version -> unpacked into a fresh folder, printed
  local work
  work="$(mktemp -d)"
  (cd "$work" && npm pack --silent "$1" >/dev/null && tar xzf ./*.tgz)
  echo "$work"
}

mkdir -p "$FONT_DIR"
for entry in "${TTF_PACKAGES[@]}"; do
  spec="${entry%%|*}"
  name="${spec%@*}"
  [[ -e "$FONT_DIR/.$name.done" ]] && continue
  work="$(fetch "$spec")"
  for pattern in ${entry#*|}; do
    cp $work/$pattern "$FONT_DIR/"
  done
  rm -rf "$work"
  touch "$FONT_DIR/.$name.done"
done
for entry in "${SLICED_PACKAGES[@]}"; do
  spec="${entry%%|*}"
  family="${spec%@*}"
  family="${family#@fontsource/}"
  [[ -e "$FONT_DIR/.$family.done" ]] && continue
  work="$(fetch "$spec")"
  for weight in ${entry#*|}; do
    /usr/bin/python3 "$HERE/merge_slices.py" "$FONT_DIR/$family-$weight.ttf" \
      "$work"/package/files/"$family"-*-"$weight"-normal.woff
  done
  rm -rf "$work"
  touch "$FONT_DIR/.$family.done"
done
