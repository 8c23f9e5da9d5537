#!/usr/bin/env bash
# Runs the Windows program under Wine on real files, one case at a time.
#   windows_end_to_end.sh WINE CFGCONV_EXE HOLD_EXE HOLDER_EXE SOURCE_DIR
# WINEPREFIX must name the prefix to use. A Unix SIGINT to the program
# reaches its console handler as a Ctrl-C would.
set -uo pipefail
exe=$2
hold=$3
holder=$4
source=$5
# Wine now and then fails to start a program at all (it cannot map its
# shared user data; status 1, nothing run). A start in the foreground goes
# through wine_start.sh, which makes it again; one in the background, which
# is sent signals, runs Wine itself, and its case is made again where
# start_failed tells so from its status and its log.
export CFGCONV_WINE=$1
real_wine=$1
wine=$source/tests/wine_start.sh
background_wine() { WINEDEBUG=-all,err+virtual exec "$real_wine" "$@"; }
# wait_bounded PID: waits for the run PID, for at most 60 s. A run still
# there then hangs, as Wine itself now and then does in its own exit after a
# Ctrl-C (in its C library's heap lock, the program's work done): it is
# killed and said so, and the status is 137.
wait_bounded() {
  local pid=$1
  for _ in $(seq 600); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    echo "note: a run still there after 60 s, hung in Wine's exit, is killed"
    kill -KILL "$pid" 2> /dev/null
  fi
  wait "$pid"
}
start_failed() {  # STATUS LOG
  [ "$1" -eq 1 ] && grep -q 'failed to map the shared user data' "$2" &&
    echo "note: Wine could not start the program; the case is made again"
}
# Names reach Wine in UTF-8.
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
runs=0

# What Wine says on standard error is kept for the failure's line.
cfgconv() { "$wine" "$exe" "$@" 2> "$work/wine.err"; }
wine_said() { [ -s "$work/wine.err" ] && printf '; Wine said: %s' "$(head -c 400 "$work/wine.err" | tr '\n' ' ')"; }
# wine_query PROGRAM ARGUMENT...: a run that only looks or sets what it is
# told, so one killed where it hung (wine_start.sh's 124) is made again,
# once, and said so.
wine_query() {
  "$wine" "$@" 2>/dev/null
  local status=$?
  [ "$status" -eq 124 ] || return "$status"
  echo "note: '$*' hung under Wine; killed and made again" >&2
  "$wine" "$@" 2>/dev/null
}
attributes() { wine_query cmd /c attrib "$1" | cut -c1-12; }
# Wine keeps a file's access list as its Unix permissions (an entry for
# the owner alone gives the owner's group the same bits): whether the file
# lets in no one else.
no_others() {
  local mode
  mode=$(stat -c %a "$1") && [ $((0$mode & 7)) -eq 0 ]
}

