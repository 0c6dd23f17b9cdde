#pragma once
// What `veld-ra --help` says.
#include "common/arguments.hpp"

namespace ra_convert {

inline constexpr common::ToolOption OPTIONS[] = {
    {"--layout", "1.x|2.x",
     "  --layout=1.x|2.x\n"
     "               the RemoteAccess release that wrote MESSAGES.RA (128-byte records\n"
     "               or 224-byte ones), instead of telling it from the file: by its\n"
     "               size, else by its content (see the manual)\n"},
};

inline constexpr common::ToolHelp HELP{
    .name = "veld-ra",
    .purpose =
        "Builds the area table from a RemoteAccess 1.x or 2.x board: reads the message\n"
        "areas of MESSAGES.RA and writes VELDOR2.DAT anew, each area with its name and\n"
        "keep limits from RemoteAccess and the other settings at their defaults; a 2.5x\n"
        "area goes to its area number (left out when that is above 200 or used twice),\n"
        "any other to its position (the first 200); an empty record takes no area.\n"
        "An existing VELDOR2.DAT is replaced whole, and kept as VELDOR2.BAK when it\n"
        "differs. It reads no keys; Ctrl-C stops it.\n\n",
    .files =
        "  MESSAGES.RA  RemoteAccess's message areas, read only: here, or else in $RA\n"
        "  VELDOR2.DAT  the area table, written whole (29600 bytes) in one step, so that\n"
        "               a failure leaves the old table as it was (.VELDOR2.DAT.new\n"
        "               beside it while it is written)\n",
    .environment =
        "  RA           RemoteAccess's directory, a Unix path or a DOS one (C:\\RA)\n"
        "  VELDOR_RA_LAYOUT\n"
        "               1.x or 2.x, as --layout (which wins over it)\n",
    .exit_status =
        "  1            MESSAGES.RA was not found, or could not be opened\n"
        "  65           MESSAGES.RA does not tell which release wrote it: name it\n"
        "               with --layout; nothing was written\n"
        "  103          VELDOR2.DAT could not be created (read-only, not a file, or\n"
        "               another converter writing it)\n",
    .options = OPTIONS,
    .ended = "Ctrl-C, or a hung-up terminal",  // it reads no input where no terminal shows it
};

}  // namespace ra_convert
