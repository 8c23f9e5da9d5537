#!/usr/bin/env bash
# Times cfgconv against the floor of any conversion in place: read the file,
# write its new form and flush it (dd bs=64K conv=fsync), then free the old
# file (rm); against the tools a user would otherwise reach for; and, for a
# small file, against the least a durable rewrite does (durable_copy.c:
# open, read, create, write, fsync, rename, fsync of the directory).
#
#   bench/compare.sh [SIZE_MIB] [ROUNDS] [large]
#
# SIZE_MIB (default 100) is the size of each generated file, ROUNDS (default
# 5) how often each command runs. Each round runs every command of a table
# once, so that a slow spell weighs on all of them alike, in an order that
# changes each round, so that no command always follows the same one.
# A row tells the median time, and its time over the floor's as the median,
# lowest and highest of the rounds' ratios. `large` adds a row of 1 GiB (slow).
#
# CFGCONV names the binary (default build/cfgconv), CFGCONV_BEFORE a second
# one, an earlier build, timed in the same rounds. WORKDIR is the directory
# to work in (default a new one under TMPDIR; its file system decides what
# a flush costs). PIN_CPU is the CPU of the pinned row (default the first
# this script may run on). CC builds durable_copy.c (default cc). The awk
# of the scripts and of the generator is mawk where installed, else awk;
# the output names the one that ran.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
size_mib=${1:-100}
rounds=${2:-5}
large=${3:-}
cfgconv=$(realpath "${CFGCONV:-$here/../build/cfgconv}")
[ -x "$cfgconv" ] || { echo "no cfgconv at $cfgconv: build first" >&2; exit 1; }
before=""
if [ -n "${CFGCONV_BEFORE:-}" ]; then
  before=$(realpath "$CFGCONV_BEFORE")
  [ -x "$before" ] || { echo "no cfgconv at $before" >&2; exit 1; }
fi
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
command -v taskset > /dev/null || { echo "taskset is needed" >&2; exit 1; }
awk_bin=$(command -v mawk || command -v awk)
if ! command -v mawk > /dev/null; then
  echo "mawk is not installed (Debian package mawk): the awk rows are" \
    "$awk_bin's, and the README's figures are mawk's" >&2
fi
awk_name=$("$awk_bin" -W version 2>/dev/null | head -1 || true)
[ -n "$awk_name" ] || awk_name=$("$awk_bin" --version 2>/dev/null | head -1)
pin_cpu=${PIN_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
work=${WORKDIR:-$(mktemp -d)}
mkdir -p "$work"
times="$work/times"
mkdir -p "$times"
trap 'rm -rf "$work"/input.CFG "$work"/conv.CFG "$work"/conv.\$\$\$ "$work"/out \
  "$work"/small.* "$work"/tiny* "$times" "$work"/durable_copy' EXIT

"${CC:-cc}" -O2 -o "$work/durable_copy" "$here/durable_copy.c"

# Configurations of one kind of line each, and the usual mix: sections,
# comments, blank lines, numbered entries, O entries and plain ones.
generate() {  # SHAPE SIZE_BYTES FILE
  "$awk_bin" -v shape="$1" -v size="$2" 'BEGIN {
    ORS = "\r\n"; srand(7)
    while (total < size) {
      r = rand(); i++
      if (shape == "short") {
        # 3 to 9 bytes: a key of 1 to 4 bytes, "=", a value of 1 to 4.
        line = substr("KabcOdef", 1 + int(r * 5), 1 + int(r * 37) % 4) "=" \
               substr("v123456", 1, 1 + i % 4)
      } else if (shape == "long") {
        line = "Key" i "=" sprintf("%0" (80 + int(r * 120)) "d", i)
      } else if (shape == "over255") {
        line = "Key" i "=" sprintf("%0" (260 + int(r * 200)) "d", i)
      } else if (shape == "dropped") {
        if (r < 0.9) line = "; a comment that holds no entry, line " i
        else line = "Key" i "=kept"
      } else if (shape == "integer") {
        line = int(r * 100000) "=value " i
      } else if (r < 0.05) line = "[Section" i "]"
      else if (r < 0.30) line = i "=value " i * 7 "," i % 13
      else if (r < 0.45) line = "Option" i "=on"
      else if (r < 0.50) line = "; comment line " i
      else if (r < 0.52) line = ""
      else line = "Key" i "=some text value number " i
      print line; total += length(line) + 2
    }
  }' > "$3"
}

now_ns() { date +%s%N; }

# Runs COMMAND once after PREPARE and appends its wall time in microseconds
# to the file of KEY. What a command wrote, and the converted file, go before
# the next one runs: on a virtual machine whose host gives it memory at first
# use, a gigabyte left lying made the next command that needed as much new
# memory take 3 to 7 times its time.
time_us() {  # KEY PREPARE COMMAND...
  local key=$1 prepare=$2; shift 2
  local start end
  eval "$prepare"
  sync
  start=$(now_ns)
  "$@" > /dev/null
  end=$(now_ns)
  rm -f "$work/out" "$work/conv.CFG"
  echo $(( (end - start) / 1000 )) >> "$times/$key"
}

