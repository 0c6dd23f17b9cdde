#!/usr/bin/env bash
# Installs what the build needs (Debian packages, when run as root), builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
  nlohmann-json3-dev libcli11-dev mandoc dpkg-dev locales libncurses-dev screen
  g++-mingw-w64-x86-64-posix wine64 wine tmux python3 unzip)  # the Windows build and its tests (.ci/run)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "These packages are needed and missing: ${missing[*]}" >&2
    echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
    echo "or run ./test.sh as root, which installs them." >&2
    exit 1
  fi
fi

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake --preset release -DVELD_WERROR="$werror" >/dev/null
cmake --build --preset release
ctest --preset release -j "$(nproc)"
