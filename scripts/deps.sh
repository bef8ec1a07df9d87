#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test Ardelle.
# Safe to run again: only what is missing or out of date is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev zlib1g-dev nlohmann-json3-dev
  libbrotli-dev brotli libsecret-1-dev libhowardhinnant-date-dev tzdata libicu-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  clang-format clang-tidy ccache
  nodejs npm
  xvfb xauth dbus dbus-x11 at-spi2-core webkit2gtk-driver libgl1-mesa-dri
  gstreamer1.0-libav gstreamer1.0-plugins-bad fonts-dejavu-core
  gir1.2-atspi-2.0 python3-gi locales openssl orca xdotool
  libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
  librsvg2-bin desktop-file-utils appstream dpkg-dev
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node may come from outside Debian (already newer); do not fight it.
if command -v node >/dev/null 2>&1; then
  tmp=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]}")
fi
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^fr_FR.utf8$'; then
  if [ -w /etc/locale.gen ]; then
    sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
  fi
fi

# npm ci wipes node_modules; run it only when the lock file changed since the last install.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.ardelle-installed-lock
  want=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
  if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
fi
