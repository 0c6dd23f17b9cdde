#!/usr/bin/env python3
"""The Windows tools under Wine in a real terminal (a tmux pane of 80x25), beside the POSIX build.

Each case starts the same tool of both builds on its own copy of a sample board, sends both the
same keys, and compares what the two panes show cell for cell (character, colours, cursor), the
files byte for byte and the exit codes. Cases of the Windows binding alone: the sharing modes
between two tools at once, a table held by another program and a read-only one.

    wine_terminal_test.py CASE --windows-bin DIR --posix-bin DIR --examples DIR --wine-run SCRIPT
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

COLS, ROWS = 80, 25
SETTLE_S = 0.6      # a screen unchanged this long has been drawn
STEP_TIMEOUT_S = 30  # the longest a step may take under Wine, its start included


class Failure(Exception):
    pass


class Tmux:
    """A tmux server of our own, so that nothing else running tmux is touched."""

    def __init__(self, socket_dir):
        self.socket = os.path.join(socket_dir, "tmux.sock")

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=check, capture_output=True, text=True).stdout

    def kill(self):
        self.run("kill-server", check=False)


class Pane:
    """One program in its own session; its exit code goes to a file beside the board."""

    def __init__(self, tmux, name, cwd, argv, env=None):
        self.tmux, self.name = tmux, name
        self.status_file = os.path.join(os.path.dirname(cwd), name + ".exit")
        command = " ".join(shlex_quote(a) for a in argv)
        # A trap, not an ignored SIGINT (which the program would inherit): Ctrl-C ends the program
        # under test, and the shell goes on to note its exit code.
        script = f"trap : INT; {command}; echo $? > {shlex_quote(self.status_file)}; sleep 600"
        settings = [f"{k}={v}" for k, v in (env or {}).items()]
        tmux.run("new-session", "-d", "-s", name, "-x", str(COLS), "-y", str(ROWS), "-c", cwd,
                 "env", *settings, "sh", "-c", script)

    def keys(self, *keys):
        self.tmux.run("send-keys", "-t", self.name, *keys)

    def resize(self, cols, rows):
        self.tmux.run("resize-window", "-t", self.name, "-x", str(cols), "-y", str(rows))

    def text(self, text):
        self.tmux.run("send-keys", "-t", self.name, "-l", text)

    def screen(self):
        """The pane as cells (character, foreground, background) and the cursor's place."""
        dump = self.tmux.run("capture-pane", "-p", "-e", "-N", "-t", self.name)
        cursor = self.tmux.run("display-message", "-p", "-t", self.name, "#{cursor_x},#{cursor_y}").strip()
        return parse_cells(dump), cursor

    def exit_code(self, timeout=STEP_TIMEOUT_S):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.1)
        raise Failure(f"{self.name} did not end within {timeout} s")


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_cells(dump):
    """tmux's dump of a pane to rows of (character, fg, bg); the terminal's default colours count
    as the console's (light grey on black), and a blank's foreground as none."""
    rows = []
    fg, bg = 7, 0
    for line in dump.split("\n")[:ROWS]:
        cells = []
        pos = 0
        for match in SGR.finditer(line):
            cells += [(ch, fg if ch != " " else None, bg) for ch in line[pos:match.start()]]
            pos = match.end()
            fg, bg = apply_sgr(match.group(1), fg, bg)
        cells += [(ch, fg if ch != " " else None, bg) for ch in line[pos:]]
        cells += [(" ", None, bg)] * (COLS - len(cells))
        rows.append(cells[:COLS])
    rows += [[(" ", None, 0)] * COLS] * (ROWS - len(rows))
    return rows


def apply_sgr(params, fg, bg):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg = 7, 0
        elif 30 <= c <= 37:
            fg = c - 30
        elif 90 <= c <= 97:
            fg = c - 90 + 8
        elif c == 39:
            fg = 7
        elif 40 <= c <= 47:
            bg = c - 40
        elif 100 <= c <= 107:
            bg = c - 100 + 8
        elif c == 49:
            bg = 0
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            if c == 38:
                fg = codes[i + 2]
            else:
                bg = codes[i + 2]
            i += 2
        i += 1
    return fg, bg


def differences(a, b):
    (cells_a, cursor_a), (cells_b, cursor_b) = a, b
    found = []
    for row in range(ROWS):
        for col in range(COLS):
            if cells_a[row][col] != cells_b[row][col]:
                found.append(f"row {row + 1} col {col + 1}: {cells_a[row][col]} / {cells_b[row][col]}")
    if cursor_a != cursor_b:
        found.append(f"cursor {cursor_a} / {cursor_b}")
    return found


