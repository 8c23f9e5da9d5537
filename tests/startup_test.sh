#!/usr/bin/env bash
# The program does no static start-up work of its own on the way to main:
# no constructors of globals and no iostreams; and it loads no C++ library.
#   startup_test.sh CFGCONV
set -euo pipefail
cfgconv=$1
if ! command -v nm > /dev/null; then
  echo "nm is missing: skipped"
  exit 77
fi
symbols=$(nm -C "$cfgconv")
if grep -E '_GLOBAL__sub_I|ios_base::Init' <<< "$symbols"; then
  echo "FAIL: static start-up work found"
  # Cancellation points (pthread_join, close, ...) count as able to throw;
  # a file that joins a thread or closes in a destructor needs
  # -fno-exceptions.
  if grep -q eh_alloc <<< "$symbols"; then
    echo "The exception runtime came in: is every file that joins a thread" \
      "or closes a handle in a destructor built with -fno-exceptions" \
      "(CMakeLists.txt)?"
  fi
  exit 1
fi
if command -v ldd > /dev/null && ldd "$cfgconv" | grep -q 'libstdc++'; then
  echo "FAIL: the C++ library is loaded at start"
  exit 1
fi
echo "no static start-up work"
