#!/usr/bin/env bash
# Follows the README as a newcomer does, on a fresh copy of the sources: its
# first command, then its install line into a home of the test's own, then
# its uninstall line, which must remove what that install wrote and nothing
# else, also once `cpack` has written its own list.
#   readme_install_test.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
source_dir=$1
compiler=$2
readme=$source_dir/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The README's own lines, as a reader would copy them.
first=$(grep -m 1 -F 'cmake --build build --target demo' "$readme") ||
  fail "the README has no demo command"
install=$(grep -m 1 '^cmake --install build' "$readme") ||
  fail "the README has no install line"
uninstall=$(grep -m 1 -E '^[^`]*install_manifest\.txt.*\<rm\>|^[^`]*\<rm\>.*install_manifest' "$readme") ||
  fail "the README has no uninstall line"

mkdir "$work/src" "$work/home"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . |
  tar -C "$work/src" -xf -
cd "$work/src"
# The README's commands take no -j: make takes it from the environment.
export HOME=$work/home CXX=$compiler MAKEFLAGS=-j4
eval "$first" > "$work/first.log" 2>&1 ||
  { tail -n 20 "$work/first.log"; fail "the first command failed"; }

installed=(bin/cfgconv share/man/man1/cfgconv.1.gz
           share/doc/cfgconv/changelog.gz share/doc/cfgconv/copyright)
eval "$install" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the install line failed after the first command"; }
for file in "${installed[@]}"; do
  test -f "$HOME/.local/$file" || fail "the install wrote no $file"
done
(cd "$work" && cp "$source_dir/examples/sample.CFG" . &&
  "$HOME/.local/bin/cfgconv" sample) || fail "the installed program failed"

# Every line the uninstall prints must name a file under the prefix.
outside() { grep -v -F "'$HOME/.local/" "$1" || true; }
eval "$uninstall" > "$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; fail "the uninstall line failed"; }
for file in "${installed[@]}"; do
  test ! -e "$HOME/.local/$file" || fail "the uninstall left $file"
done
[ -z "$(outside "$work/uninstall.log")" ] ||
  { cat "$work/uninstall.log"; fail "the uninstall reached beyond its prefix"; }

# After a cpack, the list names the package's files under /usr.
if ! command -v dpkg-shlibdeps > /dev/null || ! command -v file > /dev/null; then
  echo "dpkg-shlibdeps or file is missing: the uninstall after cpack is not tried"
  exit 0
fi
eval "$install" > /dev/null 2>&1 || fail "the second install failed"
(cd build && cpack -G DEB > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
grep -q '^/usr/' build/install_manifest.txt ||
  fail "cpack no longer lists /usr files: this test no longer tells anything"
eval "$uninstall" > "$work/uninstall.log" 2>&1 || true
[ -z "$(outside "$work/uninstall.log")" ] ||
  { cat "$work/uninstall.log"; fail "after cpack the uninstall reached beyond its prefix"; }
echo "the README's first command, install and uninstall: as it says"