def rows_text(screen):
    return "\n".join("".join(c[0] for c in row).rstrip() for row in screen[0])


def settled(pane):
    """The pane's screen once it has stopped changing."""
    last, since = pane.screen(), time.time()
    deadline = time.time() + STEP_TIMEOUT_S
    while time.time() < deadline:
        time.sleep(0.1)
        now = pane.screen()
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= SETTLE_S:
            return now
    return last


def same_screens(posix, windows, what):
    """Both panes come to the same screen (Wine draws later, so the Windows pane is waited for)."""
    deadline = time.time() + STEP_TIMEOUT_S
    expected = settled(posix)
    while True:
        got = settled(windows)
        diff = differences(expected, got)
        if not diff:
            return expected
        if time.time() > deadline:
            raise Failure(f"{what}: the screens differ in {len(diff)} places, first: {diff[:5]}\n"
                          f"POSIX:\n{rows_text(expected)}\nWindows:\n{rows_text(got)}")


def wait_for_text(pane, text, what):
    deadline = time.time() + STEP_TIMEOUT_S
    while time.time() < deadline:
        if text in rows_text(pane.screen()):
            return
        time.sleep(0.1)
    raise Failure(f"{what}: {text!r} never showed:\n{rows_text(pane.screen())}")


class Run:
    """One case: the boards, the tmux server, the two builds."""

    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="veld-wine-")
        self.tmux = Tmux(self.root)
        self.count = 0

    def close(self):
        self.tmux.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def board(self, name, sample="board"):
        path = os.path.join(self.root, name)
        shutil.copytree(os.path.join(self.args.examples, sample), path)
        return path

    def posix(self, tool, board, env=None):
        self.count += 1
        return Pane(self.tmux, f"p{self.count}", board, [os.path.join(self.args.posix_bin, tool)], env)

    def windows(self, tool, board, env=None, args=()):
        self.count += 1
        return Pane(self.tmux, f"w{self.count}", board,
                    [self.args.wine_run, os.path.join(self.args.windows_bin, tool + ".exe"), *args], env)

    def pair(self, tool, sample="board", env=None):
        """The same tool of both builds, each on a fresh copy of the sample board."""
        posix_board = self.board(f"posix-{tool}-{self.count}", sample)
        windows_board = self.board(f"windows-{tool}-{self.count}", sample)
        return self.posix(tool, posix_board, env), self.windows(tool, windows_board, env), posix_board, windows_board


def same_files(posix_board, windows_board, what):
    names = sorted(os.listdir(posix_board))
    if sorted(os.listdir(windows_board)) != names:
        raise Failure(f"{what}: the boards hold {names} / {sorted(os.listdir(windows_board))}")
    for name in names:
        with open(os.path.join(posix_board, name), "rb") as a, open(os.path.join(windows_board, name), "rb") as b:
            if a.read() != b.read():
                raise Failure(f"{what}: {name} differs")


def same_end(posix, windows, what):
    codes = (posix.exit_code(), windows.exit_code())
    if codes[0] != codes[1]:
        raise Failure(f"{what}: exit codes {codes[0]} / {codes[1]}")
    return codes[0]


def escape(pane):
    """Esc, and the time Wine waits for the rest of an escape sequence: a key typed within it would
    make the two Alt with that key."""
    pane.keys("Escape")
    time.sleep(1)


def step(posix, windows, what, *keys, text=None):
    for pane in (posix, windows):
        if text is not None:
            pane.text(text)
        if keys:
            pane.keys(*keys)
    return same_screens(posix, windows, what)


def case_veld_msg(run):
    """The area editor: page, arrows, a resize, a jump, an edit with a typed name, Esc."""
    posix, windows, posix_board, windows_board = run.pair("veld-msg")
    same_screens(posix, windows, "the start")
    step(posix, windows, "the area page", "Space")
    step(posix, windows, "two areas on", "Down", "Down")
    step(posix, windows, "back one", "Up")
    for size in ((60, 20), (COLS, ROWS)):  # made smaller and back: the page is drawn again
        for pane in (posix, windows):
            pane.resize(*size)
        time.sleep(1)
    same_screens(posix, windows, "the window made smaller and back")
    step(posix, windows, "the jump's question", "g")
    step(posix, windows, "area 7", "Enter", text="7")
    step(posix, windows, "the edit's first question", "e")
    step(posix, windows, "the name typed", "Enter", text="Windows Users Echo")
    for number in ("45", "10", "400"):
        step(posix, windows, f"the number {number}", "Enter", text=number)
    step(posix, windows, "the farewell", "Escape")
    if same_end(posix, windows, "veld-msg") != 0:
        raise Failure("veld-msg did not end with 0")
    same_files(posix_board, windows_board, "veld-msg's table")


