#!/usr/bin/env bash
# Runs the program under valgrind's memcheck over inputs of every kind of
# line, so no decision ever rests on memory that was never set.
#   valgrind_test.sh CFGCONV SAMPLE.CFG
# Exits 77 (skipped) where valgrind is missing.
set -euo pipefail
cfgconv=$1
sample=$2
if ! command -v valgrind > /dev/null; then
  echo "valgrind is missing: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Valgrind reads the program's debugging information, and gives up on forms
# newer than it knows (valgrind 3.19 on clang's DWARF 5). The machine code is
# what is judged: a copy without that information, which keeps the symbols
# for the reports, runs the same instructions.
if command -v objcopy > /dev/null; then
  objcopy --strip-debug "$cfgconv" "$work/cfgconv"
  cfgconv=$work/cfgconv
fi

{
  cat "$sample"
  printf '=\r\n=x\r\n a = b \r\nO=\r\n7=\r\n\r\r\n\0\377=\200\r\nlone\rcr=1\r'
  for i in $(seq 1 300); do printf '%s=%*s\r\n' "$i" "$i" v; done
  head -c 70000 /dev/zero | tr '\0' 'k'
  printf '=tail\n\n'
} > "$work/mixed.CFG"
printf '1=a\x1ahidden=1\r\n' > "$work/ended.CFG"
: > "$work/empty.CFG"
# Over a MiB of output, so a flush runs on a thread of its own.
awk 'BEGIN { ORS = "\r\n"; for (i = 0; i < 60000; i++) print i "=value " i }' \
  > "$work/large.CFG"

for name in mixed ended empty large; do
  (cd "$work" && valgrind -q --error-exitcode=99 "$cfgconv" "$name") ||
    { echo "FAIL: memcheck reports an error on $name"; exit 1; }
done
echo "memcheck: no errors"
