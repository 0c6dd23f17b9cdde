#!/usr/bin/env bash
# Measures veld-table on a whole 29600-byte area table and on oversized ones (3 MB, 60 MB): the
# wall time of show, show --json and check (median of several runs), and what that is beyond the
# process start, taken as `veld-table --version` (the same binary, linked and started, reading no
# file) and as /bin/true.
#   bench/table_measure.sh [BIN_DIR] [RUNS]      (defaults: build/bin, 31)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Made absolute: the runs take place in a scratch board directory.
bin=$(cd "${1:-$here/build/bin}" 2>/dev/null && pwd) || { echo "no directory ${1:-$here/build/bin}" >&2; exit 2; }
runs=${2:-31}
[ -x "$bin/veld-table" ] || { echo "no $bin/veld-table: build it first" >&2; exit 2; }
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT

python3 - "$bin/veld-table" "$runs" "$board" "$here/examples/board/MSGCFG.DAT" <<'PY'
import os, statistics, subprocess, sys, time

tool, runs, board, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
areas = open(sample, "rb").read()
table = (areas * 17)[:29600]  # every one of the 200 areas in use
sizes = {"29600 B": 29600, "3 MB": 3_000_000, "60 MB": 60_000_000}
for label, size in sizes.items():
    with open(os.path.join(board, label.replace(" ", "") + ".DAT"), "wb") as f:
        f.write(table + bytes(size - len(table)))


def median_ms(argv, expect):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        code = subprocess.run(argv, cwd=board, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        times.append((time.perf_counter() - start) * 1000)
        if code not in expect:
            sys.exit(f"{argv}: exit {code}")
    return statistics.median(times)


started = median_ms([tool, "--version"], {0})
true = median_ms(["/bin/true"], {0})
print(f"process start: veld-table --version {started:.2f} ms, /bin/true {true:.2f} ms (median of {runs})")
print(f"{'file':8} {'command':14} {'wall':>9} {'beyond --version':>17} {'beyond /bin/true':>17}")
for label in sizes:
    name = label.replace(" ", "") + ".DAT"
    for command in (["show"], ["show", "--json"], ["check"]):
        # An oversized table has faults (areas beyond 200): check ends with 1.
        wall = median_ms([tool] + command + ["--kind", "area-table", name], {0, 1})
        print(f"{label:8} {' '.join(command):14} {wall:6.2f} ms {wall - started:14.2f} ms {wall - true:14.2f} ms")
PY