# The median of KEY's times, in ms.
median_ms() {  # KEY
  sort -n "$times/$1" | "$awk_bin" '{ t[NR] = $1 }
    END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.1f\n", m / 1000 }'
}

# The rounds' ratios of KEY's time over BASE's: "median (lowest-highest)".
ratios() {  # KEY BASE
  paste -d ' ' "$times/$1" "$times/$2" |
    "$awk_bin" '{ print $1 / $2 }' | sort -g |
    "$awk_bin" '{ t[NR] = $1 }
      END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
            printf "%.2f (%.2f-%.2f)\n", m, t[1], t[NR] }'
}

row() {  # NAME KEY BASE
  printf '  %-30s %10s ms  %s\n' "$1" "$(median_ms "$2")" "$(ratios "$2" "$3")"
}

fresh_copy='cp "$work/input.CFG" "$work/conv.CFG"'
in_place_floor() {
  dd if="$work/conv.CFG" of="$work/out" bs=64K conv=fsync status=none &&
    rm -f "$work/conv.CFG"
}
convert_awk() { "$awk_bin" -f "$here/convert.awk" "$work/input.CFG" > "$work/out"; }
convert_perl() { perl "$here/convert.pl" "$work/input.CFG" > "$work/out"; }
run_cfgconv() { (cd "$work" && "$cfgconv" conv); }
run_before() { (cd "$work" && "$before" conv); }
pinned() { taskset -c "$pin_cpu" "$@"; }

# The scripts, and an earlier build, must do the same conversion.
check_same() {
  if [ -n "$before" ]; then
    eval "$fresh_copy"; run_before; cp "$work/conv.CFG" "$work/out"
    eval "$fresh_copy"; run_cfgconv
    cmp -s "$work/conv.CFG" "$work/out" ||
      echo "  warning: the earlier build converts differently"
  fi
  eval "$fresh_copy"; run_cfgconv
  convert_awk
  cmp -s "$work/conv.CFG" "$work/out" ||
    echo "  warning: the awk script converts differently"
  rm -f "$work/out" "$work/conv.CFG"
}

echo "cfgconv: $cfgconv"
[ -z "$before" ] || echo "before:  $before"
echo "awk:     $awk_bin ($awk_name)"
fs_type=$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null | tail -n 1 || true)
[ -n "$fs_type" ] || fs_type=$(stat -f -c %T "$work")
echo "work:    $work ($fs_type)"
echo "CPUs:    $(nproc), pinned row on CPU $pin_cpu"
echo
echo "median of $rounds rounds; x floor: median (lowest-highest) of the rounds' ratios"

# The timed steps of a table, each one command once.
copy_step() { time_us cp : cp "$work/input.CFG" "$work/out"; }
floor_step() { time_us floor "$fresh_copy" in_place_floor; }
cfgconv_step() { time_us cfgconv "$fresh_copy" run_cfgconv; }
before_step() { time_us before "$fresh_copy" run_before; }
dd128_step() {
  time_us dd128 : dd if="$work/input.CFG" of="$work/out" bs=128 status=none
}
perl_step() { time_us perl : convert_perl; }
awk_step() { time_us awk : convert_awk; }

# Runs the STEPs of round ROUND, each once and given ROUND, in an order that
# changes from round to round so that each step follows a different one in
# turn (a Williams order: 0, 1, n-1, 2, n-2, ... shifted by the round, and
# run backwards in odd rounds where the count is odd): a step pays for what
# the one before left the file system to do, the blocks of a removed file.
in_turn() {  # ROUND STEP...
  local round=$1; shift
  local count=$# i offset
  local steps=("$@") order=()
  for ((i = 0; i < count; i++)); do
    if ((i == 0)); then offset=0
    elif ((i % 2 == 1)); then offset=$(((i + 1) / 2))
    else offset=$((count - i / 2)); fi
    order+=("${steps[(round + offset) % count]}")
  done
  if ((count % 2 == 1 && round % 2 == 1)); then
    for ((i = count - 1; i >= 0; i--)); do "${order[i]}" "$round"; done
  else
    for ((i = 0; i < count; i++)); do "${order[i]}" "$round"; done
  fi
}

