#include "platform/dos/screen.hpp"

#include <iterator>
#include <ostream>

#include "platform/dos/cp437.hpp"

namespace platform {

namespace {

constexpr const char* COLOUR_NAMES[16] = {
    "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white"};

}  // namespace

std::string colour_name(std::uint8_t number) {
    if (number < std::size(COLOUR_NAMES)) return std::string(COLOUR_NAMES[number]);
    return number == Attr::DEFAULT ? "default" : std::to_string(number);
}

std::ostream& operator<<(std::ostream& out, Colour colour) {
    return out << colour_name(static_cast<std::uint8_t>(colour));
}

std::ostream& operator<<(std::ostream& out, Attr attr) {
    return out << colour_name(attr.fg) << " on " << colour_name(attr.bg);
}

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    std::string glyph;
    append_utf8(glyph, cp437_glyph(cell.ch));
    return out << "'" << glyph << "' " << cell.attr;
}

}  // namespace platform
