#pragma once
// The terminal's character set: the bytes that show each CP437 byte, and the CP437 byte of each
// byte typed. UTF-8 terminals get the glyphs themselves; 8-bit terminals the glyphs their charset
// has and the DEC line drawing set (shifted in with SO) or plain ASCII for the rest, never a byte of
// 0x80-0x9F, which such terminals take for control codes; CP437 terminals get the bytes as they are.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Encoding { Utf8, Cp437, SingleByte, Ascii };

class Conversion;

// What a typed character beyond ASCII is in CP437: the bytes of the terminal's charset decoded a
// whole character at a time. In every charset a locale can have, a byte below 0x80 that starts a
// character is that ASCII character; the bytes after a lead byte of a multibyte charset (GB18030,
// Big5-HKSCS, Shift_JIS) may be ASCII too and belong to the character.
class TypedText {
public:
    enum class Kind { Utf8, SingleByte, Multibyte };
    // UTF-8.
    TypedText() = default;
    // Single bytes, each of 0x80-0xFF standing for the CP437 byte the table holds for it (0: none).
    explicit TypedText(const std::array<std::uint8_t, 128>& table) : kind_(Kind::SingleByte), table_(table) {}
    // The characters of the multibyte charset `codeset`, as the C library's iconv converts it.
    static TypedText multibyte(std::string_view codeset);

    struct Char {
        std::size_t used = 0;    // bytes it takes; 0: unfinished, wait for more
        std::uint8_t cp437 = 0;  // 0: none (CP437 lacks it, or the bytes are no character): dropped
    };
    // The character at the start of `bytes`, whose first byte is 0x80-0xFF. `flush`: no more bytes
    // are coming, so an unfinished character is dropped.
    Char decode(std::string_view bytes, bool flush) const;
    Kind kind() const { return kind_; }

private:
    Char decode_utf8_char(std::string_view bytes, bool flush) const;
    Char decode_multibyte(std::string_view bytes, bool flush) const;

    Kind kind_ = Kind::Utf8;
    std::array<std::uint8_t, 128> table_{};
    std::shared_ptr<Conversion> to_utf32_;  // Multibyte: the charset to UTF-32
};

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

    const Glyph& glyph(std::uint8_t cp437) const { return glyphs_[cp437]; }
    // Some glyphs go out in the DEC line drawing set.
    bool uses_line_drawing() const { return line_drawing_; }
    // CP437 text as lines on the terminal outside the screen: CR, LF, BS, BEL and TAB as they are,
    // every other byte as the glyph the screen shows for it, those of the line drawing set as their
    // ASCII shapes (nothing is shifted out).
    std::string terminal_lines(std::string_view cp437) const;
    // CP437 text for a file (and for lines on a terminal without cursor addressing, which are
    // standard output too): with cp437 every byte as it is, in a locale without a charset of its
    // own (C) UTF-8, else as on the terminal's lines.
    std::string plain_text(std::string_view cp437) const;
    // The line end of plain text: CR LF in CP437, as DOS writes it; else LF.
    std::string_view plain_line_end() const { return encoding_ == Encoding::Cp437 ? "\r\n" : "\n"; }
    // How typed text beyond ASCII is read: UTF-8, single bytes of the charset (CP437 itself with
    // VELDOR_CHARSET=cp437), or the characters of the locale's multibyte charset.
    const TypedText& typed_text() const { return input_; }

private:
    Charset(Encoding output, std::string_view codeset);

    Encoding encoding_;
    std::array<Glyph, 256> glyphs_{};
    bool line_drawing_ = false;
    TypedText input_;
};

}  // namespace platform
