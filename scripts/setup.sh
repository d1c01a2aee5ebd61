#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run, test and benchmark.
# Idempotent: when everything is present it prints nothing and exits at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6svg6 qt6-translations-l10n
  libgl-dev
  libtiff-dev libtiff-tools zlib1g-dev
  libjpeg62-turbo-dev libturbojpeg0-dev libzstd-dev
  libqpdf-dev qpdf
  libpoppler-qt6-dev img2pdf
  libcurl4-openssl-dev ca-certificates
  libsane-dev libsane1 sane-utils sane-airscan
  libopencv-core-dev libopencv-imgproc-dev
  libcpp-httplib-dev libssl-dev
  libbenchmark-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-eng
  clang libclang-rt-14-dev clang-format
  fonts-wqy-microhei
  xvfb xauth x11-apps imagemagick
  mupdf-tools poppler-utils ghostscript
  python3 openssl curl
  desktop-file-utils appstream lintian dpkg-dev xdg-utils debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
