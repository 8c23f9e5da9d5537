#!/usr/bin/env bash
# Converts a copy of a sample configuration and shows it before and after.
# Usage: demo.sh CFGCONV SAMPLE.CFG WORKDIR
set -euo pipefail
cfgconv=$1
sample=$2
workdir=$3

mkdir -p "$workdir"
cp "$sample" "$workdir/sample.CFG"
show() { sed 's/\r$/  [CR LF]/' "$1"; }

echo "== before: $workdir/sample.CFG"
show "$workdir/sample.CFG"
status=0
(cd "$workdir" && "$cfgconv" sample) || status=$?
echo "== cfgconv sample: exit status $status"
echo "== after: $workdir/sample.CFG"
show "$workdir/sample.CFG"
exit "$status"
