#pragma once
// The terminal's character set: the bytes that show each CP437 byte, and the CP437 byte of each
// byte typed. UTF-8 terminals get the glyphs themselves; 8-bit terminals the glyphs their charset
// has and the DEC line drawing set (shifted in with SO) or plain ASCII for the rest, never a byte of
// 0x80-0x9F, which such terminals take for control codes; CP437 terminals get the bytes as they are.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

enum class Encoding { Utf8, Cp437, SingleByte, Ascii };

// One CP437 byte as the terminal gets it.
struct Glyph {
    char bytes[4];
    std::uint8_t size;
    bool line_drawing;  // a character of the DEC special graphics set: sent while shifted out (SO)
};

class Charset {
public:
    // UTF-8 both ways.
    Charset() : Charset(Encoding::Utf8, "UTF-8") {}
    // `forced`: VELDOR_CHARSET ("cp437", "utf-8" or "ascii"; anything else is ignored); `codeset`:
    // the charset of the user's locale as nl_langinfo(CODESET) names it.
    static Charset choose(std::string_view forced, std::string_view codeset);
    // From VELDOR_CHARSET and the locale of LC_ALL, LC_CTYPE or LANG.
    static Charset from_environment();

    Encoding encoding() const { return encoding_; }
    const Glyph& glyph(std::uint8_t cp437) const { return glyphs_[cp437]; }
    // Some glyphs go out in the DEC line drawing set.
    bool uses_line_drawing() const { return line_drawing_; }
    // Typed bytes of 0x80-0xFF are characters of their own, each standing for the CP437 byte in this
    // table (0: no character CP437 has); when absent, typed text is UTF-8.
    const std::optional<std::array<std::uint8_t, 128>>& single_byte_input() const { return input_; }

private:
    Charset(Encoding output, std::string_view codeset);

    Encoding encoding_;
    std::array<Glyph, 256> glyphs_{};
    bool line_drawing_ = false;
    std::optional<std::array<std::uint8_t, 128>> input_;
};

}  // namespace platform
