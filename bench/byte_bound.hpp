#pragma once
// The least a terminal can be sent to go from one frame to the next: the cells that look different
// (a blank by its background alone) and the cheapest way between them, with every move and erase
// the terminal has: CUP, CHA, VPA, the relative moves, CR, LF, backspace, writing cells again, ECH,
// EL and ED, a row's cells moved along it by DCH or ICH, and rows moved by IL, DL or a scroll (which
// keep their order and bring blank rows in; without IL and DL, by index in a scroll region), ending
// at the new frame's cursor. Colour changes are
// not counted, nor the scroll region, so no program gets below it.
#include <cstddef>

#include "platform/dos/screen.hpp"
#include "platform/terminal/sequence_writer.hpp"

namespace bench {

std::size_t redraw_lower_bound(const platform::Screen& from, const platform::Screen& to,
                               const platform::TerminalTraits& traits);

}  // namespace bench
