#!/usr/bin/env bash
# Installs the build tree, by cmake --install or as a Debian package, into a
# temporary root; checks that the program and its manual page are there and
# that the installed program converts a sample.
#   install_test.sh cmake|deb BUILD_DIR SAMPLE.CFG
# Exits 77 (skipped) where a tool for that way is missing.
set -euo pipefail
how=$1
build=$2
sample=$3
case "$how" in
  cmake) tools=(cmake) ;;
  deb) tools=(cpack dpkg-deb dpkg) ;;
  *) tools=() ;;
esac
for tool in "${tools[@]}"; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is missing: installing by $how skipped"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$how" in
  cmake)
    cmake --install "$build" --prefix "$work/root" > /dev/null
    root=$work/root
    ;;
  deb)
    (cd "$build" && cpack -G DEB -B "$work/package" > /dev/null)
    deb=$(ls "$work"/package/cfgconv_*.deb)
    dpkg-deb --field "$deb" Package Version Architecture
    dpkg -x "$deb" "$work/root"
    root=$work/root/usr
    ;;
  *)
    echo "unknown way to install: $how" >&2
    exit 2
    ;;
esac

test -x "$root/bin/cfgconv" || { echo "FAIL: no bin/cfgconv" >&2; exit 1; }
page=$root/share/man/man1/cfgconv.1.gz
test -f "$page" || { echo "FAIL: no share/man/man1/cfgconv.1.gz" >&2; exit 1; }
zcat "$page" | grep -q '^\.TH CFGCONV 1 ' || { echo "FAIL: not the cfgconv page" >&2; exit 1; }
for file in copyright changelog.gz; do
  test -f "$root/share/doc/cfgconv/$file" ||
    { echo "FAIL: no share/doc/cfgconv/$file" >&2; exit 1; }
done
if command -v man > /dev/null; then
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "cfgconv - convert a DOS configuration file in place" ||
    { echo "FAIL: the manual page does not render" >&2; exit 1; }
fi

cp "$sample" "$work/sample.CFG"
(cd "$work" && "$root/bin/cfgconv" sample)
expected=$'1=640,480,1\r\n'
grep -q -F "$expected" "$work/sample.CFG" || { echo "FAIL: sample not converted" >&2; exit 1; }
test ! -e "$work/sample.\$\$\$" || { echo "FAIL: temporary file left" >&2; exit 1; }
echo "installed by $how: program and manual page present, sample converted"