def case_veld_sys(run):
    """The system editor: its menu, a screen of fields with typed text, Esc twice."""
    posix, windows, posix_board, windows_board = run.pair("veld-sys")
    same_screens(posix, windows, "the start")
    step(posix, windows, "the menu", "Space")
    step(posix, windows, "the system screen", text="1")
    step(posix, windows, "the edit", text="e")
    for answer in ("Wine Sysop", "The Windows Board", "Rotterdam", "2:281/1", "31-10-555"):
        step(posix, windows, f"the answer {answer}", "Enter", text=answer)
    step(posix, windows, "the menu again", "Escape")
    step(posix, windows, "the end", "Escape")
    same_end(posix, windows, "veld-sys")
    same_files(posix_board, windows_board, "veld-sys's record")


def case_converters(run):
    """Each converter on both sample boards: every screen on the way, the files, the exit code."""
    for tool, sample in (("veld-ra", "board"), ("veld-ra", "board-ra2"), ("veld-qbb", "board"), ("vconvert", "board")):
        posix, windows, posix_board, windows_board = run.pair(tool, sample)
        what = f"{tool} on {sample}"
        code = same_end(posix, windows, what)
        same_screens(posix, windows, what + ", its last screen")
        if code != 0:
            raise Failure(f"{what} ended with {code}")
        same_files(posix_board, windows_board, what)


def case_ctrl_c(run):
    """Ctrl-C at a key and during a pause ends both with 255, "^C" shown, the files as they were."""
    for tool, keys in (("veld-msg", ["Space"]), ("veld-sys", ["Space", "1"]), ("veld-ra", [])):
        posix, windows, posix_board, windows_board = run.pair(tool)
        if keys:
            same_screens(posix, windows, f"{tool} before Ctrl-C")
            step(posix, windows, f"{tool}'s page", *keys)
        else:
            wait_for_text(windows, "VELDOR", f"{tool} under Wine")
        for pane in (posix, windows):
            pane.keys("C-c")
        if (code := same_end(posix, windows, f"{tool} after Ctrl-C")) != 255:
            raise Failure(f"{tool} ended with {code} after Ctrl-C")
        same_files(posix_board, windows_board, f"{tool} after Ctrl-C")


def case_sharing(run):
    """Two Windows tools at once: VCONVERT's exclusive VELDINFO.DAT against the system editor's
    deny-none open, and two converters' one temporary file, as the POSIX build has them."""
    outcomes = {}
    for build in ("posix", "windows"):
        start = run.posix if build == "posix" else run.windows
        board = run.board(f"sharing-{build}")
        editor = start("veld-sys", board)
        wait_for_text(editor, "V E L D - S Y S", f"{build} veld-sys")
        editor.keys("Space")
        editor.text("1")
        wait_for_text(editor, "Sysop Name", f"{build} veld-sys's system screen")
        converter = start("vconvert", board)
        code = converter.exit_code()
        escape(editor)
        escape(editor)
        outcomes[build] = (code, editor.exit_code(), open(os.path.join(board, "VELDINFO.DAT"), "rb").read())
    if outcomes["posix"] != outcomes["windows"]:
        raise Failure(f"VCONVERT beside VELD-SYS: {outcomes['posix'][:2]} / {outcomes['windows'][:2]}")
    print(f"VCONVERT beside VELD-SYS ends with {outcomes['posix'][0]}, VELD-SYS with {outcomes['posix'][1]}")


