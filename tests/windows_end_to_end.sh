#!/usr/bin/env bash
# Runs the Windows program under Wine on real files, one case at a time.
#   windows_end_to_end.sh WINE CFGCONV_EXE HOLD_EXE SOURCE_DIR
# WINEPREFIX must name the prefix to use. Wine cannot send a console's
# Ctrl-C or Ctrl-Break to a program started here, so the break is tested
# over the fakes only (the run's hold and release, in the unit tests).
set -uo pipefail
wine=$1
exe=$2
hold=$3
source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
runs=0

cfgconv() { "$wine" "$exe" "$@" 2>/dev/null; }
attributes() { "$wine" cmd /c attrib "$1" 2>/dev/null | cut -c1-12; }

# check TITLE WANTED_STATUS WANTED_REPORT ARGUMENT
check() {
  local title=$1 status=$2 report=$3 argument=$4 got_report got_status
  runs=$((runs + 1))
  got_report=$(cfgconv "$argument" | od -An -c | tr -s ' ')
  got_status=${PIPESTATUS[0]}
  local want
  want=$(printf '%b' "$report" | od -An -c | tr -s ' ')
  if [ "$got_status" != "$status" ] || [ "$got_report" != "$want" ]; then
    echo "FAIL: $title: status $got_status, report '$got_report'"
    failures=$((failures + 1))
  fi
}
expect() {  # TITLE CONDITION...
  local title=$1
  shift
  if ! "$@"; then
    echo "FAIL: $title"
    failures=$((failures + 1))
  fi
}

cp "$source/examples/sample.CFG" sample.CFG
check "the sample" 0 "" sample
expect "the sample converts byte for byte" cmp -s sample.CFG "$source/examples/sample.converted"
expect "no temporary file is left" test ! -e 'sample.$$$'

# Contents that test the line rules, byte for byte: input, then output.
hostile=(
  '\0\377=\200\r\n\377\377=\0\0\r\n' '\0\377=\200\r\n\377\377=\0\0\r\n'
  '1=a\n2=b\n' '1=a\n2=b\n,1\r\n'
  '1=a\r\n\x1a2=b\r\n' '1=a,1\r\n'
  '1=a\x1azz\r\n' '1=a,1\r\n'
  '1=a\r2=b\r' '1=a,1\r\n2=b,1\r\n'
  '[S]\r\n\r\n; note\r\n=x\r\n O = 5 \r\no=\r\n7=\r\n' '=x\r\n O = 5 \r\no=1,\r\n7=,1\r\n'
  '$1F=x\r\n-2147483648=y\r\n2147483648=z\r\n' '$1F=x,1\r\n-2147483648=y,1\r\n2147483648=z\r\n'
)
for ((i = 0; i < ${#hostile[@]}; i += 2)); do
  printf '%b' "${hostile[i]}" > h.CFG
  check "contents $((i / 2 + 1))" 0 "" h
  printf '%b' "${hostile[i + 1]}" > want
  expect "contents $((i / 2 + 1)) convert byte for byte" cmp -s h.CFG want
done
long="k=$(head -c 298 /dev/zero | tr '\0' v)"
printf '%s\r\nx=1\r\n' "$long" > h.CFG
check "a line of 300 bytes" 0 "" h
printf '%s\r\nx=1\r\n' "${long:0:255}" > want
expect "keeps its first 255 bytes" cmp -s h.CFG want

check "a missing file" 2 'Runtime error 002 at 0001:0003.\r\n' missing
check "a missing directory" 3 'Runtime error 003 at 0001:0003.\r\n' nodir/app

printf '1=a\r\n' > ro.CFG
chmod 444 ro.CFG
check "a read-only configuration" 5 'Runtime error 005 at 0001:0072.\r\n' ro
expect "the read-only configuration is kept" test "$(cat ro.CFG)" = $'1=a\r'
expect "its converted copy is left" test "$(cat 'ro.$$$')" = $'1=a,1\r'

printf '1=a\r\n' > rt.CFG
printf 'earlier' > 'rt.$$$'
chmod 444 'rt.$$$'
check "a read-only temporary file" 5 'Runtime error 005 at 0001:0004.\r\n' rt
expect "the read-only temporary file is kept" test "$(cat 'rt.$$$')" = earlier

printf '1=a\r\n' > st.CFG
head -c 3000 /dev/zero | tr '\0' j > 'st.$$$'
check "a stale temporary file" 0 "" st
expect "the stale temporary file is replaced" test "$(cat st.CFG)" = $'1=a,1\r'
expect "and gone" test ! -e 'st.$$$'

printf '1=a\r\n' > hid.CFG
"$wine" cmd /c attrib +h hid.CFG 2>/dev/null
check "a hidden configuration" 0 "" hid
expect "the converted file is hidden too" grep -q H <<< "$(attributes hid.CFG)"

# A name with a blank, one argument as the C runtime splits the command line.
printf '1=a\r\n' > 'my app.CFG'
check "a name with a blank" 0 "" 'my app'
expect "it is converted" test "$(cat 'my app.CFG')" = $'1=a,1\r'

# A first run holds the file until its standard input ends.
printf '1=a\r\n' > two.CFG
exec 3> >(exec "$wine" "$hold" two.CFG > held.txt 2>/dev/null)
for _ in $(seq 100); do grep -q held held.txt 2>/dev/null && break; sleep 0.1; done
expect "the first run holds the file" grep -q held held.txt
check "a second run at once" 32 'Runtime error 032 at 0001:0003.\r\n' two
exec 3>&-
wait
expect "the second run touched nothing" test "$(cat two.CFG)" = $'1=a\r'
expect "and made no temporary file" test ! -e 'two.$$$'

echo "$runs runs, $failures failures"
[ "$failures" -eq 0 ]
