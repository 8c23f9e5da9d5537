#!/usr/bin/env bash
# Times cfgconv against the tools a user would otherwise reach for, and
# against the floor of any conversion in place: read the file, write its new
# form and flush it (dd bs=64K conv=fsync), then free the old file (rm), on
# a generated configuration file.
#
#   bench/compare.sh [SIZE_MIB] [ROUNDS]
#
# SIZE_MIB (default 100) is the size of the generated file, ROUNDS (default 5)
# how often each command runs; the median counts. CFGCONV names the binary
# (default build/cfgconv), WORKDIR the directory to work in (default a new one
# under TMPDIR; its file system decides what a flush to disk costs).
# CFGCONV_BEFORE names a second binary, an earlier build, timed in the same
# rounds for a before-and-after row.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
size_mib=${1:-100}
rounds=${2:-5}
cfgconv=$(realpath "${CFGCONV:-$here/../build/cfgconv}")
[ -x "$cfgconv" ] || { echo "no cfgconv at $cfgconv: build first" >&2; exit 1; }
before=""
if [ -n "${CFGCONV_BEFORE:-}" ]; then
  before=$(realpath "$CFGCONV_BEFORE")
  [ -x "$before" ] || { echo "no cfgconv at $before" >&2; exit 1; }
fi
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
work=${WORKDIR:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -f "$work"/input.CFG "$work"/conv.CFG "$work"/conv.\$\$\$ "$work"/out "$work"/small.* "$work"/tiny*' EXIT

# A configuration of the usual kinds of line: sections, comments, blank lines,
# numbered entries, O entries and plain ones.
generate() {  # SIZE_BYTES FILE
  awk -v size="$1" 'BEGIN {
    ORS = "\r\n"; srand(7)
    while (total < size) {
      r = rand(); i++
      if (r < 0.05) line = "[Section" i "]"
      else if (r < 0.30) line = i "=value " i * 7 "," i % 13
      else if (r < 0.45) line = "Option" i "=on"
      else if (r < 0.50) line = "; comment line " i
      else if (r < 0.52) line = ""
      else line = "Key" i "=some text value number " i
      print line; total += length(line) + 2
    }
  }' > "$2"
}

now_ns() { date +%s%N; }

# Runs COMMAND once after PREPARE and prints its wall time in microseconds.
time_us() {  # PREPARE COMMAND...
  local prepare=$1; shift
  local start end
  eval "$prepare"
  sync
  start=$(now_ns)
  "$@" > /dev/null
  end=$(now_ns)
  echo $(( (end - start) / 1000 ))
}

# The median of the microsecond times given, in ms.
median_ms() {  # TIMES...
  printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 }
    END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.1f\n", m / 1000 }'
}

fresh_copy='cp "$work/input.CFG" "$work/conv.CFG"'
in_place_floor() {
  dd if="$work/conv.CFG" of="$work/out" bs=64K conv=fsync status=none &&
    rm -f "$work/conv.CFG"
}
convert_awk() { awk -f "$here/convert.awk" "$work/input.CFG" > "$work/out"; }
convert_perl() { perl "$here/convert.pl" "$work/input.CFG" > "$work/out"; }
run_cfgconv() { (cd "$work" && "$cfgconv" conv); }
run_before() { (cd "$work" && "$before" conv); }

echo "generating ${size_mib} MiB in $work"
generate $((size_mib * 1048576)) "$work/input.CFG"

# The hand-written scripts, and an earlier build, must do the same conversion.
if [ -n "$before" ]; then
  eval "$fresh_copy"; run_before; cp "$work/conv.CFG" "$work/out"
  eval "$fresh_copy"; run_cfgconv
  cmp -s "$work/conv.CFG" "$work/out" || echo "warning: the earlier build converts differently"
fi
eval "$fresh_copy"; run_cfgconv
convert_awk; cmp -s "$work/conv.CFG" "$work/out" || echo "warning: the awk script converts differently"
convert_perl; cmp -s "$work/conv.CFG" "$work/out" || echo "warning: the perl script converts differently"

