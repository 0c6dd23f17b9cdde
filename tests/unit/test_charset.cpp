// The terminal's charset: how it is chosen, what each CP437 byte goes out as, what typed bytes
// come in as; and typed text in a single-byte charset through the key decoder.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/charset.hpp"
#include "platform/terminal/keys.hpp"

namespace {

using platform::Charset;
using platform::Encoding;

std::string sent(const Charset& charset, std::uint8_t b) {
    const platform::Glyph& glyph = charset.glyph(b);
    return std::string(glyph.bytes, glyph.size);
}

// The encoding a charset sends, told by what it sends for ═: UTF-8's three bytes, the line drawing
// set's q, the CP437 byte itself, or ASCII's -.
Encoding encoding_sent(const Charset& charset) {
    const std::string double_line = sent(charset, 0xCD);
    if (double_line == "\xE2\x95\x90") return Encoding::Utf8;
    if (double_line == "\xCD") return Encoding::Cp437;
    if (double_line == "-") return Encoding::Ascii;
    return Encoding::SingleByte;
}

TEST(Charset, ChosenByTheVariableElseByTheLocale) {
    struct ChoiceCase {
        const char* forced;
        const char* codeset;
        Encoding encoding;
        bool single_byte_input;
    };
    const ChoiceCase cases[] = {
        {"", "UTF-8", Encoding::Utf8, false},
        {"", "ISO-8859-1", Encoding::SingleByte, true},
        {"", "ANSI_X3.4-1968", Encoding::SingleByte, false},  // typed text of a C locale read as UTF-8
        {"cp437", "UTF-8", Encoding::Cp437, true},
        {"CP437", "ISO-8859-1", Encoding::Cp437, true},
        {"utf-8", "ISO-8859-1", Encoding::Utf8, false},
        {"ascii", "UTF-8", Encoding::Ascii, false},
        {"ascii", "ISO-8859-15", Encoding::Ascii, true},
        {"latin1", "UTF-8", Encoding::Utf8, false},  // a value of no meaning is ignored
    };
    for (const auto& c : cases) {
        const Charset charset = Charset::choose(c.forced, c.codeset);
        EXPECT_EQ(encoding_sent(charset), c.encoding) << c.forced << " " << c.codeset;
        EXPECT_EQ(charset.typed_text().kind() == platform::TypedText::Kind::SingleByte, c.single_byte_input)
            << c.forced << " " << c.codeset;
    }
}

TEST(Charset, GlyphsGoOutAsTheTerminalShowsThem) {
    struct GlyphCase {
        const char* forced;
        const char* codeset;
        std::uint8_t cp437;
        std::string bytes;
        bool line_drawing;
    };
    const GlyphCase cases[] = {
        {"", "UTF-8", 0xCD, "\xE2\x95\x90", false},  // ═
        {"", "UTF-8", 0x82, "\xC3\xA9", false},      // é
        {"", "ISO-8859-1", 0x82, "\xE9", false},     // the locale's own é
        {"", "ISO-8859-1", 0x9C, "\xA3", false},     // £
        {"", "ISO-8859-1", 0xCD, "q", true},         // ═ as the line drawing set's ─
        {"", "ISO-8859-1", 0xC9, "l", true},         // ╔ as ┌
        {"", "ISO-8859-1", 0xB1, "a", true},         // ▒ as its checkerboard
        {"", "ISO-8859-1", 0xDB, "#", false},        // █: the set has no block
        {"", "ISO-8859-2", 0x85, "a", false},        // à: Latin-2 lacks it, the base letter
        {"", "ANSI_X3.4-1968", 0x82, "e", false},   {"", "KOI8-R", 0xCD, "\xA0", false},  // KOI8-R's own ═
        {"ascii", "UTF-8", 0xC9, "+", false},       {"ascii", "UTF-8", 0xCD, "-", false},
        {"ascii", "UTF-8", 0xBA, "|", false},       {"ascii", "UTF-8", 0xB0, ":", false},
        {"ascii", "UTF-8", 0xDC, "#", false},       {"ascii", "UTF-8", 0x81, "u", false},
        {"cp437", "UTF-8", 0xCD, "\xCD", false},    {"cp437", "UTF-8", 0x9B, "\x9B", false},  // ¢ on a CP437 terminal
        {"cp437", "UTF-8", 0x1B, "<", false},  // the arrow glyph, never ESC
        {"cp437", "UTF-8", 0x00, " ", false},
    };
    for (const auto& c : cases) {
        const Charset charset = Charset::choose(c.forced, c.codeset);
        EXPECT_EQ(sent(charset, c.cp437), c.bytes) << c.forced << " " << c.codeset << " " << int(c.cp437);
        EXPECT_EQ(charset.glyph(c.cp437).line_drawing, c.line_drawing) << c.codeset << " " << int(c.cp437);
    }
}

// No byte that an 8-bit terminal takes for a control: 0x80-0x9F (C1, whatever the charset puts
// there, as Windows-1252 does), C0 and DEL.
TEST(Charset, SingleByteCharsetsSendNoControlBytes) {
    for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "CP1252", "KOI8-R", "ANSI_X3.4-1968"}) {
        const Charset charset = Charset::choose("", codeset);
        for (int b = 0; b < 256; ++b) {
            const auto out = static_cast<std::uint8_t>(charset.glyph(static_cast<std::uint8_t>(b)).bytes[0]);
            EXPECT_EQ(charset.glyph(static_cast<std::uint8_t>(b)).size, 1u) << codeset << " " << b;
            EXPECT_TRUE(out >= 0xA0 || (out >= 0x20 && out < 0x7F)) << codeset << " " << b << " sends " << int(out);
        }
    }
}

