#!/usr/bin/env bash
# Makes the Windows ZIP from the build tree and checks what a Windows user
# gets: the program without debug sections, and texts whose every line ends
# in CR LF, as Notepad shows lines, recommending no tool Windows lacks.
#   windows_package_test.sh BUILD_DIR OBJDUMP
# Exits 77 (skipped) where cpack or unzip is missing.
set -euo pipefail
build=$1
objdump=$2
for tool in cpack unzip "$objdump"; do
  command -v "$tool" > /dev/null ||
    { echo "$tool is missing: the ZIP is not checked"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$work/package" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
zip=$(ls "$work"/package/cfgconv-*-win64.zip)
unzip -q "$zip" -d "$work/zip"
ls "$work/zip"

test -f "$work/zip/cfgconv.exe" || fail "no cfgconv.exe"
if "$objdump" -h "$work/zip/cfgconv.exe" | grep -q '\.debug'; then
  fail "cfgconv.exe carries debug sections"
fi
texts=(README.txt LICENSE.txt)
test -f "$build/cfgconv.txt" && texts+=(cfgconv.txt)
for text in "${texts[@]}"; do
  file=$work/zip/$text
  test -s "$file" || fail "no $text"
  # A line feed not after a carriage return is a line Notepad may not show.
  if LC_ALL=C grep -q -v $'\r$' "$file"; then
    fail "$text has a line that does not end in CR LF"
  fi
done
grep -q -F 'cfgconv NAME converts' "$work/zip/README.txt" ||
  fail "README.txt is not the Windows README"
for tool in unix2dos dos2unix sed awk; do
  if grep -q -w "$tool" "$work/zip/README.txt"; then
    fail "README.txt recommends $tool, which Windows lacks"
  fi
done
echo "the ZIP: a stripped program and ${#texts[@]} texts in CR LF"
