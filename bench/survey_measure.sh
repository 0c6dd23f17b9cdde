#!/usr/bin/env bash
# Measures veld-table survey on a full Hudson message base (32 000 messages, 6 MB of headers, in
# 200 areas with limits) beside `cat` of the files it reads (VELDOR2.DAT, VELDINFO.DAT, MSGINFO.BBS,
# MSGHDR.BBS) to /dev/null: the wall time of each (median of several runs), their ratio (also beyond
# each one's process start: veld-table --version, /bin/true), and the
# survey's peak memory against that of a base of 1 000 messages (with GNU time).
#   bench/survey_measure.sh [BIN_DIR] [RUNS]      (defaults: build/bin, 21)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/bin}" 2>/dev/null && pwd) || { echo "no directory ${1:-$here/build/bin}" >&2; exit 2; }
runs=${2:-21}
[ -x "$bin/veld-table" ] || { echo "no $bin/veld-table: build it first" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$bin/veld-table" "$runs" "$scratch" <<'PY'
import os, statistics, struct, subprocess, sys, time

tool, runs, scratch = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def pascal(text, capacity):
    data = text.encode("ascii")
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def board_dir(name, messages):
    """A board directory with an area table (limits on every area) and a base of `messages`."""
    path = os.path.join(scratch, name)
    os.mkdir(path)
    table = bytearray(200 * 148)
    for area in range(200):
        record = pascal(f"Area {area + 1}", 40).ljust(106, b"\0") + struct.pack("<HHH", 100, 14, 30)
        table[area * 148:area * 148 + len(record)] = record
    open(os.path.join(path, "VELDOR2.DAT"), "wb").write(table)
    open(os.path.join(path, "VELDINFO.DAT"), "wb").write(bytes(239))
    headers, active = bytearray(), [0] * 200
    for n in range(messages):
        board = n % 200 + 1
        attr = (0x10 if n % 3 == 0 else 0) | (0x01 if n % 17 == 0 else 0)
        date = f"{n % 12 + 1:02d}-{n % 28 + 1:02d}-{n % 10 + 18:02d}"
        headers += (struct.pack("<H6xHH12xBxB", n + 1, n, 1, attr, board) + pascal("10:00", 5) + pascal(date, 8)
                    + pascal("All", 35) + pascal("Sysop", 35) + pascal(f"Subject {n}", 72))
        active[board - 1] += 0 if attr & 1 else 1
    open(os.path.join(path, "MSGHDR.BBS"), "wb").write(headers)
    open(os.path.join(path, "MSGINFO.BBS"), "wb").write(struct.pack("<HHH", 1, messages, sum(active))
                                                         + struct.pack("<200H", *active))
    return path


def median_ms(argv, cwd):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        code = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        times.append((time.perf_counter() - start) * 1000)
        if code != 0:
            sys.exit(f"{argv}: exit {code}")
    return statistics.median(times)


def peak_kb(argv, cwd):
    # GNU time's own child: a process forked from ours would start with our peak.
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    return int(done.stderr.split()[-1])


full, small = board_dir("full", 32000), board_dir("small", 1000)
files = ["VELDOR2.DAT", "VELDINFO.DAT", "MSGINFO.BBS", "MSGHDR.BBS"]
survey = [tool, "survey", "--today", "2027-01-03"]
cat = median_ms(["cat"] + files, full)
surveyed = median_ms(survey, full)
print(f"32000 messages ({os.path.getsize(os.path.join(full, 'MSGHDR.BBS'))} bytes of headers), median of {runs}:")
print(f"  cat of the files it reads {cat:7.2f} ms")
print(f"  veld-table survey         {surveyed:7.2f} ms   {surveyed / cat:.2f} x cat")
print(f"  veld-table survey --json  {median_ms(survey + ['--json'], full):7.2f} ms")
started, true = median_ms([tool, "--version"], full), median_ms(["/bin/true"], full)
print(f"  beyond the process start (veld-table --version {started:.2f} ms, /bin/true {true:.2f} ms):")
print(f"    survey {surveyed - started:.2f} ms, cat {cat - true:.2f} ms: {(surveyed - started) / (cat - true):.2f} x")
if os.path.exists("/usr/bin/time"):
    print(f"peak memory: {peak_kb(survey, full)} KB for 32000 messages, {peak_kb(survey, small)} KB for 1000")
PY
