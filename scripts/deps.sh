#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Fast when everything is present: only dpkg is asked, apt runs only for what is missing.
#   scripts/deps.sh           everything: the game, the server, the tests and the tools
#   scripts/deps.sh --server  what the server and its tests need, none of the client's libraries
set -euo pipefail

# The server, its tests and the sanitizer runtimes (g++ brings them). postgresql is the server
# the store tests run against (scripts/test starts a throwaway one). iso-codes and
# famfamfam-flag-png are the account backend's country list and flag pictures.
SERVER_PACKAGES=(
  build-essential cmake git
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libboost-dev libssl-dev
  libsqlite3-dev libpq-dev postgresql libsodium-dev pkg-config
  libgtest-dev libgmock-dev googletest
  iso-codes famfamfam-flag-png
)
# The game on top of that: window, fonts, sound, keyring, and what looks at the window.
CLIENT_PACKAGES=(
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev
  libharfbuzz-dev libfreetype-dev libfontconfig-dev fonts-noto-core
  libcli11-dev libsecret-1-dev libbenchmark-dev
  xvfb xauth xdotool
)

case "${1:-}" in
  --server) PACKAGES=("${SERVER_PACKAGES[@]}") ;;
  "") PACKAGES=("${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}") ;;
  *) echo "usage: scripts/deps.sh [--server]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "deps: need root or sudo to install: ${missing[*]}" >&2; exit 1
  fi
fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
