#!/usr/bin/env bash
# The manual page renders without a single warning, at common widths, fits
# 80 columns, and, as the README does, tells every error number and every
# report location the program can give.
#   man_page_test.sh PAGE SOURCE_DIR
# Exits 77 (skipped) where man or groff is missing.
set -euo pipefail
page=$1
source=$2
if ! command -v man > /dev/null || ! command -v groff > /dev/null; then
  echo "man or groff is missing: skipped"
  exit 77
fi
status=0
for width in 60 80 120; do
  warnings=$(MANWIDTH=$width man --warnings -l "$page" 2>&1 > /dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL at width $width:"
    echo "$warnings"
    status=1
  fi
done
warnings=$(groff -ww -z -t -man "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "FAIL under groff -ww:"
  echo "$warnings"
  status=1
fi
widest=$(MANWIDTH=80 man -l "$page" 2> /dev/null | wc -L)
if [ "$widest" -gt 80 ]; then
  echo "FAIL: a line of $widest columns at a width of 80"
  status=1
fi

# Every error number the system's mappings and the run can give (the text
# file's own 102 to 105 tell of a misuse no run makes), and every location.
numbers=$(grep -oh '\bk[A-Z][A-Za-z]*' "$source"/linux/*.cc \
  "$source"/windows/*.cc "$source"/convert/*.cc | sort -u |
  while read -r name; do
    sed -n "s/^inline constexpr ErrorNumber $name = \([0-9]*\);.*/\1/p" \
      "$source/system/error_number.h"
  done)
[ -n "$numbers" ] || { echo "FAIL: no error numbers found"; status=1; }
for number in $numbers; do
  [ "$number" -eq 0 ] && continue
  grep -qx "\.B $number" "$page" ||
    { echo "FAIL: error $number is not in the manual page"; status=1; }
  grep -q "^| $number | " "$source/README.md" ||
    { echo "FAIL: error $number is not in the README"; status=1; }
done
locations=$(sed -n 's/.*{0x\([0-9A-F]\{4\}\), 0x\([0-9A-F]\{4\}\)}.*/\1:\2/p' \
  "$source/convert/check_points.h")
[ "$(wc -w <<< "$locations")" -eq 9 ] ||
  { echo "FAIL: not nine locations in check_points.h"; status=1; }
for location in $locations; do
  grep -qx "\.B $location" "$page" ||
    { echo "FAIL: location $location is not in the manual page"; status=1; }
  grep -q "^| $location | " "$source/README.md" ||
    { echo "FAIL: location $location is not in the README"; status=1; }
done
[ "$status" -ne 0 ] || echo "no warnings; fits 80 columns; every number and location"
exit "$status"
