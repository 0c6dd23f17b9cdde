#!/usr/bin/env bash
# Start-up of the area editor, whole process, on an 80x25 pseudo-terminal with TERM=xterm-256color:
# the time from the start to its first frame (the opening screen up to its pause prompt) and the
# peak memory of a short session (opening screen, a key, area 1, Esc), medians of several runs.
# Measured side by side with a bare writer (bench/bare_writer.c: raw mode, the cursor query, and
# the bytes the first build's editor wrote, replayed after the same keys: what start-up costs
# beyond writing the frame), and with the ncurses peer of the editor when its source is at hand;
# both are built into the build directory next to BIN_DIR (never committed) and run the same way.
#   bench/startup_measure.sh [BIN_DIR...]   (default build/bin; several compare builds, such as a
#                                            static and a dynamic one)
#   RUNS=21 (runs per program), PEER=path/to/ncurses_area_page.c (default ../shared/peers/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-21}
peer_source=${PEER:-$here/../shared/peers/ncurses_area_page.c}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
bins=()
for dir in "${@:-$here/build/bin}"; do
  bin=$(cd "$dir" 2>/dev/null && pwd) || { echo "no directory $dir" >&2; exit 2; }
  [ -x "$bin/veld-msg" ] || { echo "no $bin/veld-msg: build it first" >&2; exit 2; }
  bins+=("$bin")
done

programs=()
for bin in "${bins[@]}"; do programs+=("$bin/veld-msg"); done
bare=$(dirname "${bins[0]}")/peers/bare_writer
if [ ! -x "$bare" ] || [ "$here/bench/bare_writer.c" -nt "$bare" ]; then
  mkdir -p "$(dirname "$bare")"
  cc -O2 -o "$bare" "$here/bench/bare_writer.c"
fi
if [ -f "$peer_source" ]; then
  peer=$(dirname "${bins[0]}")/peers/ncurses_area_page
  if [ ! -x "$peer" ] || [ "$peer_source" -nt "$peer" ]; then
    mkdir -p "$(dirname "$peer")"
    cc -O2 -o "$peer" "$peer_source" -lncursesw || { echo "the peer needs libncurses-dev" >&2; exit 2; }
  fi
  programs+=("$peer")
else
  echo "no ncurses peer at $peer_source (set PEER): measuring ours alone" >&2
fi

board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
head -c 29600 /dev/zero >"$board/VELDOR2.DAT"

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$here/bench" python3 - "$runs" "$board" "$bare" "${programs[@]}" <<'PY'
import os, re, statistics, sys

import ptyrun

runs, board, bare, programs = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
SESSION = [(b"Continue", b"x"), (b"NOW :", b"\x1b")]  # opening screen, area page
report = board + ".time"

# The bare writer replays the bytes of the first program's session, a piece per key.
pieces = []
ptyrun.run([programs[0]], board, SESSION, pieces=pieces)
bare_argv = [bare]
for i, piece in enumerate(pieces):
    path = f"{board}/.piece{i}"  # beside the table: gone with the board
    with open(path, "wb") as f:
        f.write(piece)
    bare_argv.append(path)


def session(argv):
    if os.path.basename(argv[-1]) == "bare_writer":
        argv = argv + bare_argv[1:]
    code, reached = ptyrun.run(argv, board, SESSION)
    if code != 0 or len(reached) != len(SESSION):
        sys.exit(f"{argv[-1]}: exit {code}, {len(reached)} of {len(SESSION)} screens")
    return reached[0] * 1000


def peak_mib(program):
    session(["/usr/bin/time", "-v", "-o", report, program])
    with open(report) as f:
        kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read()).group(1))
    os.remove(report)
    return kb / 1024


results = []
for program in [bare] + programs:
    frames = [session([program]) for _ in range(runs)]
    peaks = [peak_mib(program) for _ in range(runs)]
    results.append((program, statistics.median(peaks), statistics.median(frames), min(frames), max(frames)))

peer = results[-1] if os.path.basename(programs[-1]) == "ncurses_area_page" else None
writer = results[0]
print(f"{'program':48} {'peak RSS':>9} {'first frame, median (min..max) of ' + str(runs):>38}")
for program, rss, frame, low, high in results:
    ratios = ""
    if program != bare:
        ratios = f"   {rss / writer[1]:.2f}x / {frame / writer[2]:.2f}x the bare writer"
    if peer and peer[0] != program and program != bare:
        ratios += f", {rss / peer[1]:.2f}x / {frame / peer[2]:.2f}x the peer"
    print(f"{program[-48:]:48} {rss:5.2f} MiB {frame:10.2f} ms ({low:.2f}..{high:.2f}){ratios}")
PY
