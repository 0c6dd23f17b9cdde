#pragma once
// What `veld-table --help` says.
#include "common/arguments.hpp"

namespace table {

inline constexpr common::ToolHelp HELP{
    "veld-table",
    "Shows the board's files as text or JSON, checks them, and writes them back from\n"
    "the JSON that show --json gives. It asks nothing and draws no screen: for\n"
    "scripts, cron jobs and version control.\n"
    "\n"
    "  show         each file as a table, the areas in use one a row; text from the\n"
    "               files as UTF-8, control bytes as their glyphs\n"
    "    --json     every field of every record as JSON, one document a file; it\n"
    "               gives back every byte of the file\n"
    "    --all      the areas whose records are all zero too\n"
    "  check        what is wrong with each file, one finding a line; nothing when\n"
    "               all is well\n"
    "    -q, --quiet  nothing at all: the exit status only\n"
    "    --notes    also the bytes behind a string's characters, which every DOS\n"
    "               program leaves there\n"
    "  load         writes the file each JSON document describes, from JSON or (when\n"
    "               it is missing or -) standard input; every value of every\n"
    "               document is checked and every file opened first, and nothing is\n"
    "               written when one is wrong\n"
    "    --merge    only the areas and fields given change, the rest is kept\n"
    "    --clear-others  a document that does not say how many records it holds\n"
    "               clears the areas it does not list (without it, that is refused)\n"
    "    --to FILE  writes FILE, as typed (one document only)\n"
    "    --wait=SECONDS  how long to wait for another program that is changing a\n"
    "               file to be written (60 unless given; 0: not at all); a wait\n"
    "               longer than a second is said on standard error\n"
    "  --kind KIND  for show and check: what the files are, whatever their names:\n"
    "               area-table, system-record, ra-areas, qbb-areas or\n"
    "               old-system-record\n"
    "  --layout 1.x|2.x  for show and check: MESSAGES.RA's RemoteAccess release,\n"
    "               instead of telling it from the file's size or content\n"
    "  FILE         for show and check: - is standard input (with --kind); -- ends\n"
    "               the options, so a FILE may begin with -\n",
    "  VELDOR2.DAT   area-table: the area table, 200 records of 148 bytes\n"
    "  VELDINFO.DAT  system-record: the system record, 239 bytes\n"
    "  MESSAGES.RA   ra-areas: RemoteAccess's areas, of 1.x (128-byte records) or\n"
    "                2.x (224 bytes), told apart by the file's size, else by its\n"
    "                content; the heading says which and how\n"
    "  MSGCFG.DAT    qbb-areas: QuickBBS's areas\n"
    "  SYSVELD.DAT   old-system-record: the older release's system record\n"
    "With no FILE, show and check read every one there is. Files are read while an\n"
    "editor has them open. load replaces an area file whole (.VELDOR2.DAT.new beside\n"
    "it while it is written), so a failure, Ctrl-C, SIGTERM or a hang-up leaves the\n"
    "old file; it saves the system record as veld-sys does. Ctrl-C (SIGINT),\n"
    "SIGTERM, SIGHUP and SIGQUIT end it by the signal, as they end any command; a\n"
    "load they cut short leaves no temporary file.\n",
    "  VELDOR_RA_LAYOUT  1.x or 2.x, as --layout (which wins over it)\n",
    "  1            check found a fault, or load refused its input and wrote nothing\n"
    "  2            a file could not be read or written, or memory ran out\n"
    "  3            check found warnings only (what VELD-SYS would not have written)\n"
    "  4            load gave up waiting for another program (--wait) and wrote\n"
    "               nothing\n",
    {},
    "veld-table show [--json] [--all] [--kind KIND] [--layout 1.x|2.x]\n"
    "                       [FILE...]\n"
    "       veld-table check [-q | --quiet] [--notes] [--kind KIND] [--layout 1.x|2.x]\n"
    "                        [FILE...]\n"
    "       veld-table load [--merge | --clear-others] [--to FILE] [--wait=SECONDS]\n"
    "                       [JSON]\n"
    "       veld-table [--help | -h | --version]\n",
    false,
};

}  // namespace table
