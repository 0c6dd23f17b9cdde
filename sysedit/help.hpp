#pragma once
// What `veld-sys --help` says.
#include "common/arguments.hpp"

namespace sysedit {

inline constexpr common::ToolHelp HELP{
    .name = "veld-sys",
    .purpose =
        "Edits the system record of VELDOR: the operator, the board's name, place, FidoNet\n"
        "address and phone number (menu key 1), the message base directory and the log\n"
        "choice (menu key 4). An edit asks every value of its screen anew and saves the\n"
        "record at once. Esc goes back to the menu, and from the menu ends.\n\n",
    .files =
        "  VELDINFO.DAT the system record, 239 bytes; read, rewritten at each edit, and\n"
        "               created when it is missing\n",
};

}  // namespace sysedit
