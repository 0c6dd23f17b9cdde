#pragma once
// What kind of terminal TERM names, as far as drawing on it goes.
#include "platform/terminal/sequence_writer.hpp"

namespace platform {

// Whether the program can draw on a terminal of this kind: TERM is set, is not "dumb", and
// terminfo, where it knows the kind, says it can place the cursor. A kind terminfo does not know
// (an emulator's own name on a server without its entry) is taken to be ANSI, as every emulator
// in use is.
bool can_address_cursor(const char* term);

// The environment's word on the terminal: TERM, COLORTERM, and STY (set inside GNU screen).
struct TerminalNames {
    const char* term = nullptr;
    const char* colorterm = nullptr;
    const char* sty = nullptr;
};

// The sequences the terminal has, from its terminfo entry: moves, erases, as many colours as it
// says (the VGA palette where it announces direct colour, by its entry or COLORTERM), the cursor's
// shape and visibility. A kind terminfo does not know keeps the defaults. Inside GNU screen erased
// cells take the default colours whatever TERM says.
TerminalTraits terminal_traits(const TerminalNames& names, const Charset& charset);

}  // namespace platform
