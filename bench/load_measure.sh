#!/usr/bin/env bash
# Measures veld-table load against the size of its document: the wall time and peak memory (the
# maximum resident set /usr/bin/time reports) of loading documents a person would write (whole area
# tables of 200 areas, with --as-is of 1 000, 10 000 and 30 000) and of hostile ones (an area with
# 100 000 unknown keys, 2.3 million area entries, a FLAGS array of 7 million zeros, 4.2 million
# values in arrays, a 50 MB "beyond"), and how many bytes of error lines each gives.
#   bench/load_measure.sh [BIN_DIR]      (default: build/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/bin}" 2>/dev/null && pwd) || { echo "no directory ${1:-$here/build/bin}" >&2; exit 2; }
[ -x "$bin/veld-table" ] || { echo "no $bin/veld-table: build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 2; }
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT

python3 - "$bin/veld-table" "$board" "$here/examples/board/MSGCFG.DAT" <<'PY'
import os, re, subprocess, sys

tool, board, sample = sys.argv[1], sys.argv[2], sys.argv[3]
areas = open(sample, "rb").read()


def run(argv, stdin_path=None):
    """Exit code, seconds, peak kB and bytes of standard error of one run."""
    with open(stdin_path or os.devnull, "rb") as given:
        done = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=board, stdin=given,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = done.stderr.decode("utf-8", "replace")
    timing = err[err.rfind("\tCommand being timed"):]
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+(?:\.\d+)?)$", timing, re.M)
    seconds = float(wall.group(1) or 0) * 60 + float(wall.group(2))
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", timing).group(1))
    own = err[:err.rfind("\tCommand being timed")]
    return done.returncode, seconds, peak, own


def table_document(records, as_is):
    """show --json of a table of `records` records, every one in use."""
    name = os.path.join(board, "VELDOR2.DAT")
    with open(name, "wb") as f:
        f.write((areas * (records // 12 + 1))[: records * 148])
    out = subprocess.run([tool, "show", "--json", "VELDOR2.DAT"], cwd=board, capture_output=True).stdout
    return out


def write(label, text):
    path = os.path.join(board, label + ".json")
    with open(path, "wb") as f:
        f.write(text)
    return path


cases = [
    ("table 200 areas", table_document(200, False), []),
    ("table 1000 areas", table_document(1000, True), ["--as-is"]),
    ("table 10000 areas", table_document(10000, True), ["--as-is"]),
    ("table 30000 areas", table_document(30000, True), ["--as-is"]),
]
unknown = ", ".join(f'"K{i}": 0' for i in range(100_000))
cases.append(("100000 unknown keys", ('{"format": "area-table", "version": 1, "areas": [{"area": 5, '
                                     + unknown + "}]}").encode(), []))
entries = ", ".join(['{"area":3}'] * 2_300_000)
entries_document = ('{"format": "area-table", "version": 1, "areas": [' + entries + "]}").encode()
cases.append(("2.3M area entries", entries_document, []))
cases.append(("the same, --as-is", entries_document, ["--as-is"]))
flags = ",".join(["0"] * 7_000_000)
cases.append(("FLAGS 7M zeros", ('{"format": "area-table", "version": 1, "areas": [{"area": 1, "READSEC": '
                                 '{"FLAGS": [' + flags + "]}}]}").encode(), ["--as-is"]))
arrays = ",".join(["[" + ",".join(["0"] * 60_000) + "]"] * 70)
cases.append(("4.2M values in arrays", ('{"format": "area-table", "version": 1, "areas": [{"area": 1, "NAME": ['
                                        + arrays + "]}]}").encode(), ["--as-is"]))
cases.append(('50 MB "beyond"', ('{"format": "system-record", "version": 1, "beyond": "'
                                  + "00" * 25_000_000 + '"}').encode(), []))

print(f"{'document':22} {'size':>10} {'exit':>4} {'wall':>8} {'peak RSS':>10} {'RSS/size':>8} {'error bytes':>11} {'lines':>6}")
for label, text, options in cases:
    path = write(re.sub(r"\W", "_", label), text)
    code, seconds, peak, err = run([tool, "load", "--clear-others"] + options + ["--to", "OUT.DAT", path])
    size = len(text)
    print(f"{label:22} {size:10} {code:4} {seconds:7.2f}s {peak / 1024:8.1f}MB {peak * 1024 / size:8.1f} "
          f"{len(err.encode()):11} {err.count(chr(10)):6}")
PY
