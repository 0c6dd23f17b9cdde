#!/usr/bin/env bash
# Measures `veld-table load` (the whole area table from standard input and from a document named on
# the command line, and --merge of one area) in a board directory that holds only the table and in
# one beside 100 000 other files: the median wall time of each and the ratio big/empty. Our own
# names (the table, its temporary file) and the document's name as typed are looked up by their
# exact spelling, so the size of the directory should not show.
#   bench/load_dir_measure.sh [BIN_DIR] [RUNS] [FILES]      (defaults: build/bin, 31, 100000)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/bin}" 2>/dev/null && pwd) || { echo "no directory ${1:-$here/build/bin}" >&2; exit 2; }
runs=${2:-31}
files=${3:-100000}
[ -x "$bin/veld-table" ] || { echo "no $bin/veld-table: build it first" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$bin/veld-table" "$runs" "$files" "$scratch" "$here/examples/board/MSGCFG.DAT" <<'PY'
import os, statistics, subprocess, sys, time

tool, runs, count, scratch, sample = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
table = (open(sample, "rb").read() * 200)[:29600]
boards = {"empty": os.path.join(scratch, "empty"), f"{count} files": os.path.join(scratch, "big")}
for path in boards.values():
    os.mkdir(path)
    with open(os.path.join(path, "VELDOR2.DAT"), "wb") as f:
        f.write(table)
for i in range(count):
    open(os.path.join(boards[f"{count} files"], f"f{i:06d}.msg"), "wb").close()

whole = subprocess.run([tool, "show", "--json", "--kind", "area-table", "VELDOR2.DAT"], cwd=boards["empty"],
                       check=True, capture_output=True).stdout
merge = b'{"format": "area-table", "version": 1, "areas": [{"area": 7, "KEEPCNT": 321}]}'
for path in boards.values():
    with open(os.path.join(path, "areas.json"), "wb") as f:
        f.write(whole)
loads = {"load": ([tool, "load"], whole), "load --merge": ([tool, "load", "--merge"], merge),
         "load areas.json": ([tool, "load", "areas.json"], b"")}


def median_ms(argv, document, cwd):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        code = subprocess.run(argv, input=document, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
        times.append((time.perf_counter() - start) * 1000)
        if code != 0:
            sys.exit(f"{argv} in {cwd}: exit {code}")
    return statistics.median(times)


print(f"{'command':16} " + " ".join(f"{label:>14}" for label in boards) + f" {'ratio':>7}   (median of {runs})")
for name, (argv, document) in loads.items():
    ms = [median_ms(argv, document, path) for path in boards.values()]
    print(f"{name:16} " + " ".join(f"{m:11.2f} ms" for m in ms) + f" {ms[1] / ms[0]:6.2f}x")
PY
