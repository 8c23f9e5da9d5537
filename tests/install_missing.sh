#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed yet,
# with apt-get, as root or through sudo. Without dpkg it does nothing; not
# root and without sudo, it names what is missing and installs nothing.
# Fails only when apt-get fails.
#   bash tests/install_missing.sh PACKAGE...
set -euo pipefail

command -v dpkg-query > /dev/null || exit 0
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
    grep -q 'install ok installed' || missing+=("$package")
done
[ "${#missing[@]}" -gt 0 ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo > /dev/null; then
  as_root=(sudo)
else
  echo "missing: ${missing[*]}; not root and no sudo, so nothing is installed"
  exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
