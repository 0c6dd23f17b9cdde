// The terminal's charset: how it is chosen, what each CP437 byte goes out as, what typed bytes
// come in as; and typed text in a single-byte charset through the key decoder.
#include <gtest/gtest.h>

#include <string>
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
        EXPECT_EQ(charset.encoding(), c.encoding) << c.forced << " " << c.codeset;
        EXPECT_EQ(charset.single_byte_input().has_value(), c.single_byte_input) << c.forced << " " << c.codeset;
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
        {"", "UTF-8", 0xCD, "\xE2\x95\x90", false},       // ═
        {"", "UTF-8", 0x82, "\xC3\xA9", false},           // é
        {"", "ISO-8859-1", 0x82, "\xE9", false},          // the locale's own é
        {"", "ISO-8859-1", 0x9C, "\xA3", false},          // £
        {"", "ISO-8859-1", 0xCD, "q", true},              // ═ as the line drawing set's ─
        {"", "ISO-8859-1", 0xC9, "l", true},              // ╔ as ┌
        {"", "ISO-8859-1", 0xB1, "a", true},              // ▒ as its checkerboard
        {"", "ISO-8859-1", 0xDB, "#", false},             // █: the set has no block
        {"", "ISO-8859-2", 0x85, "a", false},             // à: Latin-2 lacks it, the base letter
        {"", "ANSI_X3.4-1968", 0x82, "e", false},
        {"", "KOI8-R", 0xCD, "\xA0", false},              // KOI8-R's own ═
        {"ascii", "UTF-8", 0xC9, "+", false},
        {"ascii", "UTF-8", 0xCD, "-", false},
        {"ascii", "UTF-8", 0xBA, "|", false},
        {"ascii", "UTF-8", 0xB0, ":", false},
        {"ascii", "UTF-8", 0xDC, "#", false},
        {"ascii", "UTF-8", 0x81, "u", false},
        {"cp437", "UTF-8", 0xCD, "\xCD", false},
        {"cp437", "UTF-8", 0x9B, "\x9B", false},          // ¢ on a CP437 terminal
        {"cp437", "UTF-8", 0x1B, "<", false},             // the arrow glyph, never ESC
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

TEST(Charset, TypedSingleBytesBecomeCp437) {
    struct TypedCase {
        const char* forced;
        const char* codeset;
        std::string typed;
        std::vector<std::uint8_t> keys;
    };
    const TypedCase cases[] = {
        {"", "ISO-8859-1", "Caf\xE9 \xFC", {'C', 'a', 'f', 0x82, ' ', 0x81}},
        {"", "ISO-8859-1", "\x9B\xA4", {}},                // C1 and ¤ (CP437 has neither): dropped
        {"", "ISO-8859-15", "\xA4", {}},                   // €: dropped
        {"cp437", "UTF-8", "\x82\xCD", {0x82, 0xCD}},
        {"", "UTF-8", "\xC3\xA9", {0x82}},
        {"", "ANSI_X3.4-1968", "\xC3\xA9", {0x82}},
    };
    for (const auto& c : cases) {
        platform::KeyDecoder decoder(Charset::choose(c.forced, c.codeset).single_byte_input());
        decoder.feed(c.typed);
        decoder.timeout_elapsed();
        std::vector<std::uint8_t> keys;
        while (auto input = decoder.next()) keys.push_back(input->key.ch);
        EXPECT_EQ(keys, c.keys) << c.forced << " " << c.codeset;
    }
}

}  // namespace
