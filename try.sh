#!/usr/bin/env bash
# Builds the tools if needed and runs them on a scratch copy of the sample board:
#   ./try.sh            veld-ra, then veld-msg on the table it wrote
#   ./try.sh TOOL       one tool: veld-msg, veld-sys, veld-ra, veld-qbb or vconvert
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=(veld-msg veld-sys veld-ra veld-qbb vconvert)
tool=${1:-}
if [ -n "$tool" ] && [[ ! " ${tools[*]} " =~ " $tool " ]]; then
  echo "usage: ./try.sh [${tools[*]// /|}]" >&2
  exit 2
fi

. "$here/packages.sh"
install_packages "${demo_packages[@]}"
trap 'cd "$here" && give_back_to_owner build scratch' EXIT
if [ ! -f "$here/build/build.ninja" ]; then
  echo "Building the tools in build/ (the first time takes a minute)..."
  if ! log=$(cd "$here" && cmake --preset release 2>&1); then
    printf '%s\n' "$log" | grep -A3 'Error' >&2
    echo "The build could not be configured." >&2
    rm -f "$here/build/build.ninja"
    exit 1
  fi
fi
cmake --build "$here/build" --target "${tools[@]}" >/dev/null

scratch="$here/scratch/board"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$here"/examples/board/*.RA "$here"/examples/board/*.DAT "$scratch"/
cd "$scratch"
# Said after the tools end: the first tool's screen covers anything printed before it.
status=0
if [ -z "$tool" ]; then
  "$here/build/bin/veld-ra" && "$here/build/bin/veld-msg" || status=$?
else
  "$here/build/bin/$tool" || status=$?
fi
echo "The scratch board, with the files the tools wrote: $scratch"
exit "$status"
