#!/usr/bin/env bash
# Installs everything the build and the tests need. Idempotent: with everything present it does no
# network work. ONNX Runtime is fetched once into a cache folder outside the build tree.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# The same rule as cmake/onnxruntime.cmake: an empty variable counts as unset.
cache="${VELLUMARK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vellumark}"

apt_packages=(
  build-essential cmake pkg-config gzip ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev zlib1g-dev libpng-dev libicu-dev
  libavdevice-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libsdl2-dev libimgui-dev libstb-dev libfreetype-dev libfontconfig-dev libgl-dev libgl1-mesa-dri
  fonts-nanum fonts-noto-core fonts-dejavu-core
  ffmpeg python3 python3-onnx python3-pil python3-numpy xvfb xauth imagemagick xdotool x11-utils x11-xserver-utils
  dpkg-dev binutils debian-archive-keyring
)

install_apt_packages() {
  local missing=()
  for p in "${apt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The mirror of the system's own bookworm source, read at run time.
debian_mirror() {
  local uri
  uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
        | awk '{print $2}' | grep -v security | head -n 1 || true)
  if [ -z "$uri" ]; then
    uri=$(grep -hE '^\s*deb\s' /etc/apt/sources.list 2>/dev/null | grep bookworm \
          | grep -v security | awk '{print $2}' | head -n 1 || true)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian mirror found in the apt sources" >&2; return 1; }
  echo "$uri"
}

# Headers from the unstable suite's libonnxruntime-dev, downloaded with a private apt configuration
# (never added to the system's sources, never installed).
fetch_ort_headers() {
  local dest="$1" tmp mirror
  tmp=$(mktemp -d)
  mirror=$(debian_mirror)
  mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/etc/preferences.d" "$tmp/dl"
  : > "$tmp/status"
  cat > "$tmp/sources.list" <<SRC
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror sid main
SRC
  local opts=(-o Dir::Etc::SourceList="$tmp/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::Etc::PreferencesParts="$tmp/etc/preferences.d"
              -o Dir::State::Lists="$tmp/lists" -o Dir::State::Status="$tmp/status"
              -o Dir::Cache="$tmp/cache" -o APT::Architecture=amd64 -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -q >/dev/null
  local version
  version=$(apt-cache "${opts[@]}" show libonnxruntime-dev | awk '/^Version:/{print $2; exit}')
  (cd "$tmp/dl" && apt-get "${opts[@]}" download libonnxruntime-dev >/dev/null)
  dpkg-deb -x "$tmp"/dl/libonnxruntime-dev_*.deb "$tmp/x"
  mkdir -p "$dest/include"
  cp -r "$tmp"/x/usr/include/onnxruntime/. "$dest/include/"
  echo "${version%%-*}" | sed 's/^[0-9]*://; s/+.*//' > "$dest/version"
  rm -rf "$tmp"
}

# The runtime library of the same upstream version from the npm package onnxruntime-node.
fetch_ort_library() {
  local dest="$1" version tmp
  version=$(cat "$dest/version")
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "onnxruntime-node@$version" >/dev/null)
  tar -xzf "$tmp"/onnxruntime-node-*.tgz -C "$tmp" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  mkdir -p "$dest/lib"
  cp "$tmp/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$dest/lib/"
  ln -sf libonnxruntime.so.1 "$dest/lib/libonnxruntime.so"
  rm -rf "$tmp"
}

ort_ready() {
  local d="$1"
  [ -s "$d/version" ] && [ -f "$d/include/onnxruntime_c_api.h" ] && [ -f "$d/lib/libonnxruntime.so.1" ] \
    && grep -q "VERS_$(cat "$d/version")" <(strings "$d/lib/libonnxruntime.so.1" 2>/dev/null || true)
}

install_onnxruntime() {
  local d="$cache/onnxruntime"
  if ort_ready "$d"; then return 0; fi
  echo "setup: fetching ONNX Runtime into $d"
  rm -rf "$d"; mkdir -p "$d"
  fetch_ort_headers "$d"
  fetch_ort_library "$d"
  ort_ready "$d" || { echo "setup: ONNX Runtime library and headers do not match" >&2; return 1; }
}

install_apt_packages
# npm ships with the machine's Node.js; Debian's own npm only where there is none.
command -v npm >/dev/null || { apt_packages=(npm); install_apt_packages; }
install_onnxruntime
echo "setup: ONNX Runtime $(cat "$cache/onnxruntime/version") in $cache/onnxruntime"
