#!/bin/bash
# Installs what training the text-line model needs beyond the program's own build: Debian's torch and
# the Korean font packages whose faces the line generator draws with. Idempotent and quick when
# everything is present. Kept apart from scripts/setup.sh so that the CI machine stays small.
set -euo pipefail

# OpenBLAS: with only the reference BLAS, torch's matrix products run on one thread and training is
# about ten times slower.
PACKAGES=(
  python3-torch python3-numpy python3-pil libopenblas0-pthread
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
