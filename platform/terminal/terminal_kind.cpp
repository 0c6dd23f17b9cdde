#include "platform/terminal/terminal_kind.hpp"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace platform {

bool can_address_cursor(const char* term) {
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
    int found = 0;
    if (::setupterm(term, -1, &found) != OK) return true;  // not in terminfo
    const char* cup = ::tigetstr("cup");
    const bool places = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    ::del_curterm(cur_term);
    return places;
}

}  // namespace platform
