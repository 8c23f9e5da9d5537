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
  deb) tools=(cpack dpkg-deb dpkg dpkg-shlibdeps file) ;;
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
    dpkg-deb --field "$deb" Package Version Architecture Depends
    dpkg -x "$deb" "$work/root"
    root=$work/root/usr
    # The package asks for a C library at least as new as the newest symbol
    # version the program takes from it, and for the C++ library where the
    # program loads it.
    depends=$(dpkg-deb --field "$deb" Depends)
    if command -v objdump > /dev/null; then
      needed=$(objdump -T "$root/bin/cfgconv" |
        grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' | cut -d_ -f2 | sort -uV | tail -n 1)
      asked=$(sed -n 's/.*libc6 (>= \([^)]*\)).*/\1/p' <<< "$depends")
      [ -n "$needed" ] || { echo "FAIL: no C library symbol found" >&2; exit 1; }
      if [ -z "$asked" ] || dpkg --compare-versions "$asked" lt "$needed"; then
        echo "FAIL: the program needs libc6 $needed, the package asks for:" \
          "${asked:-none}" >&2
        exit 1
      fi
      if objdump -p "$root/bin/cfgconv" | grep -q 'NEEDED *libstdc++' &&
        ! grep -q 'libstdc++6' <<< "$depends"; then
        echo "FAIL: the program loads libstdc++ and the package omits it" >&2
        exit 1
      fi
    fi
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
