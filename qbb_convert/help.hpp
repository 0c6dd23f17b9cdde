#pragma once
// What `veld-qbb --help` says.
#include "common/arguments.hpp"

namespace qbb_convert {

inline constexpr common::ToolHelp HELP{
    .name = "veld-qbb",
    .purpose =
        "Builds the area table from a QuickBBS board: copies the first 200 message areas\n"
        "of MSGCFG.DAT into VELDOR2.DAT byte for byte (QuickBBS keeps them in the same\n"
        "layout), the rest of the 200 empty. An existing VELDOR2.DAT is replaced whole,\n"
        "and kept as VELDOR2.BAK when it differs. It reads no keys; Ctrl-C stops it.\n\n",
    .files =
        "  MSGCFG.DAT   QuickBBS's message areas, read only: here, or else in $QUICKBBS\n"
        "  VELDOR2.DAT  the area table, written whole (29600 bytes) in one step, so that\n"
        "               a failure leaves the old table as it was (.VELDOR2.DAT.new\n"
        "               beside it while it is written)\n",
    .environment = "  QUICKBBS     QuickBBS's directory, a Unix path or a DOS one (C:\\QBBS)\n",
    .exit_status =
        "  1            MSGCFG.DAT was not found, or could not be opened\n"
        "  5            VELDOR2.DAT could not be created (read-only, not a file, or\n"
        "               another converter writing it)\n",
    .ended = "Ctrl-C, or a hung-up terminal",  // it reads no input where no terminal shows it
};

}  // namespace qbb_convert
