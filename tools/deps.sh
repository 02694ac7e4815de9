#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build g++ pkg-config nlohmann-json3-dev libicu-dev dpkg-dev ccache file
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Windows cross build and its tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
  # the Windows installer
  nsis
  # fuzzing
  clang libclang-rt-14-dev
  # Linux shell, its spell-check dictionaries and the package check
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  hunspell-ru hunspell-en-us lintian
  # page and end-to-end tests, icons
  curl chromium xvfb xauth xdotool x11-utils dbus dbus-x11 imagemagick librsvg2-bin icoutils strace
  # fonts for the pages, the client's window and Wine's dialogs (Cyrillic included)
  fonts-dejavu-core fonts-liberation
  # the web engine's media and image decoders the pages use
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js: whichever the machine has; Debian's otherwise.
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page-test tooling from npm (playwright-core drives Debian's Chromium; no browser download).
# npm ci wipes node_modules, so it runs only when the installed tree differs from the lock file.
if [ -f package-lock.json ]; then
  stamp=node_modules/.norvo-lock.sha256
  want=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    npm ci --no-audit --no-fund --loglevel=error
    echo "$want" >"$stamp"
  fi
fi
