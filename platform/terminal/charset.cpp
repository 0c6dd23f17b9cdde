#include "platform/terminal/charset.hpp"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/ascii.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/dos/out.hpp"

namespace platform {
namespace {

// What each CP437 glyph looks like in plain ASCII: lines as - | +, blocks as #, shades as :,
// letters as their base letter.
constexpr std::string_view ASCII_SHAPES =
    " oo*****#o#oo***><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--%%!<>:::|++++++|+++++"
    "++++-++++++++-+++++++++++++#####"
    "aBGpSsutFOOd8oen=+><()/~o..vn2# ";
static_assert(ASCII_SHAPES.size() == 256);

// CP437 bytes and the DEC special graphics character that draws them: double lines as single ones,
// every shade as the checkerboard, and the few symbols the set has.
constexpr std::string_view DEC_GRAPHICS =
    "\xC4q\xCDq\xB3x\xBAx"                      // horizontal, vertical
    "\xDAl\xC9l\xD5l\xD6l\xBFk\xBBk\xB8k\xB7k"  // top corners
    "\xC0m\xC8m\xD4m\xD3m\xD9j\xBCj\xBEj\xBDj"  // bottom corners
    "\xC3t\xCCt\xC6t\xC7t\xB4u\xB9u\xB5u\xB6u"  // tees left and right
    "\xC2w\xCBw\xD1w\xD2w\xC1v\xCAv\xCFv\xD0v"  // tees down and up
    "\xC5n\xCEn\xD8n\xD7n"                      // crossings
    "\xB0"
    "a\xB1"
    "a\xB2"
    "a"  // shades
    "\x04`\xF8"
    "f\xF1g\xF2z\xF3y\xE3{\x9C}\xFA~\xF9~";
static_assert(DEC_GRAPHICS.size() % 2 == 0);

std::optional<char> dec_graphic(std::uint8_t b) {
    for (std::size_t i = 0; i < DEC_GRAPHICS.size(); i += 2)
        if (static_cast<std::uint8_t>(DEC_GRAPHICS[i]) == b) return DEC_GRAPHICS[i + 1];
    return std::nullopt;
}

bool is_utf8(std::string_view codeset) {
    const std::string name = ascii_lower(codeset);
    return name == "utf-8" || name == "utf8";
}

// A charset of the locale's own that typed text is read in. Text typed in an ASCII locale is read
// as UTF-8, which is what the terminal of such a session most likely sends.
bool locale_text(std::string_view codeset) {
    const std::string name = ascii_lower(codeset);
    return !is_utf8(name) && name != "ansi_x3.4-1968" && name != "ascii" && name != "us-ascii";
}

}  // namespace

// One conversion of the C library between a locale's charset and UTF-32.
class Conversion {
public:
    enum class Status { Done, Unfinished, Invalid };

    Conversion(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Conversion() {
        if (ok()) ::iconv_close(cd_);
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // `in` converted whole into `out`; or it ends inside a character, or is none.
    Status convert(std::string_view in, std::string& out) {
        if (!ok()) return Status::Invalid;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string input(in);
        char buffer[16];
        char* in_ptr = input.data();
        std::size_t in_left = input.size();
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        if (::iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
            return errno == EINVAL ? Status::Unfinished : Status::Invalid;
        if (in_left != 0) return Status::Invalid;
        out.assign(buffer, sizeof buffer - out_left);
        return Status::Done;
    }

    // `in` converted whole, or nothing.
    std::optional<std::string> operator()(std::string_view in) {
        std::string out;
        if (convert(in, out) != Status::Done) return std::nullopt;
        return out;
    }

private:
    iconv_t cd_;
};

namespace {

std::string utf32(char32_t cp) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((cp >> (8 * i)) & 0xFF);
    return bytes;
}

// The locale's own byte for a code point: one byte, and not one of 0x80-0x9F.
std::optional<std::uint8_t> own_byte(Conversion& to_locale, char32_t cp) {
    auto bytes = to_locale(utf32(cp));
    if (!bytes || bytes->size() != 1) return std::nullopt;
    const auto b = static_cast<std::uint8_t>((*bytes)[0]);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) return std::nullopt;
    return b;
}

Glyph single(char c, bool line_drawing = false) { return Glyph{{c, 0, 0, 0}, 1, line_drawing}; }

Glyph utf8_glyph(std::uint8_t b) {
    std::string text;
    append_utf8(text, cp437_glyph(b));
    Glyph glyph{{}, static_cast<std::uint8_t>(text.size()), false};
    std::memcpy(glyph.bytes, text.data(), text.size());
    return glyph;
}

bool printable_ascii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// Each CP437 byte as the locale's charset shows it: printable ASCII as itself, then the charset's
// own byte for the glyph, then DEC line drawing, then the ASCII shape.
std::array<Glyph, 256> locale_glyphs(std::string_view codeset) {
    Conversion to_locale(std::string(codeset).c_str(), "UTF-32LE");
    std::array<Glyph, 256> glyphs{};
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        if (printable_ascii(b))
            glyphs[b] = single(static_cast<char>(b));
        else if (auto own = own_byte(to_locale, cp437_glyph(b)))
            glyphs[b] = single(static_cast<char>(*own));
        else if (auto dec = dec_graphic(b))
            glyphs[b] = single(*dec, true);
        else
            glyphs[b] = single(ASCII_SHAPES[b]);
    }
    return glyphs;
}

// The first character of UTF-32LE text; 0 when there is none.
char32_t first_code_point(std::string_view utf32le) {
    char32_t cp = 0;
    for (std::size_t k = std::min<std::size_t>(utf32le.size(), 4); k-- > 0;)
        cp = (cp << 8) | static_cast<std::uint8_t>(utf32le[k]);
    return cp;
}

// The CP437 byte of each byte 0x80-0xFF typed in the locale's charset; 0 where CP437 lacks it.
std::array<std::uint8_t, 128> locale_input(std::string_view codeset) {
    Conversion from_locale("UTF-32LE", std::string(codeset).c_str());
    std::array<std::uint8_t, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto text = from_locale(std::string(1, static_cast<char>(0x80 + i)));
        if (text && text->size() == 4) table[i] = typed_cp437(first_code_point(*text));
    }
    return table;
}

// A charset in which some byte of 0x80-0xFF starts a character of several bytes.
bool is_multibyte(std::string_view codeset) {
    Conversion from_locale("UTF-32LE", std::string(codeset).c_str());
    std::string out;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (from_locale.convert(std::string(1, static_cast<char>(b)), out) == Conversion::Status::Unfinished)
            return true;
    return false;
}

// The most bytes one character takes in any multibyte charset of a locale (GB18030, EUC-TW).
constexpr std::size_t MAX_CHAR_BYTES = 4;

}  // namespace

