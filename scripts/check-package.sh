#!/usr/bin/env bash
# Builds the Debian package in a Release build, checks what it holds (desktop entry, AppStream
# data, icons, manual page) and runs the packaged program's --version and --help from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --packaging
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
cmake --build build-package -j"$(nproc)"
rm -f build-package/zandorix_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/zandorix_*.deb)
echo "package: $deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
contents=$(dpkg-deb -c "$deb")
fail=0
for f in usr/bin/zandorix usr/share/applications/org.zandorix.Zandorix.desktop \
         usr/share/metainfo/org.zandorix.Zandorix.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/zandorix.svg \
         usr/share/icons/hicolor/48x48/apps/zandorix.png usr/share/man/man1/zandorix.1; do
  if ! grep -q "\./$f\$" <<<"$contents"; then
    echo "missing from the package: /$f"
    fail=1
  fi
done
for tool in pkzip pkunzip; do
  if [ -f "build-package/tools/$tool" ] && ! grep -q "/$tool\$" <<<"$contents"; then
    echo "missing from the package: the companion $tool"
    fail=1
  fi
done
desktop-file-validate "$root/usr/share/applications/org.zandorix.Zandorix.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.zandorix.Zandorix.metainfo.xml" >/dev/null
dpkg-deb -f "$deb" Depends | grep -q libqt6 || { echo "the package does not depend on Qt"; fail=1; }
# The terminal face: curses and the picture library.
dpkg-deb -f "$deb" Depends | grep -q libncursesw6 || { echo "the package does not depend on ncursesw"; fail=1; }
dpkg-deb -f "$deb" Depends | grep -q libchafa0 || { echo "the package does not depend on chafa"; fail=1; }
version=$("$root/usr/bin/zandorix" --version)
[ "$version" = "zandorix 1.1" ] || { echo "unexpected --version: $version"; fail=1; }
"$root/usr/bin/zandorix" --help | grep -q "Usage: zandorix" || { echo "--help says no usage"; fail=1; }
"$root/usr/bin/zandorix" --help | grep -q -- "--tty" || { echo "--help does not name the terminal face"; fail=1; }
# What apt would do with it here: every dependency must resolve.
if [ "$(id -u)" -eq 0 ]; then
  apt-get install -s "$PWD/$deb" >/dev/null || { echo "apt cannot install the package"; fail=1; }
fi
[ $fail -eq 0 ] && echo "package ok: $version"
exit $fail
