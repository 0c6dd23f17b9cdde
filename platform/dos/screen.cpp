#include "platform/dos/screen.hpp"

#include "platform/dos/cp437.hpp"

namespace platform {

std::string Screen::row_text(int row) const {
    std::string text;
    for (int col = 0; col < SCREEN_COLS; ++col) append_utf8(text, cp437_glyph(at(col, row).ch));
    return text;
}

}  // namespace platform
