#!/usr/bin/env python3
"""Writes the sample board: MESSAGES.RA (RemoteAccess 1.x), MSGCFG.DAT (QuickBBS) and SYSVELD.DAT
(the older release's system record), byte for byte as those programs store them; and beside it
the board as RemoteAccess 2.x keeps it, ../board-ra2/MESSAGES.RA."""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
RA2_BOARD = HERE.parent / "board-ra2"


def short_string(text, capacity):
    data = text.encode("cp437")
    assert len(data) <= capacity, text
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def security(level, flags=(0, 0, 0, 0)):
    return struct.pack("<H4B", level, *flags)


# name, type (0 local, 1 netmail, 2 echomail), kinds (0 both, 1 private, 2 public, 3 read-only),
# aliases, days to keep old, days to keep received, most messages, read/write/sysop security, AKA
RA_AREAS = [
    ("General Discussion", 0, 2, 0, 30, 7, 500, 10, 10, 100, 0),
    ("Sysop Announcements", 0, 3, 0, 90, 30, 100, 10, 100, 100, 0),
    ("Private Mail", 0, 1, 0, 14, 3, 200, 10, 10, 100, 0),
    ("FidoNet Netmail", 1, 1, 0, 60, 14, 1000, 50, 50, 100, 0),
    ("FidoNet Sysop Echo", 2, 2, 0, 21, 7, 750, 20, 20, 100, 1),
    ("", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),  # an empty RemoteAccess slot
    ("Amiga Users Echo", 2, 2, 1, 45, 10, 400, 10, 10, 100, 1),
    ("FidoNet International Programmers' Echo!", 2, 2, 0, 255, 255, 65535, 20, 20, 100, 2),
    ("Ham Radio", 2, 2, 0, 30, 7, 300, 10, 10, 100, 1),
    ("For Sale and Wanted", 0, 2, 1, 7, 2, 150, 10, 10, 100, 0),
    ("Games Corner", 0, 2, 1, 10, 5, 250, 10, 10, 100, 0),
    ("New Users: Say Hello", 0, 2, 0, 5, 1, 50, 5, 5, 100, 0),
]
assert len(RA_AREAS[7][0]) == 40


def ra_record(name, typ, kinds, aliases, days, recv, count, read, write, sysop, aka):
    origin = "The Tidy Board, Utrecht (2:281/999)" if typ == 2 else ""
    record = (short_string(name, 40) + bytes([typ, kinds, aliases, days, recv]) + struct.pack("<H", count)
              + security(read) + security(write) + security(sysop) + short_string(origin, 60) + bytes([aka]))
    assert len(record) == 128
    return record


def ra2_record(number, name, typ, kinds, aliases, days, recv, count, read, write, sysop, aka):
    """RemoteAccess 2.x: an area number and two unused bytes in front, flags a user must not have
    behind each security level's flags, and age, JAM base path and groups behind the AKA."""
    origin = "The Tidy Board, Utrecht (2:281/999)" if typ == 2 else ""
    attribute = 8 if aliases else 0
    record = (struct.pack("<HH", number, 0) + short_string(name, 40) + bytes([typ, kinds, attribute, days, recv])
              + struct.pack("<H", count) + b"".join(security(level) + bytes(4) for level in (read, write, sysop))
              + short_string(origin, 60) + bytes([aka, 0]) + short_string("", 60) + struct.pack("<4H", 1, 0, 0, 0)
              + bytes(1) + struct.pack("<H", 0) + bytes(7))
    assert len(record) == 224
    return record


def board_record(name, typ, kinds, aliases, days, recv, count, read, write, sysop, aka):
    origin = "The Tidy Board, Utrecht (2:281/999)" if typ == 2 else ""
    qbb_type = {0: 0, 1: 1, 2: 3}[typ]  # QuickBBS numbers echomail 3
    record = (short_string(name, 40) + bytes([qbb_type, kinds, 1 if typ == 2 else 0, 2 if aliases else 0, aka])
              + short_string(origin, 58) + bytes([0]) + struct.pack("<3H", count, recv, days)
              + security(read) + security(write) + security(0) + security(sysop) + bytes(12))
    assert len(record) == 148
    return record


def old_system_record():
    record = (short_string("Jan de Vries", 35) + short_string("The Tidy Board", 40)
              + short_string("Utrecht, Netherlands", 25) + short_string("2:281/999", 20)
              + short_string("31-30-1234567", 13) + short_string("C:\\RA\\MSGBASE\\", 40)
              + short_string("C:\\RA\\MAIL\\", 40) + struct.pack("<i", 0) + bytes([1, 1, 0, 0, 1]))
    assert len(record) == 229
    return record


def main():
    (HERE / "MESSAGES.RA").write_bytes(b"".join(ra_record(*a) for a in RA_AREAS))
    (HERE / "MSGCFG.DAT").write_bytes(b"".join(board_record(*a) for a in RA_AREAS))
    (HERE / "SYSVELD.DAT").write_bytes(old_system_record())
    RA2_BOARD.mkdir(exist_ok=True)
    (RA2_BOARD / "MESSAGES.RA").write_bytes(b"".join(ra2_record(k, *a) for k, a in enumerate(RA_AREAS, 1)))


if __name__ == "__main__":
    main()
