#pragma once
// What `veld-msg --help` says.
#include "common/arguments.hpp"

namespace msgedit {

inline constexpr common::ToolHelp HELP{
    .name = "veld-msg",
    .purpose =
        "Edits the area table of VELDOR: one message area per page. N and P page through the\n"
        "200 areas, G goes to one by number, E sets its name and its three keep limits (days\n"
        "to keep old messages, days to keep received ones, most messages kept) and writes\n"
        "the area back at once. Esc ends.\n\n",
    .files =
        "  VELDOR2.DAT  the area table, 200 records of 148 bytes; read and rewritten one\n"
        "               area at a time, created empty when it is missing\n",
};

}  // namespace msgedit
