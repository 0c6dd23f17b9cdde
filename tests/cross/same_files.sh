#!/usr/bin/env bash
# The cross build's tools against this machine's own build: both run on copies of the sample boards
# the way a board's scripts run them (no terminal, input from nowhere), one after another in the
# same directory: veld-ra, vconvert, veld-table show, check and show --json of what they wrote, the
# JSON loaded back, then veld-qbb over the table (keeping the .BAK). Every file left, every line
# written and every exit status must be the same on both.
#   same_files.sh HOST_BIN CROSS_BIN EXAMPLES [EMULATOR...]
set -euo pipefail
host_bin=$(realpath "$1") cross_bin=$(realpath "$2") examples=$(realpath "$3")
shift 3
for tool in veld-ra vconvert veld-qbb veld-table; do
  [ -x "$host_bin/$tool" ] || { echo "no $host_bin/$tool: build this machine's tools first (cmake --preset release)" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The steps in the current directory with the tools of directory $1, each run by the command $2...
steps() {
  local bin=$1 step=0
  shift
  run() {  # a tool and its arguments: its output and exit status kept as files of the directory
    step=$((step + 1))
    local status=0
    setsid -w "$@" </dev/null >"out.$step" 2>"err.$step" || status=$?
    echo "$status" >"status.$step"
  }
  local launch=("$@")
  run "${launch[@]}" "$bin/veld-ra"
  run "${launch[@]}" "$bin/vconvert"
  run "${launch[@]}" "$bin/veld-table" show
  run "${launch[@]}" "$bin/veld-table" check --notes
  run "${launch[@]}" "$bin/veld-table" show --json --all
  local status=0
  "${launch[@]}" "$bin/veld-table" load --to LOADED.DAT <"out.$step" >out.load 2>&1 || status=$?
  echo "$status" >status.load
  run "${launch[@]}" "$bin/veld-qbb"
}

# Both in the same path, in case a line names it.
for board in "$examples"/*/; do
  name=$(basename "$board")
  for side in host cross; do
    mkdir -p "$scratch/run" "$scratch/$side"
    cp -r "$board" "$scratch/run/$name"
    if [ "$side" = host ]; then
      (cd "$scratch/run/$name" && steps "$host_bin")
    else
      (cd "$scratch/run/$name" && steps "$cross_bin" "$@")
    fi
    mv "$scratch/run/$name" "$scratch/$side/"
  done
  # Not the same failure on both: this machine's veld-ra wrote the table.
  [ "$(cat "$scratch/host/$name/status.1")" = 0 ] || { cat "$scratch/host/$name/err.1" >&2; exit 1; }
done
diff -r "$scratch/host" "$scratch/cross" >&2 || { echo "the cross build's tools wrote other bytes" >&2; exit 1; }
echo "The same bytes on both: $(find "$scratch/host" -type f | wc -l) files, output and exit statuses"
