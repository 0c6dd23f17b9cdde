#!/usr/bin/env bash
# Installs what the build needs (Debian packages, when run as root), builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. ./packages.sh

install_packages "${packages[@]}"
trap 'give_back_to_owner build' EXIT
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake --preset release -DVELD_WERROR="$werror" >/dev/null
cmake --build --preset release
ctest --preset release -j "$(nproc)"
