#!/usr/bin/env bash
# Measures what a key costs VELD-MSG on a full area table in an 80x25 pseudo-terminal that answers
# the cursor query as a terminal emulator does:
#   - input polls per page: ppoll calls (all, and those with a zero timeout) per page change, typed
#     one by one and typed ahead, counted with strace;
#   - key to redraw: from writing N or P to the terminal until the new page arrives (median, p90);
#   - CPU per key: the program's time on the CPU over the keys typed one by one;
#   - instructions per key: counted by callgrind (valgrind), steady where the timings vary with the
#     machine's load;
#   - type-ahead: N keys written at once, the time from the first byte to the end of the program
#     and per key, for growing N (the figure per key should stay flat).
#   bench/keys_measure.sh [BIN_DIR] [KEYS]      (defaults: build/bin, 1000 keys typed one by one)
# TERM is the caller's: the bytes, and so the work, depend on what its entry says.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/bin}" && pwd)
keys=${2:-1000}
[ -x "$bin/veld-msg" ] || { echo "no $bin/veld-msg: build it first" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is missing (apt-get install strace)" >&2; exit 2; }
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT

python3 - "$bin/veld-msg" "$keys" "$board" <<'PY'
import fcntl, os, pty, re, select, shutil, statistics, struct, sys, termios, time

program, keys, board = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def area_table():
    """200 areas that differ in name and in all three limits, so every page change redraws fields."""
    table = b""
    for area in range(1, 201):
        name = f"AREA NUMBER {area}".encode()
        rec = bytearray(148)
        rec[0] = len(name)
        rec[1:1 + len(name)] = name
        struct.pack_into("<HHH", rec, 106, area * 17, area * 5, area * 3)
        table += rec
    return table


with open(os.path.join(board, "VELDOR2.DAT"), "wb") as f:
    f.write(area_table())


class Session:
    """The program on a pseudo-terminal; every read answers a cursor position query."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(board)
            os.execv(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.tail = b""
        self.ended = False

    def read(self, timeout):
        """One chunk of output; b"" when none came in time or the program has ended."""
        if self.ended or not select.select([self.fd], [], [], timeout)[0]:
            return b""
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.ended = True
        self.tail = (self.tail + chunk)[-16:]
        if b"\x1b[6n" in self.tail:
            os.write(self.fd, b"\x1b[1;1R")
            self.tail = b""
        return chunk

    def settle(self, quiet=0.3):
        while self.read(quiet):
            pass

    def cpu_ns(self):
        with open(f"/proc/{self.pid}/schedstat") as f:
            return int(f.read().split()[0])

    def type_ahead(self, data):
        """Writes all of `data` while reading what the program shows, until it ends."""
        os.set_blocking(self.fd, False)
        while not self.ended:
            want_write = [self.fd] if data else []
            readable, writable, _ = select.select([self.fd], want_write, [], 10)
            if not readable and not writable:
                sys.exit("the program stopped answering")
            if writable:
                try:
                    data = data[os.write(self.fd, data):]
                except BlockingIOError:
                    pass
            if readable:
                try:
                    self.read(0)
                except BlockingIOError:
                    pass

    def finish(self):
        while not self.ended:
            self.read(10)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"exit code {code}")


def page_keys(n):
    return b"NP" * (n // 2) + b"N" * (n % 2)  # up and down again: every key changes the page


def to_area_page(session):
    session.settle()
    os.write(session.fd, b" ")  # past the opening screen's pause
    session.settle()


def typed_one_by_one(argv, n):
    """Key to redraw in milliseconds per key, and the program's CPU microseconds per key."""
    session = Session(argv)
    to_area_page(session)
    cpu_before = session.cpu_ns() if argv[0] == program else 0
    times = []
    for key in page_keys(n):
        start = time.perf_counter()
        os.write(session.fd, bytes([key]))
        if not session.read(5):
            sys.exit("no redraw after a key")
        times.append((time.perf_counter() - start) * 1000)
    cpu = (session.cpu_ns() - cpu_before) / 1000 / n if argv[0] == program else 0
    os.write(session.fd, b"\x1b")
    session.finish()
    return times, cpu


def typed_ahead(argv, n):
    """Seconds from the first of n typed-ahead keys to the end of the program, and CPU seconds."""
    session = Session(argv)
    to_area_page(session)
    cpu_before = session.cpu_ns() if argv[0] == program else 0
    start = time.perf_counter()
    session.type_ahead(page_keys(n) + b"\x1b")
    # The program has closed the terminal; its CPU time is read before it is reaped.
    elapsed = time.perf_counter() - start
    cpu = (session.cpu_ns() - cpu_before) / 1e9 if argv[0] == program else 0
    session.finish()
    return elapsed, cpu


def polls(run, n):
    """ppoll calls per key (all, and with a zero timeout) of a run under strace."""
    log = os.path.join(board, "strace.log")
    run(["/usr/bin/strace", "-f", "-qq", "-e", "trace=ppoll", "-o", log, program], n)
    with open(log) as f:
        calls = [line for line in f if "ppoll(" in line and "resumed>" not in line]
    os.remove(log)
    zero = sum(1 for line in calls if "{tv_sec=0, tv_nsec=0}" in line)
    return len(calls) / n, zero / n


def instructions_per_key():
    """The program's instructions per page change, counted by callgrind: the difference between a
    run of 220 keys and one of 20, so that start and end fall away. None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    counts = []
    for n in (20, 220):
        out = os.path.join(board, "callgrind.out")
        typed_one_by_one(["/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program], n)
        with open(out) as f:
            counts.append(next(int(line.split()[1]) for line in f if line.startswith("summary:")))
        os.remove(out)
    return (counts[1] - counts[0]) / 200


print(f"VELD-MSG, 80x25 pty, TERM={os.environ.get('TERM', '')}, full area table, {keys} page changes typed one by one")
one_all, one_zero = polls(typed_one_by_one, min(keys, 200))
ahead_all, ahead_zero = polls(typed_ahead, 2000)
print(f"  ppoll per page, typed one by one:  {one_all:6.2f} ({one_zero:.2f} with zero timeout)")
print(f"  ppoll per page, typed ahead:       {ahead_all:6.2f} ({ahead_zero:.2f} with zero timeout)")
times, cpu = typed_one_by_one([program], keys)
times.sort()
print(f"  key to redraw:  median {statistics.median(times):.3f} ms, p90 {times[len(times) * 9 // 10]:.3f} ms")
print(f"  CPU per key:    {cpu:.1f} us")
per_key = instructions_per_key()
print(f"  instructions per key (callgrind): {per_key:.0f}" if per_key is not None else "  instructions per key: valgrind is missing")
print("  typed ahead:")
for n in (5000, 10000, 20000, 39800):
    elapsed, cpu = typed_ahead([program], n)
    print(f"    {n:6} keys: {elapsed:7.3f} s, {elapsed / n * 1e6:6.1f} us per key (CPU {cpu / n * 1e6:6.1f} us per key)")
PY
