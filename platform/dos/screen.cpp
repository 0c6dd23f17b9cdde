#include "platform/dos/screen.hpp"

#include "platform/dos/cp437.hpp"

namespace platform {

std::string Screen::row_text(int row) const {
    std::string cp437;
    for (int col = 0; col < SCREEN_COLS; ++col) cp437.push_back(static_cast<char>(at(col, row).ch));
    return cp437_to_utf8(cp437);
}

}  // namespace platform