# files_state FILE...: the size, write time, mode and bytes of each FILE
# that is there.
files_state() {
  local f
  for f in "$@"; do
    [ -e "$f" ] && stat -c '%s %Y %a' "$f" && md5sum < "$f"
  done 2> /dev/null
}
# Wine ended the run itself: status 1, with one of the lines Wine prints as
# it gives up on a process (its loader, or its link to the wine server
# broken), or 127 from the C library's dynamic loader in Wine's own exit
# (the Windows programs are linked static, and never use it).
wine_gave_up='^wine: |^wine client error|^Inconsistency detected by ld\.so'
ended_by_wine() {  # STATUS [LOG]
  { [ "$1" -eq 1 ] || [ "$1" -eq 127 ]; } &&
    grep -q -E "$wine_gave_up" "${2:-$work/wine.err}"
}
# check TITLE WANTED_STATUS WANTED_REPORT ARGUMENT [FILE]
# FILE (ARGUMENT.CFG unless given) is the configuration the run works on. A
# run that Wine failed is made once again from FILE as it was, and said so,
# where what it did shows that the failure was Wine's: killed where it hung
# (wine_start.sh's 124) or ended by Wine after its work was over (0 wanted
# and FILE replaced with no temporary file left, or the wanted report
# printed), or ended by Wine before it touched FILE or its temporary file.
# A run that hung before its work was over, or failed so twice, fails.
check() {
  local title=$1 status=$2 report=$3 argument=$4 file=${5:-$4.CFG}
  local got_report got_status want saved=$work/check.saved attempt before why
  local temporary=${file%.CFG}.\$\$\$
  runs=$((runs + 1))
  want=$(printf '%b' "$report" | od -An -c | tr -s ' ')
  rm -rf "$saved"
  [ -f "$file" ] && cp -a "$file" "$saved"
  before=$(files_state "$file" "$temporary")
  for attempt in 1 2; do
    got_report=$(cfgconv "$argument" | od -An -c | tr -s ' ')
    got_status=${PIPESTATUS[0]}
    if [ "$got_status" -eq 124 ]; then
      why="hung in Wine"
    elif ended_by_wine "$got_status"; then
      why="ended by Wine"
    else
      break
    fi
    if [ "$attempt" -eq 2 ]; then
      echo "FAIL: $title: $why twice$(wine_said)"
      failures=$((failures + 1))
      return
    fi
    if { [ "$status" -eq 0 ] && [ -f "$file" ] && ! cmp -s "$file" "$saved" &&
      [ ! -e "$temporary" ]; } ||
      { [ "$status" -ne 0 ] && [ "$got_report" = "$want" ]; }; then
      echo "note: $title: $why after its work; made again"
    elif [ "$why" = "ended by Wine" ] &&
      [ "$(files_state "$file" "$temporary")" = "$before" ]; then
      echo "note: $title: $why before it began$(wine_said); made again"
    else
      echo "FAIL: $title: $why before its work was over$(wine_said)"
      failures=$((failures + 1))
      return
    fi
    if [ -e "$saved" ]; then
      rm -f "$file"
      cp -a "$saved" "$file"
    fi
  done
  if [ "$got_status" != "$status" ] || [ "$got_report" != "$want" ]; then
    echo "FAIL: $title: status $got_status, report '$got_report'$(wine_said)"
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
# The copy left behind lets no one else in.
expect "and is its owner's alone" no_others 'ro.$$$'

printf '1=a\r\n' > rt.CFG
printf 'earlier' > 'rt.$$$'
chmod 444 'rt.$$$'
check "a read-only temporary file" 5 'Runtime error 005 at 0001:0004.\r\n' rt
expect "the read-only temporary file is kept" test "$(cat 'rt.$$$')" = earlier

# A device or pipe as NAME.CFG is read, and never replaced.
check "the device NUL" 5 'Runtime error 005 at 0001:0072.\r\n' NUL
ln -s /dev/null dn.CFG
check "a link to /dev/null" 5 'Runtime error 005 at 0001:0072.\r\n' dn
expect "the link is kept" test "$(readlink dn.CFG)" = /dev/null
# The writer keeps the FIFO open until ff.go is made. A start that Wine
# failed is made again, at most three times in all.
for attempt in 1 2 3; do
  rm -f ff.CFG ff.go 'ff.$$$'
  mkfifo ff.CFG
  (
    trap '' PIPE
    printf '1=a\r\n'
    for _ in $(seq 200); do [ -e ff.go ] && break; sleep 0.05; done
  ) > ff.CFG &
  writer=$!
  background_wine "$exe" ff > ff.out 2> ff.log &
  pid=$!
  for _ in $(seq 200); do
    [ -e 'ff.$$$' ] || ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.05
  done
  ended=0
  if [ ! -e 'ff.$$$' ] && ! kill -0 "$pid" 2> /dev/null; then
    wait "$pid"
    status=$?
    ended=1
    if [ "$attempt" -lt 3 ] && start_failed "$status" ff.log; then
      kill "$writer" 2> /dev/null
      wait "$writer"
      continue
    fi
  fi
  break
done
expect "a FIFO is read into NAME.\$\$\$" test -e 'ff.$$$'
expect "which, while it is written, is its owner's alone" no_others 'ff.$$$'
touch ff.go
if [ "$ended" -eq 0 ]; then
  wait_bounded "$pid"
  status=$?
fi
# A writer still waiting for a reader, where the run never opened the FIFO.
kill "$writer" 2> /dev/null
wait "$writer"
runs=$((runs + 1))
expect "a FIFO is refused with 5 ($status)" test "$status" = 5
expect "at 0001:0072" test "$(cat ff.out)" = $'Runtime error 005 at 0001:0072.\r'
expect "the FIFO is kept" test -p ff.CFG
expect "its converted text is left" test "$(cat 'ff.$$$')" = $'1=a,1\r'
expect "its owner's alone" no_others 'ff.$$$'

printf '1=a\r\n' > st.CFG
head -c 3000 /dev/zero | tr '\0' j > 'st.$$$'
check "a stale temporary file" 0 "" st
expect "the stale temporary file is replaced" test "$(cat st.CFG)" = $'1=a,1\r'
expect "and gone" test ! -e 'st.$$$'

# A stale NAME.$$$ that leads elsewhere is never followed: refused with 5,
# and nothing is erased, neither the link nor what it leads to. Under
# another case it is the same name, and is erased.
mkdir elsewhere
printf 'theirs' > elsewhere/lko.txt
printf 'theirs' > elsewhere/'lks.$$$'
stale_links=('lko' 'elsewhere/lko.txt' 'lks' 'elsewhere/lks.$$$' 'lkd' /dev/null)
for ((i = 0; i < ${#stale_links[@]}; i += 2)); do
  base=${stale_links[i]} target=${stale_links[i + 1]}
  printf '1=a\r\n' > "$base.CFG"
  ln -s "$target" "$base.\$\$\$"
  check "a stale NAME.\$\$\$ linked to $target" 5 'Runtime error 005 at 0001:0004.\r\n' "$base"
  expect "the link to $target is kept" test "$(readlink "$base.\$\$\$")" = "$target"
  expect "and $base.CFG" test "$(cat "$base.CFG")" = $'1=a\r'
done
expect "what the links lead to is kept" test "$(cat elsewhere/lko.txt elsewhere/'lks.$$$')" = theirstheirs
printf '1=a\r\n' > cas.CFG
printf 'earlier' > 'CAS.$$$'
check "a stale temporary file under another case" 0 "" cas
expect "is erased" test ! -e 'CAS.$$$'

printf '1=a\r\n' > hid.CFG
wine_query cmd /c attrib +h hid.CFG
shown_before=$(attributes hid.CFG)
check "a hidden configuration" 0 "" hid
shown_after=$(attributes hid.CFG)
expect "the configuration is hidden ('$shown_before')" grep -q H <<< "$shown_before"
expect "the converted file is hidden too ('$shown_after')" grep -q H <<< "$shown_after"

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

# Names go to Windows in UTF-16: the file named is the file converted, and a
# look-alike that the ANSI code page would make of the name is left alone.
names=('łódź' 'lódz' 'ＡＢＣ' 'ABC' 'конфиг' '')
for ((i = 0; i < ${#names[@]}; i += 2)); do
  name=${names[i]} look_alike=${names[i + 1]}
  printf '1=a\r\n' > "$name.CFG"
  [ -n "$look_alike" ] && printf '2=b\r\n' > "$look_alike.CFG"
  check "the name $name" 0 "" "$name"
  expect "$name.CFG is converted" test "$(cat "$name.CFG")" = $'1=a,1\r'
  if [ -n "$look_alike" ]; then
    expect "$look_alike.CFG is left alone" test "$(cat "$look_alike.CFG")" = $'2=b\r'
  fi
done

# An 8.3 short name for the file: it is replaced under the name it has.
printf '1=a\r\n' > 'longname_file.CFG'
short=$(wine_query cmd /c dir /x | tr -d '\r' |
  awk '$NF == "longname_file.CFG" && $(NF - 1) ~ /~/ { print $(NF - 1) }')
if [ -n "$short" ]; then
  check "the short name $short" 0 "" "${short%.CFG}" longname_file.CFG
  expect "the file keeps its long name" test "$(cat longname_file.CFG 2>/dev/null)" = $'1=a,1\r'
  expect "and no file of the short name is left" test ! -e "$short"
else
  echo "no short name shown by Wine: the short-name row is skipped"
fi

# The converted file is a file just written: it has the archive attribute,
# so a backup of changed files takes it, whatever the original had.
printf '1=a\r\n' > ar.CFG
wine_query cmd /c attrib -a ar.CFG
if grep -q A <<< "$(attributes ar.CFG)"; then
  echo "Wine keeps no cleared archive attribute: the archive row is skipped"
else
  check "a configuration without the archive attribute" 0 "" ar
  expect "the converted file has it" grep -q A <<< "$(attributes ar.CFG)"
fi

# Another program at NAME.CFG or NAME.$$$ while runs replace it: NAME.CFG is
# always there, converted exactly when the run says so; where WANT is 0,
# every run converts.
# hold_and_run TITLE BASE RUNS WANT HOLDER_ARGUMENTS...
hold_and_run() {
  local title=$1 base=$2 count=$3 must=$4
  shift 4
  printf '1=a\r\n' > "$base.CFG"
  local want=$'1=a'
  # The other program lasts for all the runs.
  exec 4> >(CFGCONV_WINE_SECONDS=300 exec "$wine" "$holder" "$@" > "$base.held" 2>/dev/null)
  for _ in $(seq 100); do grep -q held "$base.held" 2>/dev/null && break; sleep 0.1; done
  expect "$title: the other program has started" grep -q held "$base.held"
  local status report hung=0
  for ((k = 0; k < count; k++)); do
    runs=$((runs + 1))
    report=$(cfgconv "$base")
    status=$?
    # Killed where it hung in Wine's exit after converting, or ended by Wine
    # after converting or before it began: made again, once.
    if [ "$hung" -eq 0 ] && { [ "$status" -eq 124 ] || ended_by_wine "$status"; }; then
      local now again=0
      now=$(cat "$base.CFG" 2> /dev/null)
      if [ "$now" = "$want,1"$'\r' ]; then
        echo "note: $title: run $k, status $status, stopped by Wine after converting; made again"
        want="$want,1"
        again=1
      elif [ "$status" -ne 124 ] && [ "$now" = "$want"$'\r' ]; then
        echo "note: $title: run $k ended by Wine before it began$(wine_said); made again"
        again=1
      fi
      if [ "$again" -eq 1 ]; then
        hung=1
        k=$((k - 1))
        continue
      fi
    fi
    [ "$status" -eq 0 ] && want="$want,1"
    if [ "$must" = 0 ] && [ "$status" -ne 0 ]; then
      echo "FAIL: $title: run $k failed with $status: $report$(wine_said)"
      failures=$((failures + 1))
      break
    fi
    if [ ! -e "$base.CFG" ]; then
      echo "FAIL: $title: run $k (status $status) left no $base.CFG"
      failures=$((failures + 1))
      break
    fi
    if [ "$(cat "$base.CFG")" != "$want"$'\r' ]; then
      echo "FAIL: $title: run $k (status $status) left '$(cat "$base.CFG")'"
      failures=$((failures + 1))
      break
    fi
  done
  exec 4>&-
  wait
}
# A scanner that opens every new file without letting others delete it
# never has NAME.$$$: it is shared with no one, and renamed through the
# run's own handle.
hold_and_run "a scanner opening NAME.\$\$\$" sc 40 0 --scan 'sc.$$$'
# A program that renames NAME.$$$ away and puts its own file there: never
# its file in NAME.CFG, and the run's own file is never moved away.
hold_and_run "a program swapping NAME.\$\$\$" sw 60 0 --swap 'sw.$$$'
hold_and_run "a holder of NAME.CFG for its attributes" ah 3 any ah.CFG 80 0
hold_and_run "a holder of NAME.CFG with no access" an 3 any an.CFG 0 7
hold_and_run "a holder of NAME.CFG for deletion" ad 3 any ad.CFG 10000 7

# A name with a folder, either separator: the file in that folder takes
# the place, not one of its name in the current one.
mkdir sub
for name in 'sub/x' 'sub\x'; do
  printf '1=a\r\n' > sub/x.CFG
  check "the name $name" 0 "" "$name" sub/x.CFG
  expect "$name.CFG is converted" test "$(cat sub/x.CFG)" = $'1=a,1\r'
  expect "in its folder" test ! -e x.CFG
done

# Another program changes NAME.CFG while the run is stopped (SIGSTOP) in
# the middle of its lines, in ways that keep its last write time: the run
# fails with 5 at 0001:0072 and the change is kept.
# change_during_run TITLE COMMAND...: COMMAND changes cd.CFG.
lines_of_integer_keys() {
  awk 'BEGIN { ORS = "\r\n"; for (i = 0; i < 400000; i++) print i "=v" i }'
}
change_during_run() {
  local title=$1 status attempt
  shift
  local full written
  for attempt in 1 2 3 4 5; do
    # A new file each time: one that a run replaced has that run's mode.
    rm -f cd.CFG 'cd.$$$'
    lines_of_integer_keys > cd.CFG
    # Every line gains ",1": what cd.$$$ holds once all lines are written.
    full=$(($(stat -c %s cd.CFG) + 2 * 400000))
    background_wine "$exe" cd > cd.out 2> cd.log &
    local pid=$!
    # A whole run can take under 0.1 s: the look is made without a pause,
    # with the shell's own commands, for at most 10 s.
    local until=$((SECONDS + 10))
    while [ ! -e 'cd.$$$' ] && kill -0 "$pid" 2> /dev/null &&
      [ "$SECONDS" -lt "$until" ]; do
      :
    done
    kill -STOP "$pid" 2> /dev/null
    # The stop must come in the middle of the lines: a run stopped once
    # they are all written may be past its look at NAME.CFG, and one that
    # has not yet made NAME.$$$, or that Wine failed to start, has not
    # taken NAME.CFG's state. Such a case is made again.
    written=$(stat -c %s 'cd.$$$' 2> /dev/null || echo none)
    kill -0 "$pid" 2> /dev/null && [ "$written" != none ] &&
      [ "$written" -lt "$full" ] && break
    kill -CONT "$pid" 2> /dev/null
    wait_bounded "$pid"
    status=$?
    start_failed "$status" cd.log
    if [ "$attempt" -eq 5 ]; then
      echo "FAIL: $title: never stopped in the middle of the lines (status $status, NAME.\$\$\$ $written of $full bytes)"
      failures=$((failures + 1))
      return
    fi
    echo "note: $title: stopped outside the lines (status $status, NAME.\$\$\$ $written of $full bytes); made again"
  done
  runs=$((runs + 1))
  "$@"
  cp -p cd.CFG cd.changed
  kill -CONT "$pid"
  wait_bounded "$pid"
  status=$?
  expect "$title: refused with 5 ($status)" test "$status" = 5
  expect "$title: at 0001:0072" test "$(cat cd.out)" = $'Runtime error 005 at 0001:0072.\r'
  expect "$title: the change is kept" cmp -s cd.CFG cd.changed
}
hide() { wine_query cmd /c attrib +h cd.CFG > /dev/null; }
# Wine's access list of a file is its Unix permissions.
take_off_readers() { chmod go-r cd.CFG; }
rewrite_in_place() {
  local written
  written=$(stat -c %y cd.CFG)
  printf 9 | dd of=cd.CFG conv=notrunc status=none
  touch -m -d "$written" cd.CFG
}
change_during_run "the hidden attribute set" hide
expect "the hidden attribute is kept" grep -q H <<< "$(attributes cd.CFG)"
change_during_run "readers taken off the access list" take_off_readers
expect "they stay off" test "$(stat -c %a cd.CFG | cut -c2-)" = 00
change_during_run "a rewrite of the same size, its write time put back" rewrite_in_place
expect "the rewrite is kept" test "$(head -c 4 cd.CFG)" = "9=v0"

# Ctrl-C, sent as SIGINT at a random moment once the run has made its
# temporary file (a SIGINT while Wine itself starts ends Wine, not the
# program): 255 with NAME.CFG as it was (or converted, where the break came
# during the replacement), or 0 with it converted; never neither.
awk 'BEGIN { ORS = "\r\n"; for (i = 0; i < 800000; i++) { print i "=v" i; print "Opt" i "=x" } }' > big.old
cp big.old big.CFG
check "a large configuration" 0 "" big
mv big.CFG big.new
broke=0
restarts=0
hung=0
for ((k = 0; k < 30; k++)); do
  runs=$((runs + 1))
  cp big.old big.CFG
  rm -f 'big.$$$'
  background_wine "$exe" big > /dev/null 2> big.log &
  pid=$!
  for _ in $(seq 500); do
    [ -e 'big.$$$' ] || ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.01
  done
  sleep "0.0$((RANDOM % 10))"
  kill -INT "$pid" 2> /dev/null
  wait_bounded "$pid"
  status=$?
  if start_failed "$status" big.log && [ "$restarts" -lt 3 ]; then
    restarts=$((restarts + 1))
    k=$((k - 1))
    continue
  fi
  if [ ! -e big.CFG ]; then
    echo "FAIL: Ctrl-C $k (status $status) left no big.CFG"
    failures=$((failures + 1))
  elif [ "$status" -eq 255 ]; then
    broke=$((broke + 1))
    # Old, or new where the break came during the replacement, which it
    # waited for.
    cmp -s big.CFG big.old || cmp -s big.CFG big.new ||
      { echo "FAIL: Ctrl-C $k: 255 with big.CFG damaged"; failures=$((failures + 1)); }
  elif [ "$status" -eq 0 ]; then
    cmp -s big.CFG big.new ||
      { echo "FAIL: Ctrl-C $k: 0 with big.CFG not converted"; failures=$((failures + 1)); }
  elif { [ "$status" -eq 137 ] ||
    ended_by_wine "$status" big.log; } &&
    [ "$hung" -lt 3 ]; then
    # Killed where Wine hung in its exit, or ended by Wine itself: whatever
    # the run did, NAME.CFG is whole.
    [ "$status" -ne 137 ] &&
      echo "note: Ctrl-C $k ended by Wine: $(grep -E "$wine_gave_up" big.log | head -n 1)"
    hung=$((hung + 1))
    cmp -s big.CFG big.old || cmp -s big.CFG big.new ||
      { echo "FAIL: Ctrl-C $k: killed with big.CFG damaged"; failures=$((failures + 1)); }
  else
    echo "FAIL: Ctrl-C $k: status $status; Wine said: $(grep -v '^err:virtual' big.log | head -c 400 | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
done

echo "Ctrl-C: $broke of 30 runs broken off"
expect "some runs were broken off" test "$broke" -gt 0

echo "$runs runs, $failures failures"
[ "$failures" -eq 0 ]
