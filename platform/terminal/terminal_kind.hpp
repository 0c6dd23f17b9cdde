#pragma once
// What kind of terminal TERM names, as far as drawing on it goes.

namespace platform {

// Whether the program can draw on a terminal of this kind: TERM is set, is not "dumb", and
// terminfo, where it knows the kind, says it can place the cursor. A kind terminfo does not know
// (an emulator's own name on a server without its entry) is taken to be ANSI, as every emulator
// in use is.
bool can_address_cursor(const char* term);

}  // namespace platform
