#include "platform/dos/cp437.hpp"

#include <array>
#include <unordered_map>

namespace platform {
namespace {

// clang-format off: the table in rows of the code page
constexpr std::array<char32_t, 256> GLYPHS = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022', U'\u25D8', U'\u25CB',
    U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C', U'\u25BA', U'\u25C4', U'\u2195', U'\u203C',
    U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8', U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194',
    U'\u25B2', U'\u25BC', U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',      U'0',      U'1',
    U'2',      U'3',      U'4',      U'5',      U'6',      U'7',      U'8',      U'9',      U':',      U';',
    U'<',      U'=',      U'>',      U'?',      U'@',      U'A',      U'B',      U'C',      U'D',      U'E',
    U'F',      U'G',      U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',      U'X',      U'Y',
    U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',      U'`',      U'a',      U'b',      U'c',
    U'd',      U'e',      U'f',      U'g',      U'h',      U'i',      U'j',      U'k',      U'l',      U'm',
    U'n',      U'o',      U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302', U'\u00C7', U'\u00FC',
    U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7', U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF',
    U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5', U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2',
    U'\u00FB', U'\u00F9', U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA', U'\u00BF', U'\u2310',
    U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB', U'\u2591', U'\u2592', U'\u2593', U'\u2502',
    U'\u2524', U'\u2561', U'\u2562', U'\u2556', U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C',
    U'\u255B', U'\u2510', U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567', U'\u2568', U'\u2564',
    U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B', U'\u256A', U'\u2518', U'\u250C', U'\u2588',
    U'\u2584', U'\u258C', U'\u2590', U'\u2580', U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3',
    U'\u00B5', U'\u03C4', U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248', U'\u00B0', U'\u2219',
    U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
// clang-format on

const std::unordered_map<char32_t, std::uint8_t>& reverse_table() {
    static const auto table = [] {
        std::unordered_map<char32_t, std::uint8_t> map;
        // Printable ASCII and the upper half first; control glyphs only where nothing else claims
        // the code point, so that a typed blank is byte 32, never byte 0.
        for (int b = 255; b >= 1; --b) map[GLYPHS[static_cast<std::size_t>(b)]] = static_cast<std::uint8_t>(b);
        map[U' '] = 0x20;
        return map;
    }();
    return table;
}

}  // namespace

char32_t cp437_glyph(std::uint8_t b) { return GLYPHS[b]; }

std::optional<std::uint8_t> cp437_from_unicode(char32_t cp) {
    if (cp < 0x80 && cp >= 0x20) return static_cast<std::uint8_t>(cp);
    const auto& table = reverse_table();
    if (auto it = table.find(cp); it != table.end()) return it->second;
    return std::nullopt;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool kept_as_itself(std::uint8_t b, Controls controls) {
    switch (controls) {
    case Controls::Glyphs: return false;
    case Controls::NulKept: return b == 0;
    case Controls::LayoutKept: return b == '\r' || b == '\n' || b == '\b' || b == '\a' || b == '\t';
    }
    return false;
}

std::string cp437_to_utf8(std::string_view cp437, Controls controls) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        const auto b = static_cast<std::uint8_t>(c);
        if (kept_as_itself(b, controls))
            out.push_back(c);
        else
            append_utf8(out, cp437_glyph(b));
    }
    return out;
}

Utf8Char decode_utf8(std::string_view bytes) {
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    if (lead < 0x80) return {1, lead};
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0) return {1, std::nullopt};
    char32_t cp = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return {0, std::nullopt};
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if ((b & 0xC0) != 0x80) return {i, std::nullopt};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {length, cp};
}

Cp437Text utf8_to_cp437(std::string_view utf8) {
    Cp437Text out;
    while (!utf8.empty()) {
        const Utf8Char c = decode_utf8(utf8);
        if (c.used == 0) break;  // an unfinished character at the end: dropped
        utf8.remove_prefix(c.used);
        if (!c.code_point) continue;
        const char32_t cp = *c.code_point;
        if (cp < 0x20 || cp == 0x7F) {
            out.bytes.push_back(static_cast<char>(cp));
        } else if (auto b = cp437_from_unicode(cp)) {
            out.bytes.push_back(static_cast<char>(*b));
        } else if (!out.missing) {
            out.missing = cp;
        }
    }
    return out;
}

}  // namespace platform
