#pragma once
// What `veld-table --help` says.
#include <string_view>

namespace table {

inline constexpr std::string_view HELP =
    "Usage: veld-table show [--json] [--all] [--kind KIND] [FILE...]\n"
    "       veld-table check [-q | --quiet] [--kind KIND] [FILE...]\n"
    "       veld-table load [--merge] [--to FILE] [JSON]\n"
    "       veld-table [--help | -h | --version]\n"
    "\n"
    "Shows the board's files as text or JSON, checks them, and writes them back from\n"
    "the JSON that show --json gives. It asks nothing and draws no screen: for\n"
    "scripts, cron jobs and version control.\n"
    "\n"
    "  show         each file as a table, the areas in use one a row; text from the\n"
    "               files as UTF-8, control bytes as their glyphs\n"
    "    --json     every field of every record as JSON, one document a file\n"
    "    --all      the areas whose records are all zero too\n"
    "  check        what is wrong with each file, one finding a line; nothing when\n"
    "               all is well\n"
    "    -q, --quiet  nothing at all: the exit status only\n"
    "  load         writes the file each JSON document describes, from JSON or (when\n"
    "               it is missing or -) standard input; every value is checked\n"
    "               first, and nothing is written when one is wrong\n"
    "    --merge    only the areas and fields given change, the rest is kept\n"
    "    --to FILE  writes FILE (one document only)\n"
    "  --kind KIND  what the files are, whatever their names: area-table,\n"
    "               system-record, ra-areas, qbb-areas or old-system-record\n"
    "\n"
    "Files, in the current directory (names match without regard to case); with no\n"
    "FILE, show and check read every one there is:\n"
    "  VELDOR2.DAT   area-table: the area table, 200 records of 148 bytes\n"
    "  VELDINFO.DAT  system-record: the system record, 239 bytes\n"
    "  MESSAGES.RA   ra-areas: RemoteAccess's areas, of 1.x (128-byte records) or\n"
    "                2.x (224 bytes), told apart by the names they hold\n"
    "  MSGCFG.DAT    qbb-areas: QuickBBS's areas\n"
    "  SYSVELD.DAT   old-system-record: the older release's system record\n"
    "Files are read while an editor has them open. load replaces an area file whole\n"
    "(.VELDOR2.DAT.new beside it while it is written), so a failure, Ctrl-C, SIGTERM\n"
    "or a hang-up leaves the old file; it saves the system record as veld-sys does.\n"
    "\n"
    "Exit status:\n"
    "  0            done; check found no fault\n"
    "  1            check found a fault, or load refused its input and wrote nothing\n"
    "  2            a file could not be read or written\n"
    "  64           a usage error\n"
    "  74           standard output could not be written\n"
    "  Ctrl-C (SIGINT), SIGTERM, SIGHUP and SIGQUIT end it as they end any program.\n"
    "\n"
    "More in the manual: man veld-table\n";

}  // namespace table
