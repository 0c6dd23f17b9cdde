#include "platform/terminal/charset.hpp"

#include "platform/dos/cp437.hpp"

// Typed text in UTF-8 and in a single-byte charset, which the key decoder reads on every host; the
// multibyte charsets of POSIX locales (through iconv) are in charset.cpp.
namespace platform {

// The CP437 byte of a typed character; 0 where CP437 lacks it, and for a glyph that CP437 shows
// only for a control byte, which is no typed character: a pasted left arrow must not arrive as
// Esc, nor a musical note as Enter.
std::uint8_t typed_cp437(char32_t cp) {
    const auto ch = cp437_from_unicode(cp);
    return ch && *ch >= 0x20 ? *ch : 0;
}

TypedText::Char TypedText::decode(std::string_view bytes, bool flush) const {
    switch (kind_) {
    case Kind::SingleByte: return Char{1, table_[static_cast<std::uint8_t>(bytes[0]) - 0x80u]};
#ifdef _WIN32
    case Kind::Multibyte: break;  // only from a POSIX locale's charset (charset.cpp), never on Windows
#else
    case Kind::Multibyte: return decode_multibyte(bytes, flush);
#endif
    case Kind::Utf8: break;
    }
    return decode_utf8_char(bytes, flush);
}

TypedText::Char TypedText::decode_utf8_char(std::string_view bytes, bool flush) const {
    const Utf8Char c = decode_utf8(bytes);
    if (c.used == 0) return Char{flush ? bytes.size() : 0, 0};
    return Char{c.used, c.code_point ? typed_cp437(*c.code_point) : std::uint8_t{0}};
}

}  // namespace platform
