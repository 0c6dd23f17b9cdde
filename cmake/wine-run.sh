#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: its own prefix (VELD_WINEPREFIX, else beside the
# program's build directory), made once and shared by concurrent runs, no display, no Wine chatter,
# and a bound on the time.
set -euo pipefail
program=$1
shift
prefix=${VELD_WINEPREFIX:-$(cd "$(dirname "$program")/.." && pwd)/wineprefix}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
# Wine 10 looks for a Wayland display as it starts; without XDG_RUNTIME_DIR libwayland says so on
# standard error, among the program's own lines. A private, empty one: no display is found, and
# nothing is said.
export XDG_RUNTIME_DIR=$prefix.runtime
wine=$(command -v wine || echo /usr/lib/wine/wine64)
mkdir -p "$prefix"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# The first run makes the prefix; the others wait for it rather than make it at the same time.
(
  flock 9
  [ -f "$prefix/system.reg" ] || timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
) 9>"$prefix.lock"
# In the foreground of a terminal, so that a program under test there can read its keys.
exec timeout --foreground "${VELD_WINE_TIMEOUT:-600}" "$wine" "$program" "$@"
