#!/usr/bin/env bash
# Kills cfgconv (SIGKILL, through strace's fault injection) at each of its
# file-system calls in turn, and checks after each kill that the
# configuration is there and holds its old or its new content.
#   crash_sweep.sh CFGCONV
# Exits 77 (skipped) where strace is missing.
set -euo pipefail
cfgconv=$1
if ! command -v strace > /dev/null; then
  echo "strace is missing: crash sweep skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Over 1 MiB of output, so writes go out in many blocks, early write-back is
# asked for and a flush runs in the background.
awk 'BEGIN { ORS = "\r\n"; for (i = 0; i < 50000; i++) { print i "=v" i; print "[S]"; print "Opt" i "=x" } }' > old
cp old app.CFG
"$cfgconv" "$work/app"
mv app.CFG new
cmp -s old new && { echo "FAIL: the sample converts to itself"; exit 1; }

calls=(openat newfstatat fcntl flock read write sync_file_range fdatasync fchmod
  fchown fsync close unlinkat renameat2 renameat flistxattr fgetxattr
  fsetxattr fremovexattr)
kills=0
for call in "${calls[@]}"; do
  for ((k = 1; k <= 500; k++)); do
    rm -f app.CFG 'app.$$$'
    cp old app.CFG
    status=0
    # In a subshell, whose own report of the kill goes nowhere. A leak
    # check cannot run under strace, so a sanitized build skips it here.
    (ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null \
      -P "$work/app.CFG" -P "$work/app.\$\$\$" -P "$work" \
      -e inject="$call":signal=KILL:when="$k" \
      "$cfgconv" "$work/app" > /dev/null; exit $?) 2> /dev/null || status=$?
    if [ "$status" -eq 0 ]; then
      cmp -s app.CFG new || { echo "FAIL: $call #$k: a complete run converted wrongly"; exit 1; }
      break  # the run has fewer such calls
    fi
    if [ "$status" -ne 137 ]; then
      echo "FAIL: $call #$k: status $status, not a kill"
      exit 1
    fi
    kills=$((kills + 1))
    [ -e app.CFG ] ||
      { echo "FAIL: killed at $call #$k: the configuration is missing"; exit 1; }
    cmp -s app.CFG old || cmp -s app.CFG new ||
      { echo "FAIL: killed at $call #$k: the configuration is damaged"; exit 1; }
  done
done
[ "$kills" -gt 10 ] || { echo "FAIL: only $kills kills: strace injected nothing?"; exit 1; }
echo "$kills kills, no configuration lost"
