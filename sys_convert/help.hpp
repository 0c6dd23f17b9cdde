#pragma once
// What `vconvert --help` says.
#include "common/arguments.hpp"

namespace sys_convert {

inline constexpr common::ToolHelp HELP{
    .name = "vconvert",
    .purpose =
        "Turns the system record of the older release, SYSVELD.DAT, into VELDINFO.DAT: the\n"
        "operator and board information and the message base path are carried over, and\n"
        "an existing VELDINFO.DAT is overwritten. Without SYSVELD.DAT it says so and\n"
        "changes nothing. It reads no keys; Ctrl-C stops it.\n\n",
    .files =
        "  SYSVELD.DAT  the older release's system record, 229 bytes, read only\n"
        "  VELDINFO.DAT the system record, 239 bytes; created, or overwritten\n"
        "  VELDINFO.BAK the record it overwrote, when that differs\n",
    .exit_status = "               (also when SYSVELD.DAT is missing)\n",
    .ended = "Ctrl-C, or a hung-up terminal",  // it reads no input where no terminal shows it
};

}  // namespace sys_convert
