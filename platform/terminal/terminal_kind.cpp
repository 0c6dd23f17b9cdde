#include "platform/terminal/terminal_kind.hpp"

#include <curses.h>
#include <term.h>

#include <cstring>
#include <string>

namespace platform {

namespace {

bool has_string(const char* name) {
    const char* value = ::tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

bool has_flag(const char* name) { return ::tigetflag(name) > 0; }

// A capability's bytes without terminfo's padding ("$<5>"), which only curses' output acts on.
std::string without_padding(const char* value) {
    std::string bytes(value);
    for (std::size_t at; (at = bytes.find("$<")) != std::string::npos;) {
        const std::size_t end = bytes.find('>', at);
        if (end == std::string::npos) break;
        bytes.erase(at, end + 1 - at);
    }
    return bytes;
}

bool announces_direct_colour(const char* colorterm) {
    return colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

// The Linux console (TERM linux, or a variant of its entry) shows a bold foreground bright, as
// the VGA text mode it stands for does.
bool shows_bold_bright(const char* term) { return std::strncmp(term, "linux", 5) == 0; }

Colours colours_of(int colors, bool direct, bool bold_bright) {
    if (colors >= 16 && direct) return Colours::Palette;
    if (colors >= 16) return Colours::Sixteen;
    if (colors >= 8) return bold_bright ? Colours::EightAndBold : Colours::Eight;
    return Colours::None;
}

// The user's word on the colours: VELDOR_COLOURS 8 or 16; anything else leaves the entry's.
Colours colours_as_told(const char* told, Colours found, int colors) {
    if (told == nullptr) return found;
    if (std::strcmp(told, "8") == 0) return Colours::Eight;
    if (std::strcmp(told, "16") == 0) return colors >= 16 ? Colours::Sixteen : Colours::EightAndBold;
    return found;
}

}  // namespace

TerminalTraits terminal_traits(const TerminalNames& names, const Charset& charset) {
    TerminalTraits traits;
    traits.charset = charset;
    int found = 0;
    int colors = 16;  // a kind terminfo does not know: as the emulators in use
    const bool named = names.term && *names.term && std::strcmp(names.term, "dumb") != 0;
    traits.addresses_cursor = named;
    if (named && ::setupterm(names.term, -1, &found) == OK) {
        traits.addresses_cursor = has_string("cup");
        colors = ::tigetnum("colors");
        traits.colours =
            colours_of(colors, has_flag("RGB") || colors >= 1 << 24 || announces_direct_colour(names.colorterm),
                       shows_bold_bright(names.term));
        traits.erase_in_colour = has_flag("bce");
        traits.cursor_style = has_string("Ss");
        // An entry with Ss but no Se: DECSCUSR's own reset, the shape the user set up.
        traits.cursor_reset = has_string("Se") ? without_padding(::tigetstr("Se")) : "\x1b[0 q";
        traits.cursor_visibility = has_string("civis") && has_string("cnorm");
        traits.moves_to_column = has_string("hpa");
        traits.moves_to_row = has_string("vpa");
        const char* cub1 = ::tigetstr("cub1");
        traits.backspace = has_string("cub1") && std::strcmp(cub1, "\b") == 0;
        traits.erases_chars = has_string("ech");
        traits.inserts_chars = has_string("ich");
        traits.inserts_lines = has_string("il") && has_string("dl");
        traits.autowrap_switch = has_string("rmam") && has_string("smam");
        traits.wrap_pending = has_flag("xenl");
        traits.scroll_region = has_string("csr");
        traits.reverse_index = has_string("ri");
        ::del_curterm(cur_term);
    } else if (announces_direct_colour(names.colorterm)) {
        traits.colours = Colours::Palette;
    }
    if (names.sty && *names.sty) traits.erase_in_colour = false;  // GNU screen erases in the default colours
    traits.colours = colours_as_told(names.colours, traits.colours, colors);
    return traits;
}

}  // namespace platform
