# The Debian packages the scripts need, one a line, and the check ./try.sh, ./test.sh and .ci/run
# make: sourced by them. The names hold on Debian 12 and 13 alike (clang's runtimes by the
# distribution's default version: libclang-rt-dev).

# What ./try.sh needs to build the tools: the compiler, CMake, Ninja and the tools' libraries.
demo_packages=(
  cmake
  g++
  libcli11-dev
  libncurses-dev
  ninja-build
  nlohmann-json3-dev
  pkg-config
)

# What ./test.sh installs besides: the tests' libraries and tools, and the Windows build with its
# tests under Wine.
packages=(
  "${demo_packages[@]}"
  dpkg-dev
  file
  libbenchmark-dev
  libgmock-dev
  libgtest-dev
  libvterm-dev
  locales
  mandoc
  screen
  # the Windows build and its tests under Wine (.ci/run)
  g++-mingw-w64-x86-64-posix
  python3
  tmux
  unzip
  wine
  wine64
)

# What CI runs besides: the style check (clang-format), the fuzz targets (clang and its fuzzer and sanitizer runtimes), the package
# check (lintian, faketime), the fresh-machine check (mmdebstrap), and the cross builds of
# big-endian s390x and 32-bit i386 with their tests under qemu-user (mmdebstrap unpacks their
# libraries). The other cross presets need g++-aarch64-linux-gnu or g++-arm-linux-gnueabihf.
ci_packages=(
  clang
  clang-format
  faketime
  g++-i686-linux-gnu
  g++-s390x-linux-gnu
  libclang-rt-dev
  lintian
  mmdebstrap
  qemu-user
)

# The packages of the list given that are not installed, one a line.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# Installs the missing ones of the list given when run as root; otherwise says which command to
# run as root (with su, as a machine without sudo has it, and with sudo) and fails.
install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]})) || return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
    return
  fi
  # With the package lists first: a new machine or container may have none.
  echo "These packages are needed and missing: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  su -c 'apt-get update && apt-get install ${missing[*]}'" >&2
  echo "or, where sudo is set up:" >&2
  echo "  sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  return 1
}

# Hands what this run made in the checkout (the folders given) back to the checkout's owner when
# root runs a script in another user's checkout, so that the owner can go on building there.
give_back_to_owner() {
  local owner
  owner=$(stat -c %u:%g .)
  [ "$(id -u)" -eq 0 ] && [ "$owner" != 0:0 ] || return 0
  local dir
  for dir in "$@"; do
    [ -e "$dir" ] && chown -Rh "$owner" "$dir"
  done
  return 0
}

# The package sources apt is set up with here, for mmdebstrap to build a root of Debian release $1
# from (.ci/fresh_machine, cmake/cross-sysroot.sh): every active source list, copied into
# directory $2 with this machine's release renamed to $1 (bookworm-updates to trixie-updates, say);
# the copies' paths, one a line.
apt_sources() {
  local suite=$1 dir=$2 list n=0 here
  here=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$list" ] && grep -q '^[^#]' "$list" || continue
    n=$((n + 1))
    sed "s/\b$here\b/$suite/g" "$list" >"$dir/$n.${list##*.}"
    echo "$dir/$n.${list##*.}"
  done
  return 0
}
