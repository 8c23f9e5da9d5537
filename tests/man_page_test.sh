#!/usr/bin/env bash
# The manual page renders without a single warning, at common widths.
#   man_page_test.sh PAGE
# Exits 77 (skipped) where man or groff is missing.
set -euo pipefail
page=$1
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
[ "$status" -ne 0 ] || echo "no warnings"
exit "$status"
