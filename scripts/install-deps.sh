#!/usr/bin/env bash
# Installs every Debian 12 package the program, its tools and its tests need.
# Idempotent: packages already present are skipped, and `apt-get update` only
# runs when something is actually missing.
set -euo pipefail

PACKAGES=(
  # toolchain; clang and its runtime build the fuzz targets (-DPOS_FUZZ=ON)
  build-essential cmake pkg-config git zip unzip
  clang libclang-rt-14-dev
  # TLS is always verified against the system store
  ca-certificates
  # libraries the program links
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev
  rapidjson-dev
  liblog4cplus-dev
  libpaho-mqtt-dev libpaho-mqttpp-dev
  libssl-dev
  libboost-dev
  libqrencode-dev
  libsdl2-dev
  libcairo2-dev libpango1.0-dev
  libpugixml-dev libzip-dev
  libglib2.0-dev
  linux-libc-dev  # <linux/lp.h>: LPGETSTATUS for USB and parallel printer status
  fonts-wqy-microhei
  xdg-utils
  # alert sounds: players, the freedesktop theme for the fallback, and the
  # tools scripts/make-alert-sounds.sh makes music/ with
  pulseaudio-utils alsa-utils sound-theme-freedesktop
  espeak-ng sox
  # test and benchmark support
  libgtest-dev libgmock-dev libbenchmark-dev
  jq  # bench/run-all.sh reads the benchmarks' JSON output
  libcpp-httplib-dev
  mosquitto mosquitto-clients
  openssl
  xvfb xauth openbox x11-apps imagemagick libxtst6
  dbus-daemon  # a private session bus for the tray tests
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
