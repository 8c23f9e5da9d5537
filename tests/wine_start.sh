#!/usr/bin/env bash
# Starts a Windows program under Wine ($CFGCONV_WINE) as
# `$CFGCONV_WINE PROGRAM ARGUMENT...` would,
# with the same standard streams and exit status; SIGINT and SIGTERM sent
# here reach the program. Now and then Wine fails to start a program at
# all: it cannot map its shared user data (status 1, the program never
# ran). Such a start is made again, at most three times in all, and said
# on standard error; any other outcome is the program's, unless
# CFGCONV_WINE_RETRY_LOST_SERVER says otherwise (below).
# A run still there after CFGCONV_WINE_SECONDS (60 unless set) is killed,
# said so on standard error, and ends this with status 124: whether it hung
# in its own work or in Wine's exit after it, only the caller can tell.
#   CFGCONV_WINE=WINE wine_start.sh PROGRAM [ARGUMENT...]
set -u
wine=${CFGCONV_WINE:?the Wine to start the program with}
bound=${CFGCONV_WINE_SECONDS:-60}
log=$(mktemp)
trap 'rm -f "$log" "$log.hung"' EXIT
status=1
for attempt in 1 2 3; do
  # Wine's own errors about memory tell a failed start; the rest stays as
  # the caller asked.
  WINEDEBUG="${WINEDEBUG:--all},err+virtual" "$wine" "$@" 0<&0 2> "$log" &
  child=$!
  # Ends with the run, within a tenth of a second; holds none of the
  # caller's streams, so none stays open past the run.
  (
    for ((tenths = bound * 10; tenths > 0; tenths--)); do
      kill -0 "$child" 2> /dev/null || exit 0
      sleep 0.1
    done
    : > "$log.hung"
    kill -KILL "$child" 2> /dev/null
  ) < /dev/null > /dev/null 2>&1 &
  watchdog=$!
  trapped=0
  trap 'trapped=1; kill -INT "$child" 2> /dev/null' INT
  trap 'trapped=1; kill -TERM "$child" 2> /dev/null' TERM
  while :; do
    wait "$child"
    status=$?
    # A signal caught here ends the wait, not the program.
    kill -0 "$child" 2> /dev/null && continue
    if [ "$trapped" = 1 ] && [ "$status" -gt 128 ]; then
      wait "$child" 2> /dev/null
      last=$?
      [ "$last" -ne 127 ] && status=$last
    fi
    break
  done
  trap - INT TERM
  wait "$watchdog" 2> /dev/null
  if [ -e "$log.hung" ]; then
    grep -v '^err:virtual' "$log" >&2
    echo "wine_start.sh: $1 still running after $bound s: killed" >&2
    exit 124
  fi
  if [ "$status" -eq 1 ] &&
    grep -q 'failed to map the shared user data' "$log"; then
    echo "wine_start.sh: Wine could not start $1 (start $attempt)" >&2
    continue
  fi
  # With CFGCONV_WINE_RETRY_LOST_SERVER=1, for a program that may simply
  # run again, as a test case may: a run that lost Wine's server.
  if [ "$status" -ne 0 ] && [ "${CFGCONV_WINE_RETRY_LOST_SERVER:-}" = 1 ] &&
    grep -q '^wine client error' "$log"; then
    echo "wine_start.sh: Wine lost its server running $1 (start $attempt)" >&2
    continue
  fi
  break
done
grep -v '^err:virtual' "$log" >&2
exit "$status"