# One table of a shape: the floor, cfgconv, the earlier build and the awk
# script; with `all`, also cp, dd bs=128 and the perl script.
shape_table() {  # SHAPE SIZE_MIB ROUNDS [all]
  local shape=$1 mib=$2 n=$3 all=${4:-}
  rm -f "$times"/*
  generate "$shape" $((mib * 1048576)) "$work/input.CFG"
  echo
  echo "$shape, $mib MiB:"
  check_same
  local steps=()
  [ "$all" != all ] || steps+=(copy_step)
  steps+=(floor_step cfgconv_step)
  [ -z "$before" ] || steps+=(before_step)
  [ "$all" != all ] || steps+=(dd128_step perl_step)
  steps+=(awk_step)
  for ((r = 0; r < n; r++)); do in_turn "$r" "${steps[@]}"; done
  [ "$all" != all ] || row "cp" cp floor
  row "dd conv=fsync + rm (floor)" floor floor
  row "cfgconv" cfgconv floor
  [ -z "$before" ] || row "cfgconv (before)" before floor
  [ "$all" != all ] || row "dd bs=128" dd128 floor
  row "awk script" awk floor
  [ "$all" != all ] || row "perl script" perl floor
  printf '  %-30s %s\n' "awk script / cfgconv" "$(ratios awk cfgconv)"
  [ -z "$before" ] ||
    printf '  %-30s %s\n' "cfgconv / before" "$(ratios cfgconv before)"
}

shape_table mix "$size_mib" "$rounds" all
for shape in short long over255 dropped integer; do
  shape_table "$shape" "$size_mib" "$rounds"
done

# The mix with every command pinned to one CPU, as in a virtual machine of
# one CPU: the background writer has no CPU of its own there.
rm -f "$times"/*
generate mix $((size_mib * 1048576)) "$work/input.CFG"
echo
echo "mix, $size_mib MiB, pinned to CPU $pin_cpu:"
pinned_floor_step() {
  time_us floor "$fresh_copy" pinned bash -c \
    'dd if="$1/conv.CFG" of="$1/out" bs=64K conv=fsync status=none && rm -f "$1/conv.CFG"' \
    _ "$work"
}
pinned_cfgconv_step() {
  time_us cfgconv "$fresh_copy" pinned bash -c 'cd "$1" && "$2" conv' _ "$work" "$cfgconv"
}
pinned_before_step() {
  time_us before "$fresh_copy" pinned bash -c 'cd "$1" && "$2" conv' _ "$work" "$before"
}
pinned_steps=(pinned_floor_step pinned_cfgconv_step)
[ -z "$before" ] || pinned_steps+=(pinned_before_step)
for ((r = 0; r < rounds; r++)); do in_turn "$r" "${pinned_steps[@]}"; done
row "dd conv=fsync + rm (floor)" floor floor
row "cfgconv" cfgconv floor
[ -z "$before" ] || row "cfgconv (before)" before floor

if [ "$large" = large ]; then
  shape_table mix 1024 3
fi

echo
echo "peak resident memory of cfgconv:"
for mib in 1 "$size_mib"; do
  generate mix $((mib * 1048576)) "$work/small.CFG"
  kib=$( (cd "$work" && /usr/bin/time -f %M "$cfgconv" small) 2>&1 >/dev/null | tail -1)
  printf '  %4s MiB: %s KiB\n' "$mib" "$kib"
done

echo
# A typical 4 KiB file, converted once in each of 200 copies, in 10 rounds
# of 20 each; against cp making 200 new copies of it, dd flushing each copy,
# and the durable rewrite of each copy in place.
echo "a typical 4 KiB file, mean of 200 runs, x durable_copy over 10 rounds:"
generate mix 4096 "$work/tiny.keep"
cd "$work"
rm -f "$times"/*
for ((r = 0; r < 200; r++)); do
  cp tiny.keep "tiny$r.CFG"; cp tiny.keep "tinyd$r.CFG"; cp tiny.keep "tinyb$r.CFG"
done
sync
# Appends the mean time in microseconds per file of COMMAND NAME for the
# 20 names of ROUND to the file of KEY.
tiny_round() {  # KEY ROUND COMMAND... (the name is appended)
  local key=$1 round=$2; shift 2
  local start end first=$((round * 20)) r
  start=$(now_ns)
  for ((r = first; r < first + 20; r++)); do "$@" "$r" > /dev/null; done
  end=$(now_ns)
  echo $(( (end - start) / 20000 )) >> "$times/$key"
}
copy_tiny() { cp tiny.keep "tiny$1.copy"; }
flush_tiny() { dd if=tiny.keep of="tiny$1.out" conv=fsync status=none; }
durable_tiny() { ./durable_copy "tinyd$1"; }
cfgconv_tiny() { "$cfgconv" "tiny$1"; }
before_tiny() { "$before" "tinyb$1"; }
tiny_steps=(tiny_copy_step tiny_flush_step tiny_durable_step tiny_cfgconv_step)
[ -z "$before" ] || tiny_steps+=(tiny_before_step)
tiny_copy_step() { tiny_round cp "$1" copy_tiny; }  # ROUND
tiny_flush_step() { tiny_round dd "$1" flush_tiny; }
tiny_durable_step() { tiny_round durable "$1" durable_tiny; }
tiny_cfgconv_step() { tiny_round cfgconv "$1" cfgconv_tiny; }
tiny_before_step() { tiny_round before "$1" before_tiny; }
for ((round = 0; round < 10; round++)); do in_turn "$round" "${tiny_steps[@]}"; done
tiny_row() {  # NAME KEY
  printf '  %-30s %8s us  %s\n' "$1" \
    "$(sort -n "$times/$2" | "$awk_bin" '{ s += $1 } END { printf "%.0f", s / NR }')" \
    "$(ratios "$2" durable)"
}
tiny_row "cp" cp
tiny_row "dd conv=fsync" dd
tiny_row "durable_copy (reference)" durable
tiny_row "cfgconv" cfgconv
[ -z "$before" ] || tiny_row "cfgconv (before)" before
