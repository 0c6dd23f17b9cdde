#!/usr/bin/env bash
# Makes the target's root for a cross build (cmake/debian-cross.cmake): the Debian architecture $1's
# C library, C++ runtime and the libraries the tools and tests link (terminfo, libvterm), unpacked
# with mmdebstrap into directory $2 from this machine's own release, as apt is set up here. The
# cross compiler reads their headers and libraries there, and qemu-user loads the programs with
# them. The host's packages are left as they are.
set -euo pipefail
arch=$1 root=$2
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/packages.sh"
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
release=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
mapfile -t sources < <(apt_sources "$release" "$lists")
rm -rf "$root.partial"
mmdebstrap --quiet --variant=extract --architectures="$arch" \
  --include=libc6-dev,libstdc++6,libncurses-dev,libvterm-dev \
  "$release" "$root.partial" "${sources[@]}"
# Debian 13's packages keep their files under /usr alone, and base-files, which links /lib and the
# rest to /usr (merged /usr), is not unpacked: the links a system has, so that the loader a program
# names (/lib/ld-linux.so.2) and the libraries it looks for are found.
for dir in bin lib sbin; do
  [ -e "$root.partial/$dir" ] || [ ! -d "$root.partial/usr/$dir" ] || ln -s "usr/$dir" "$root.partial/$dir"
done
mv "$root.partial" "$root"
