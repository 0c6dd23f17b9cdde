#pragma once
// The least a terminal can be sent to go from one frame to the next: the cells that look different
// (a run of blanks as one erase where that is shorter) and the cheapest cursor moves between them,
// ending at the new frame's cursor. Colour changes are not counted, so no renderer gets below it.
#include <cstddef>

#include "platform/dos/screen.hpp"

namespace bench {

std::size_t redraw_lower_bound(const platform::Screen& from, const platform::Screen& to);

}  // namespace bench
