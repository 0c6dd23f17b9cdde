#pragma once
// What kind of terminal TERM names, as far as drawing on it goes.
#include "platform/terminal/sequence_writer.hpp"

namespace platform {

// The environment's word on the terminal: TERM, COLORTERM, STY (set inside GNU screen), and the
// user's VELDOR_COLOURS.
struct TerminalNames {
    const char* term = nullptr;
    const char* colorterm = nullptr;
    const char* sty = nullptr;
    const char* colours = nullptr;
};

// The sequences the terminal has, from its terminfo entry, read once: whether it can be drawn on at
// all (TERM set, not "dumb", and, where terminfo knows the kind, an entry that places the cursor;
// a kind terminfo does not know, such as an emulator's own name on a server without its entry, is
// taken to be ANSI, as every emulator in use is), moves, erases, as many colours as it
// says (the VGA palette where it announces direct colour, by its entry or COLORTERM; on the Linux
// console, whose entry lists eight, the bright foregrounds by bold, which it shows bright), the
// cursor's shape and visibility. A kind terminfo does not know keeps the defaults. Inside GNU
// screen erased cells take the default colours whatever TERM says. VELDOR_COLOURS=8 draws the
// bright foregrounds dark; =16 draws them bright, by bold where the entry lists only eight.
TerminalTraits terminal_traits(const TerminalNames& names, const Charset& charset);

}  // namespace platform
