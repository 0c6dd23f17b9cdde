#!/usr/bin/env bash
# Measures the built converters on the sample board: the wall time a run takes beyond its fixed
# pauses (median of several runs), in a pseudo-terminal that answers the cursor query as a terminal
# emulator does and with no terminal at all (where nobody sees the window and there is no pause),
# and the peak memory through /usr/bin/time -v. The
# "launch" column is what starting /bin/true the same way costs, included in the first figure.
#   bench/converters_measure.sh [BIN_DIR] [RUNS]      (defaults: build/bin, 7)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Made absolute: the runs take place in a scratch board directory.
bin=$(cd "${1:-$here/build/bin}" 2>/dev/null && pwd) || { echo "no directory ${1:-$here/build/bin}" >&2; exit 2; }
runs=${2:-7}
for tool in veld-ra veld-qbb; do
  [ -x "$bin/$tool" ] || { echo "no $bin/$tool: build it first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$here/bench" python3 - "$bin" "$runs" "$board" "$here/examples/board" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time

import ptyrun

bin_dir, runs, board, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
PAUSES_MS = {"veld-ra": 1000 + 1500 + 800 + 1000, "veld-qbb": 1000 + 2000 + 1500 + 1600}


def fresh_board():
    for name in os.listdir(board):
        os.remove(os.path.join(board, name))
    for name in ("MESSAGES.RA", "MSGCFG.DAT"):
        shutil.copy(os.path.join(sample, name), board)


def in_pty(argv):
    return ptyrun.run(argv, board)[0]


def no_terminal(argv):
    return subprocess.run(argv, cwd=board, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, start_new_session=True).returncode


def checked(runner, argv):
    fresh_board()
    start = time.perf_counter()
    code = runner(argv)
    elapsed_ms = (time.perf_counter() - start) * 1000
    size = os.path.getsize(os.path.join(board, "VELDOR2.DAT"))
    if code != 0 or size != 29600:
        sys.exit(f"{argv[0]}: exit {code}, VELDOR2.DAT {size} bytes")
    return elapsed_ms


def peak_kb(runner, argv):
    report = os.path.join(board, "..", os.path.basename(board) + ".time")
    checked(runner, ["/usr/bin/time", "-v", "-o", report] + argv)
    with open(report) as f:
        text = f.read()
    os.remove(report)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))


def launch_ms(runner):
    """What starting and reaping a process costs the runner itself: /bin/true, median."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        runner(["/bin/true"])
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


print(f"{'tool':10} {'mode':12} {'beyond pauses, median (min..max) of ' + str(runs):42} {'launch':>9}  peak RSS")
for tool, pauses in PAUSES_MS.items():
    argv = [os.path.join(bin_dir, tool)]
    for mode, runner, paused in (("terminal", in_pty, pauses), ("no terminal", no_terminal, 0)):
        extra = [checked(runner, argv) - paused for _ in range(runs)]
        kb = peak_kb(runner, argv)
        span = f"{statistics.median(extra):6.2f} ms ({min(extra):.2f}..{max(extra):.2f})"
        print(f"{tool:10} {mode:12} {span:42} {launch_ms(runner):6.2f} ms  {kb / 1024:.2f} MB")
PY
