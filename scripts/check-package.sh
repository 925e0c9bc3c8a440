#!/usr/bin/env bash
# Builds the Debian package in a Release build, checks what it holds (desktop entry, AppStream
# data, icons, manual page, licence and change log), runs lintian on it (its errors and
# warnings fail the check) and runs the packaged program's --version and --help from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --packaging
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
cmake --build build-package -j"${ZX_JOBS:-$(nproc)}"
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
         usr/share/icons/hicolor/48x48/apps/zandorix.png usr/share/man/man1/zandorix.1.gz \
         usr/share/doc/zandorix/copyright usr/share/doc/zandorix/changelog.gz; do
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
for r in x-terminal-emulator xdg-utils; do
  dpkg-deb -f "$deb" Recommends | grep -q "$r" || { echo "the package does not recommend $r"; fail=1; }
done
grep -q "<project_license>GPL-3.0-or-later</project_license>" \
  "$root/usr/share/metainfo/org.zandorix.Zandorix.metainfo.xml" || { echo "no licence in the AppStream data"; fail=1; }
# lintian: errors and warnings fail the check (as root it needs to be told that is fine).
lintian_out=$(lintian --allow-root --fail-on error,warning "$deb" 2>&1) || {
  printf '%s\n' "$lintian_out"
  echo "lintian finds fault with the package"
  fail=1
}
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
