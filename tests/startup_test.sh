#!/usr/bin/env bash
# The program does no static start-up work of its own on the way to main:
# no constructors of globals, no iostreams, and not the compiler's own look at
# the processor; and, where the build links the C++ library in
# (STATIC_RUNTIME 1), it loads none at start.
#   startup_test.sh CFGCONV CXX STATIC_RUNTIME
# The C++ library's own constructors that come in with it (the exception
# runtime's emergency pool, for one) are its business, not the program's:
# they are told by the names they have in the library the compiler links.
set -euo pipefail
cfgconv=$1
cxx=$2
static_runtime=$3
if ! command -v nm > /dev/null; then
  echo "nm is missing: skipped"
  exit 77
fi
constructors() { { grep -oE '_GLOBAL__sub_I_[^ ]*' || true; } | sort -u; }

runtime_constructors=
library=$("$cxx" -print-file-name=libstdc++.a)
if [ -f "$library" ]; then
  runtime_constructors=$(nm "$library" 2> /dev/null | constructors)
fi
symbols=$(nm -C "$cfgconv")
own=$(constructors <<< "$symbols" | comm -23 - <(printf '%s\n' "$runtime_constructors"))
from_runtime=$(constructors <<< "$symbols" | comm -12 - <(printf '%s\n' "$runtime_constructors"))
[ -z "$from_runtime" ] || echo "the C++ library's own, not counted:" $from_runtime
status=0
if [ -n "$own" ]; then
  echo "FAIL: constructors of globals: $own"
  status=1
fi
if grep -E 'ios_base::Init' <<< "$symbols"; then
  echo "FAIL: iostreams are set up at start"
  status=1
fi
# The compiler's look at the processor (__cpu_indicator_init) runs CPUID a
# dozen times at start, and on a virtual machine each one traps to the
# hypervisor.
if grep -q '__cpu_indicator_init' <<< "$symbols"; then
  echo "FAIL: the compiler's look at the processor runs at start"
  status=1
fi
if [ "$static_runtime" = 1 ]; then
  if command -v ldd > /dev/null && ldd "$cfgconv" | grep -q 'libstdc++'; then
    echo "FAIL: the C++ library is loaded at start"
    status=1
  fi
else
  echo "the build links the shared C++ library: its loading is not checked"
fi
[ "$status" -ne 0 ] || echo "no static start-up work"
exit "$status"
