"""Runs a program on an 80x25 pseudo-terminal for the measurement scripts: answers the cursor
position query as a terminal emulator does, and types keys once a text has appeared. The program
is started with posix_spawn in a session of its own, the terminal its controlling one, so that
the launch costs what a shell's does rather than a fork of this interpreter."""
import fcntl
import os
import select
import struct
import termios
import time

CURSOR_QUERY = b"\x1b[6n"


def spawn_on(slave_name, argv, cwd, term):
    env = dict(os.environ, TERM=term)
    before = os.getcwd()
    os.chdir(cwd)
    try:
        # A session leader that opens a terminal makes it its controlling terminal.
        return os.posix_spawn(argv[0], argv, env, setsid=True, file_actions=[
            (os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
            (os.POSIX_SPAWN_DUP2, 0, 1),
            (os.POSIX_SPAWN_DUP2, 0, 2),
        ])
    finally:
        os.chdir(before)


def run(argv, cwd, steps=(), term="xterm-256color", pieces=None):
    """Runs argv in cwd on a fresh pseudo-terminal. `steps` is a list of (text, keys): once the
    output shows `text` (bytes), `keys` are typed. Returns the exit status and, for each step, the
    seconds from just before the start to the output that completed its text. A list given as
    `pieces` gets what the program wrote before each step's keys and after the last."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.perf_counter()
    pid = spawn_on(os.ttyname(slave), argv, cwd, term)
    exited = os.pidfd_open(pid)  # readable once the program has ended
    output = b""
    answered = 0  # output before this offset has had its cursor queries answered
    reached = []
    while True:
        ready = select.select([master, exited], [], [])[0]
        if master in ready:
            output += os.read(master, 65536)
        elif exited in ready:
            break  # ended, and all it wrote has been read
        while (query := output.find(CURSOR_QUERY, answered)) >= 0:
            os.write(master, b"\x1b[1;1R")
            answered = query + len(CURSOR_QUERY)
        if len(reached) < len(steps) and steps[len(reached)][0] in output:
            reached.append(time.perf_counter() - start)
            os.write(master, steps[len(reached) - 1][1])
            if pieces is not None:
                pieces.append(output)
            output = b""
            answered = 0
    if pieces is not None:
        pieces.append(output)
    _, status = os.waitpid(pid, 0)
    for fd in (exited, master, slave):
        os.close(fd)
    return os.waitstatus_to_exitcode(status), reached
