#pragma once
// Code page 437, the character set of every screen text and data file of the system.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The glyph a CP437 byte shows on screen (0x00-0x1F and 0x7F as their graphic symbols; 0x00 as blank).
char32_t cp437_glyph(std::uint8_t b);
// The CP437 byte that shows this code point, if any.
std::optional<std::uint8_t> cp437_from_unicode(char32_t cp);

void append_utf8(std::string& out, char32_t cp);

// What becomes of the control bytes (0x00-0x1F and 0x7F) when CP437 text is written as UTF-8.
enum class Controls {
    Glyphs,      // each its glyph, NUL a blank: as the screen shows them
    NulKept,     // each its glyph but NUL, which stays U+0000, so that every byte reads back to itself
    LayoutKept,  // CR, LF, BS, BEL and TAB stay themselves, the others their glyphs: text for a file
};
// Whether `controls` keeps byte `b` as itself rather than as its glyph.
bool kept_as_itself(std::uint8_t b, Controls controls);
// CP437 text as UTF-8, every byte its glyph but for the controls `controls` keeps.
std::string cp437_to_utf8(std::string_view cp437, Controls controls = Controls::Glyphs);

// One UTF-8 character at the start of some bytes.
struct Utf8Char {
    std::size_t used = 0;                // bytes it takes; 0 when the bytes end inside it
    std::optional<char32_t> code_point;  // none for a stray or broken-off byte, which is dropped
};
// A lead byte of 0xC2-0xF4 and its continuation bytes; a byte that breaks a character off starts
// the next one.
Utf8Char decode_utf8(std::string_view bytes);
// UTF-8 text to CP437: a control character as its own byte, any other character as the byte that
// shows it. Characters CP437 lacks and broken bytes are dropped; the first character dropped is
// kept in `missing`, for a reader that refuses such text rather than lose a character.
struct Cp437Text {
    std::string bytes;
    std::optional<char32_t> missing;
};
Cp437Text utf8_to_cp437(std::string_view utf8);

// Named box and shade characters used by the screens.
inline constexpr char BOX_DOUBLE_H = static_cast<char>(0xCD);   // ═
inline constexpr char BOX_DOUBLE_V = static_cast<char>(0xBA);   // ║
inline constexpr char BOX_DOUBLE_TL = static_cast<char>(0xC9);  // ╔
inline constexpr char BOX_DOUBLE_TR = static_cast<char>(0xBB);  // ╗
inline constexpr char BOX_DOUBLE_BL = static_cast<char>(0xC8);  // ╚
inline constexpr char BOX_DOUBLE_BR = static_cast<char>(0xBC);  // ╝
inline constexpr char BOX_SINGLE_H = static_cast<char>(0xC4);   // ─
inline constexpr char BOX_SINGLE_V = static_cast<char>(0xB3);   // │
inline constexpr char BOX_SINGLE_TL = static_cast<char>(0xDA);  // ┌
inline constexpr char BOX_SINGLE_TR = static_cast<char>(0xBF);  // ┐
inline constexpr char BOX_SINGLE_BL = static_cast<char>(0xC0);  // └
inline constexpr char BOX_SINGLE_BR = static_cast<char>(0xD9);  // ┘
inline constexpr char TITLE_LEFT = static_cast<char>(0xB5);     // ╡
inline constexpr char TITLE_RIGHT = static_cast<char>(0xC6);    // ╞
inline constexpr char SHADE_LIGHT = static_cast<char>(0xB0);    // ░
inline constexpr char SHADE_MEDIUM = static_cast<char>(0xB1);   // ▒
inline constexpr char BLOCK_FULL = static_cast<char>(0xDB);     // █
inline constexpr char BLOCK_LOWER = static_cast<char>(0xDC);    // ▄

}  // namespace platform