Charset::Charset(Encoding output, std::string_view codeset) : encoding_(output) {
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        if (output == Encoding::Utf8) glyphs_[b] = utf8_glyph(b);
        if (output == Encoding::Cp437)
            glyphs_[b] = single(b >= 0x20 && b != 0x7F ? static_cast<char>(b) : ASCII_SHAPES[b]);
        if (output == Encoding::Ascii) glyphs_[b] = single(ASCII_SHAPES[b]);
    }
    if (output == Encoding::SingleByte) glyphs_ = locale_glyphs(codeset);
    line_drawing_ = std::any_of(glyphs_.begin(), glyphs_.end(), [](const Glyph& g) { return g.line_drawing; });
    if (output == Encoding::Cp437) {
        std::array<std::uint8_t, 128> same{};
        for (std::size_t i = 0; i < same.size(); ++i) same[i] = static_cast<std::uint8_t>(0x80 + i);
        input_ = TypedText(same);
    } else if (output != Encoding::Utf8 && locale_text(codeset)) {
        input_ = is_multibyte(codeset) ? TypedText::multibyte(codeset) : TypedText(locale_input(codeset));
    }
}

TypedText TypedText::multibyte(std::string_view codeset) {
    TypedText text;
    text.kind_ = Kind::Multibyte;
    text.to_utf32_ = std::make_shared<Conversion>("UTF-32LE", std::string(codeset).c_str());
    return text;
}

// The shortest run of bytes that is a whole character. A lead byte whose character breaks off is
// dropped alone, so what follows it counts as typed.
TypedText::Char TypedText::decode_multibyte(std::string_view bytes, bool flush) const {
    std::string utf32;
    for (std::size_t n = 1; n <= std::min(bytes.size(), MAX_CHAR_BYTES); ++n) {
        switch (to_utf32_->convert(bytes.substr(0, n), utf32)) {
        case Conversion::Status::Done:
            return Char{n, utf32.empty() ? std::uint8_t{0} : typed_cp437(first_code_point(utf32))};
        case Conversion::Status::Invalid: return Char{1, 0};
        case Conversion::Status::Unfinished: break;
        }
    }
    if (bytes.size() >= MAX_CHAR_BYTES) return Char{1, 0};
    return Char{flush ? bytes.size() : 0, 0};
}

std::string Charset::plain_text(std::string_view cp437) const {
    if (encoding_ == Encoding::Cp437) return std::string(cp437);
    // A locale without a charset of its own (C) gets UTF-8, as its typed text is read.
    if (encoding_ == Encoding::SingleByte && input_.kind() == TypedText::Kind::Utf8)
        return cp437_to_utf8(cp437, Controls::LayoutKept);
    return terminal_lines(cp437);
}

std::string Charset::terminal_lines(std::string_view cp437) const {
    std::string text;
    text.reserve(cp437.size());
    for (char c : cp437) {
        const auto b = static_cast<std::uint8_t>(c);
        const Glyph& g = glyphs_[b];
        if (kept_as_itself(b, Controls::LayoutKept))
            text.push_back(c);
        else if (g.line_drawing)
            text.push_back(ASCII_SHAPES[b]);
        else
            text.append(g.bytes, g.size);
    }
    return text;
}

Charset Charset::choose(std::string_view forced, std::string_view codeset) {
    const std::string force = ascii_lower(forced);
    if (force == "cp437") return Charset(Encoding::Cp437, codeset);
    if (force == "utf-8" || force == "utf8") return Charset(Encoding::Utf8, codeset);
    if (force == "ascii") return Charset(Encoding::Ascii, codeset);
    return Charset(is_utf8(codeset) ? Encoding::Utf8 : Encoding::SingleByte, codeset);
}

Charset Charset::from_environment() {
    // The user's locale without making it the program's: case and character classes stay those of
    // the C locale, as the DOS names and texts expect.
    std::string codeset = "ANSI_X3.4-1968";
    if (locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        codeset = ::nl_langinfo_l(CODESET, user);
        ::freelocale(user);
    }
    const char* forced = std::getenv("VELDOR_CHARSET");
    return choose(forced ? forced : "", codeset);
}

}  // namespace platform