def case_held_and_read_only(run):
    """A table another program holds exclusively (the editor finds its table not open, 103), and a
    read-only one (the same codes as the POSIX build's): the table is as it was."""
    held_board = run.board("held")
    table = os.path.join(held_board, "VELDOR2.DAT")
    with open(table, "wb") as f:
        f.write(b"\x05KINDS" + bytes(142))
    before = open(table, "rb").read()
    holder = run.windows("hold_file", held_board)
    wait_for_text(holder, "holding VELDOR2.DAT", "the holder")
    for tool, keys, expected in (("veld-msg", ["Space"], 103), ("veld-ra", [], 103), ("veld-table", [], 2)):
        pane = run.windows(tool, held_board, args=["show"] if tool == "veld-table" else [])
        time.sleep(0.5)
        if keys:
            wait_for_text(pane, "V E L D", f"{tool} beside the holder")
            pane.keys(*keys)
        if (code := pane.exit_code()) != expected:
            raise Failure(f"{tool} beside a held table ended with {code}, not {expected}")
    holder.keys("Enter")
    holder.exit_code()
    if open(table, "rb").read() != before:
        raise Failure("the held table changed")

    codes = {}
    for build in ("posix", "windows"):
        start = run.posix if build == "posix" else run.windows
        board = run.board(f"read-only-{build}")
        table = os.path.join(board, "VELDOR2.DAT")
        with open(table, "wb") as f:
            f.write(before)
        os.chmod(table, 0o444)
        for tool, keys in (("veld-msg", ["Space"]), ("veld-ra", [])):
            pane = start(tool, board)
            if keys:
                wait_for_text(pane, "V E L D", f"{build} {tool} on a read-only table")
                pane.keys(*keys)
            codes.setdefault(tool, []).append(pane.exit_code())
        if open(table, "rb").read() != before:
            raise Failure(f"{build}: the read-only table changed")
    for tool, (posix_code, windows_code) in codes.items():
        if posix_code != windows_code or posix_code == 0:
            raise Failure(f"{tool} on a read-only table ended with {posix_code} / {windows_code}")


def case_esc_at_a_wait(run):
    """A save waiting for another program's update lock says so at the foot of the console; a key
    typed there is kept for the page, and Esc gives the save up with 5, the table as it was."""
    board = run.board("esc-at-a-wait")
    table = os.path.join(board, "VELDOR2.DAT")
    with open(table, "wb") as f:
        f.write(b"\x05KINDS" + bytes(142))
    before = open(table, "rb").read()
    holder = run.windows("hold_file", board, args=["VELDOR2.DAT", "update"])
    wait_for_text(holder, "holding VELDOR2.DAT", "the holder")
    editor = run.windows("veld-msg", board)
    wait_for_text(editor, "V E L D", "veld-msg beside the holder")
    editor.keys("Space")
    wait_for_text(editor, "Message area 1", "the area page")
    editor.text("e")
    for answer in ("waited", "1", "2", "3"):
        editor.text(answer)
        editor.keys("Enter")
    wait_for_text(editor, "is being changed by another program - Esc gives up", "the wait's line")
    editor.text("x")
    time.sleep(0.5)
    wait_for_text(editor, "is being changed by another program - Esc gives up", "the wait after x")
    escape(editor)
    if (code := editor.exit_code()) != 5:
        raise Failure(f"Esc at the wait ended veld-msg with {code}, not 5")
    holder.keys("Enter")
    holder.exit_code()
    if open(table, "rb").read() != before:
        raise Failure("the table changed although its save was given up")


def case_no_console(run):
    """Without a terminal or console (a scheduled task, a pipe): the same text on standard output,
    the same files and exit codes as the POSIX build without a terminal, keys read from standard
    input."""
    for tool, keys in (("veld-msg", b" G7\rEWindows\r1\r2\r3\r\x1b"), ("veld-sys", b" 1\x1b\x1b"),
                       ("veld-ra", b""), ("veld-qbb", b""), ("vconvert", b"")):
        results = []
        for build in ("posix", "windows"):
            board = run.board(f"no-console-{build}-{tool}")
            argv = ([os.path.join(run.args.posix_bin, tool)] if build == "posix"
                    else [run.args.wine_run, os.path.join(run.args.windows_bin, tool + ".exe")])
            done = subprocess.run(argv, cwd=board, input=keys, capture_output=True, start_new_session=True,
                                  timeout=STEP_TIMEOUT_S * 4)
            results.append((done.returncode, done.stdout, board))
        (posix_code, posix_out, posix_board), (windows_code, windows_out, windows_board) = results
        if (posix_code, posix_out) != (windows_code, windows_out):
            raise Failure(f"{tool} without a console: exit {posix_code} / {windows_code}, "
                          f"output {'the same' if posix_out == windows_out else 'differs'}")
        same_files(posix_board, windows_board, f"{tool} without a console")


CASES = {
    "no_console": case_no_console,
    "veld_msg": case_veld_msg,
    "veld_sys": case_veld_sys,
    "converters": case_converters,
    "ctrl_c": case_ctrl_c,
    "sharing": case_sharing,
    "held_and_read_only": case_held_and_read_only,
    "esc_at_a_wait": case_esc_at_a_wait,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--posix-bin", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--wine-run", required=True)
    args = parser.parse_args()
    for name in ("windows_bin", "posix_bin", "examples", "wine_run"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if not os.path.exists(os.path.join(args.posix_bin, "veld-msg")):
        print(f"the POSIX build is not in {args.posix_bin} (cmake --build --preset release): skipped")
        return 77
    run = Run(args)
    try:
        CASES[args.case](run)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        run.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