echo
# Each round times every command once, so that a slow spell of the machine
# weighs on all of them alike.
echo "median of $rounds rounds, ${size_mib} MiB:"
cp_times=() cfgconv_times=() dd_times=() awk_times=() perl_times=()
floor_times=() before_times=()
for ((r = 0; r < rounds; r++)); do
  cp_times+=("$(time_us : cp "$work/input.CFG" "$work/out")")
  floor_times+=("$(time_us "$fresh_copy" in_place_floor)")
  cfgconv_times+=("$(time_us "$fresh_copy" run_cfgconv)")
  if [ -n "$before" ]; then
    before_times+=("$(time_us "$fresh_copy" run_before)")
  fi
  dd_times+=("$(time_us : dd if="$work/input.CFG" of="$work/out" bs=128 status=none)")
  awk_times+=("$(time_us : convert_awk)")
  perl_times+=("$(time_us : convert_perl)")
done
cp_ms=$(median_ms "${cp_times[@]}")
floor_ms=$(median_ms "${floor_times[@]}")
printf '%-26s %10s %10s %10s\n' command "ms" "x cp" "x floor"
report() {  # NAME MS
  printf '%-26s %10s %10s %10s\n' "$1" "$2" \
    "$(awk -v a="$2" -v b="$cp_ms" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$2" -v b="$floor_ms" 'BEGIN { printf "%.2f", a / b }')"
}
report "cp" "$cp_ms"
report "dd conv=fsync + rm (floor)" "$floor_ms"
cfgconv_ms=$(median_ms "${cfgconv_times[@]}")
report "cfgconv" "$cfgconv_ms"
if [ -n "$before" ]; then
  report "cfgconv (before)" "$(median_ms "${before_times[@]}")"
fi
report "dd bs=128" "$(median_ms "${dd_times[@]}")"
awk_ms=$(median_ms "${awk_times[@]}")
report "awk script" "$awk_ms"
report "perl script" "$(median_ms "${perl_times[@]}")"
awk -v a="$awk_ms" -v b="$cfgconv_ms" 'BEGIN {
  printf "cfgconv is %.1f times as fast as the awk script\n", a / b }'
if [ -n "$before" ]; then
  awk -v a="$(median_ms "${before_times[@]}")" -v b="$cfgconv_ms" 'BEGIN {
    printf "cfgconv takes %.2f times the time of the earlier build\n", b / a }'
fi

echo
echo "peak resident memory of cfgconv:"
for mib in 1 "$size_mib"; do
  generate $((mib * 1048576)) "$work/small.CFG"
  kib=$( (cd "$work" && /usr/bin/time -f %M "$cfgconv" small) 2>&1 >/dev/null | tail -1)
  printf '  %4s MiB: %s KiB\n' "$mib" "$kib"
done

echo
# A typical 4 KiB file, converted once in each of 200 copies, against cp
# making 200 new copies of it, and against the floor flushing each copy too;
# in 10 rounds of 20 each, so that a slow spell weighs on all alike.
echo "a typical 4 KiB file, mean of 200 runs:"
generate 4096 "$work/tiny.keep"
cd "$work"
for ((r = 0; r < 200; r++)); do cp tiny.keep "tiny$r.CFG"; done
sync
tiny_cp=0 tiny_floor=0 tiny_cfgconv=0
for ((round = 0; round < 10; round++)); do
  first=$((round * 20))
  start=$(now_ns)
  for ((r = first; r < first + 20; r++)); do cp tiny.keep "tiny$r.copy"; done
  end=$(now_ns)
  tiny_cp=$((tiny_cp + end - start))
  start=$(now_ns)
  for ((r = first; r < first + 20; r++)); do
    dd if=tiny.keep of="tiny$r.out" conv=fsync status=none
  done
  end=$(now_ns)
  tiny_floor=$((tiny_floor + end - start))
  start=$(now_ns)
  for ((r = first; r < first + 20; r++)); do "$cfgconv" "tiny$r"; done
  end=$(now_ns)
  tiny_cfgconv=$((tiny_cfgconv + end - start))
done
awk -v a="$tiny_cfgconv" -v b="$tiny_cp" -v f="$tiny_floor" 'BEGIN {
  printf "  cp %.0f us, dd conv=fsync %.0f us, cfgconv %.0f us: %.2f x cp, %.2f x dd conv=fsync\n",
    b / 200000, f / 200000, a / 200000, a / b, a / f }'