// Plain text (a redirected OUT, lines after the notice): CP437 itself under cp437, the locale's
// own charset without the line drawing set, UTF-8 where the locale has no charset of its own.
TEST(Charset, PlainTextFollowsTheCharset) {
    struct PlainCase {
        const char* forced;
        const char* codeset;
        std::string text;
    };
    const std::string cp437 = "\xC9\xCD\xB1 Caf\x82\x01\r\n\t\a";
    const PlainCase cases[] = {
        {"cp437", "UTF-8", cp437},
        {"", "UTF-8", "\u2554\u2550\u2592 Caf\u00e9\u263a\r\n\t\a"},
        {"", "ANSI_X3.4-1968", "\u2554\u2550\u2592 Caf\u00e9\u263a\r\n\t\a"},
        {"", "ISO-8859-1", "+-: Caf\xE9o\r\n\t\a"},
        {"", "KOI8-R", "\xA5\xA0: Cafeo\r\n\t\a"},  // its ▒ is a byte of 0x80-0x9F
        {"ascii", "UTF-8", "+-: Cafeo\r\n\t\a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Charset::choose(c.forced, c.codeset).plain_text(cp437), c.text) << c.forced << " " << c.codeset;
    // On the terminal's own lines, the glyphs its screen shows.
    EXPECT_EQ(Charset::choose("", "ANSI_X3.4-1968").terminal_lines(cp437), "+-: Cafeo\r\n\t\a");
    EXPECT_EQ(Charset::choose("cp437", "UTF-8").terminal_lines(cp437), "\xC9\xCD\xB1 Caf\x82o\r\n\t\a");
    EXPECT_EQ(Charset::choose("cp437", "UTF-8").plain_line_end(), "\r\n");
    EXPECT_EQ(Charset::choose("", "ISO-8859-1").plain_line_end(), "\n");
}

struct TypedCase {
    const char* forced;
    const char* codeset;
    std::string typed;
    std::vector<std::uint8_t> keys;
};

// The keys `c.typed` gives, fed at once or a byte at a time (as a slow link may deliver it).
std::vector<std::uint8_t> typed_keys(const TypedCase& c, bool bytewise) {
    platform::KeyDecoder decoder(Charset::choose(c.forced, c.codeset).typed_text());
    if (bytewise)
        for (char b : c.typed) decoder.feed(std::string_view(&b, 1));
    else
        decoder.feed(c.typed);
    decoder.timeout_elapsed();
    std::vector<std::uint8_t> keys;
    while (auto input = decoder.next()) keys.push_back(input->key.ch);
    return keys;
}

TEST(Charset, TypedSingleBytesBecomeCp437) {
    const TypedCase cases[] = {
        {"", "ISO-8859-1", "Caf\xE9 \xFC", {'C', 'a', 'f', 0x82, ' ', 0x81}},
        {"", "ISO-8859-1", "\x9B\xA4", {}},  // C1 and ¤ (CP437 has neither): dropped
        {"", "ISO-8859-15", "\xA4", {}},     // €: dropped
        {"cp437", "UTF-8", "\x82\xCD", {0x82, 0xCD}},
        {"", "UTF-8", "\xC3\xA9", {0x82}},
        {"", "ANSI_X3.4-1968", "\xC3\xA9", {0x82}},
    };
    for (const auto& c : cases) EXPECT_EQ(typed_keys(c, false), c.keys) << c.forced << " " << c.codeset;
}

// A character of a multibyte charset is one character, whatever its later bytes are: in GB18030
// and Big5-HKSCS they may be ASCII letters, digits or a backslash.
TEST(Charset, TypedMultibyteCharactersBecomeCp437) {
    EXPECT_EQ(Charset::choose("", "GB18030").typed_text().kind(), platform::TypedText::Kind::Multibyte);
    EXPECT_EQ(Charset::choose("ascii", "BIG5-HKSCS").typed_text().kind(), platform::TypedText::Kind::Multibyte);
    const TypedCase cases[] = {
        {"", "GB18030", "\xB4\xFA", {}},                        // 代: CP437 lacks it
        {"", "GB18030", "Caf\xA8\xA6", {'C', 'a', 'f', 0x82}},  // Café
        {"",
         "GB18030",
         "\x81\x30\x84\x36"
         "1",
         {0x9D, '1'}},                                             // ¥ in four bytes, two digits among them
        {"", "GB18030", "\\\xC3\xB4", {'\\'}},                     // \么
        {"", "BIG5-HKSCS", "\xA5\x4E", {}},                        // 代, whose second byte is N
        {"", "BIG5-HKSCS", "Caf\x88\x6D", {'C', 'a', 'f', 0x82}},  // Café, é's second byte m
        {"", "BIG5-HKSCS", "C:\\\xA4\x5C", {'C', ':', '\\'}},      // C:\么, 么's second byte a backslash
        {"", "BIG5-HKSCS", "\xA5 N", {' ', 'N'}},                  // a lead byte broken off
        {"", "BIG5-HKSCS", "a\xA5", {'a'}},                        // an unfinished one at the end
        {"ascii", "GB18030", "\xA8\xA6", {0x82}},
    };
    for (const auto& c : cases)
        for (bool bytewise : {false, true})
            EXPECT_EQ(typed_keys(c, bytewise), c.keys) << c.codeset << " " << c.typed << " bytewise " << bytewise;
}

}  // namespace
