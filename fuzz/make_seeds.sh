#!/bin/sh
# Makes the seed corpus for zip_reader_fuzz with the real archivers: make_seeds.sh DIR
set -eu
out=$(mkdir -p "$1" && cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'hello\n' > 'Read Me.TXT'
printf 'x' > Short
mkdir Sub && printf 'data' > Sub/File.Dat
if command -v zip >/dev/null; then
  zip -q -X "$out/plain.zip" Short Sub/File.Dat
  echo 'archive comment' | zip -q -z "$out/comment.zip" 'Read Me.TXT' Short
  zip -q -fz "$out/zip64.zip" Short Sub/File.Dat
fi
if command -v bsdtar >/dev/null; then
  bsdtar --format zip -cf "$out/bsdtar.zip" 'Read Me.TXT' Sub
  bsdtar --format zip --options zip:zip64 -cf "$out/bsdtar64.zip" Short
fi
if command -v python3 >/dev/null; then
  python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
zipfile.ZipFile(out + '/empty.zip', 'w').close()
with zipfile.ZipFile(out + '/extras.zip', 'w') as z:
    i = zipfile.ZipInfo('Ünïcode Name.txt'); i.comment = b'file comment'; i.extra = b'\x99\x99\x02\x00ab'
    z.writestr(i, b'1')
    z.comment = b'PK\x05\x06 inside a comment'
with zipfile.ZipFile(out + '/many.zip', 'w') as z:
    for n in range(200):
        z.writestr('f%03d' % n, b'')
PY
fi
