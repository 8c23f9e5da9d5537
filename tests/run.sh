#!/usr/bin/env bash
# Builds everything in build/ and runs every test. On Debian it first
# installs what the build and the tests need and is missing, when it runs as
# root or sudo is at hand. Fails when the tests cannot be built or none ran.
#   bash tests/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# The build, then what some tests need (they skip without it): the manual
# page, the package, the crash sweep and fault injection, memcheck, FAT.
packages=(g++ cmake make libgtest-dev libbenchmark-dev
          man-db groff-base dpkg dpkg-dev file strace valgrind fusefat
          dosfstools)
bash tests/install_missing.sh "${packages[@]}"

cmake -S . -B build -DCFGCONV_REQUIRE_TESTS=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs")
