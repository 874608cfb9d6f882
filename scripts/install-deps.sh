#!/usr/bin/env bash
# Installs the Debian packages the reader, its tools and its tests need, when they are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev libgif-dev libimagequant-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  console-setup-linux
  clang libclang-rt-dev
  libvorbis-dev # vornix export: the music as Ogg Vorbis
  nettle-dev # vornix service-worker: the site's version, a SHA-256
  libzip-dev # an issue as its archive's zip
  tidy # the export test checks the web edition's HTML
  # --video: the encoders, the containers and the picture's conversion to 4:2:0
  libavcodec-dev
  libavformat-dev
  libavutil-dev
  libswscale-dev
)

# --web: the browser build's compiler; --browser: a browser and its driver for the page's tests.
for group in "$@"; do
  case "$group" in
  --web) packages+=(emscripten) ;;
  --browser) packages+=(chromium chromium-driver python3-selenium) ;;
  *) echo "install-deps.sh: unknown group $group (--web, --browser)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
