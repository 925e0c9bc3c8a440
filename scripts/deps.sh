#!/usr/bin/env bash
# Installs what building and testing Zandorix needs and is missing on this machine.
# As root it runs apt-get; otherwise it prints the one apt-get line to run.
set -euo pipefail

packages=(cmake make g++ pkg-config qt6-base-dev libgl-dev googletest libgtest-dev
          zip unzip libarchive-tools p7zip-full libzip-dev zlib1g-dev liblzma-dev libssl-dev python3 dbus-daemon
          dosfstools acl clang-format libncurses-dev libchafa-dev libglib2.0-dev libvterm-dev tmux
          openssh-server sshfs)  # the last two: a real sftp drive in the tests
case "${1:-}" in
  --with-display) packages+=(xvfb xauth openbox xdotool x11-apps imagemagick) ;;
  --packaging) packages+=(dpkg-dev desktop-file-utils appstream file lintian) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
