// The key decoder: terminal byte sequences to DOS keys.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/keys.hpp"

namespace {

using platform::Key;
using platform::KeyDecoder;

// The next key, a break's key (character 3) included.
std::optional<Key> next_key(KeyDecoder& decoder) {
    if (auto input = decoder.next()) return input->key;
    return std::nullopt;
}

std::vector<Key> decode(std::string_view bytes, bool timeout = true) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    if (timeout) decoder.timeout_elapsed();
    std::vector<Key> keys;
    while (auto key = next_key(decoder)) keys.push_back(*key);
    return keys;
}

Key ch(std::uint8_t c) { return Key{c, 0}; }
Key ext(std::uint8_t scan) { return Key{0, scan}; }

struct KeyCase {
    const char* bytes;
    std::vector<Key> keys;
};

TEST(KeyDecoder, SequencesDecodeToDosCodes) {
    const std::vector<KeyCase> cases = {
        {"aZ9 ", {ch('a'), ch('Z'), ch('9'), ch(' ')}},
        {"\r", {ch(13)}},
        {"\n", {ch(13)}},
        {"\r\n", {ch(13)}},  // a file's line end is one Enter
        {"\r\r", {ch(13), ch(13)}},
        {"\x7f", {ch(8)}},
        {"\b", {ch(8)}},
        {"\t", {ch(9)}},
        {"\x01\x1a\x03", {ch(1), ch(26), ch(3)}},
        {"\x1b", {ch(27)}},
        // xterm, VT220, Linux console and rxvt cursor and editing keys
        {"\x1b[A\x1b[B\x1b[D\x1b[C", {ext(72), ext(80), ext(75), ext(77)}},
        {"\x1bOA\x1bOB\x1bOD\x1bOC", {ext(72), ext(80), ext(75), ext(77)}},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", {ext(71), ext(79), ext(71), ext(79)}},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {ext(71), ext(79), ext(71), ext(79)}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {ext(73), ext(81), ext(82), ext(83)}},
        // function keys
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {ext(64), ext(65), ext(66), ext(67), ext(68)}},
        {"\x1b[23~\x1b[24~", {ext(133), ext(134)}},
        {"\x1b[[A\x1b[[E", {ext(59), ext(63)}},
        // modifiers: Shift as the plain key, Ctrl and Alt as the PC keyboard's own codes
        {"\x1b[1;2A\x1b[1;5A\x1b[1;3A\x1b[1;7A", {ext(72), ext(141), ext(152), ext(152)}},
        {"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F", {ext(115), ext(116), ext(119), ext(117)}},
        {"\x1b[5;5~\x1b[6;5~\x1b[3;3~", {ext(132), ext(118), ext(163)}},
        {"\x1b[1;2P\x1b[15;5~\x1b[24;3~", {ext(84), ext(98), ext(140)}},
        {"\x1bOa\x1b[b\x1b[5^\x1b[2$", {ext(141), ext(80), ext(132), ext(82)}},  // rxvt
        {"\x1b\x1b[A", {ext(152)}},                                              // rxvt Alt+Up
        {"\x1b[Z", {ext(15)}},
        // Alt+letter and Alt+digit
        {"\x1bn\x1bN\x1bq\x1bm\x1bx", {ext(49), ext(49), ext(16), ext(50), ext(45)}},
        {"\x1b"
         "1\x1b"
         "0\x1b-",
         {ext(120), ext(129), ext(130)}},
        // Alt with Enter, Backspace (DEL or ^H) and Tab: extended keys, as the PC keyboard gives them
        {"\x1b\r\x1b\x7f\x1b\b\x1b\t", {ext(28), ext(14), ext(14), ext(165)}},
        // Esc followed by what cannot continue a sequence is a lone Esc
        {"\x1b\x1b", {ch(27), ch(27)}},
        {"\x1b\x03", {ch(27), ch(3)}},
        {"\x1b\n", {ch(27), ch(13)}},
        // the numeric keypad in application mode types its characters
        {"\x1bOp\x1bOy\x1bOn\x1bOk\x1bOm\x1bOj\x1bOo\x1bOM",
         {ch('0'), ch('9'), ch('.'), ch('+'), ch('-'), ch('*'), ch('/'), ch(13)}},
        // mouse reports (X10 with any bytes, SGR) are no keys
        {"\x1b[M N%x\x1b[M\xff\x80\x1by", {ch('x'), ch('y')}},
        {"\x1b[<0;46;5Mx\x1b[<0;46;5m", {ch('x')}},
        // unknown sequences vanish whole; a control byte breaks a sequence off
        {"\x1b[99~x", {ch('x')}},
        {"\x1b[200~y", {ch('y')}},
        {"\x1b[1\x03", {ch(3)}},
        // UTF-8 to CP437; what CP437 lacks is dropped, as are broken bytes
        {"\xc3\xa9\xe2\x95\x90\xc3\x9c", {ch(0x82), ch(0xCD), ch(0x9A)}},
        {"\xe2\x82\xac"
         "a",
         {ch('a')}},
        {"\xc3"
         "a\x80"
         "b",
         {ch('a'), ch('b')}},
        // glyphs that CP437 has only for control bytes are no keys: not Esc, Enter, Backspace, Ctrl-C
        {"\xe2\x86\x90\xe2\x99\xaa\xe2\x97\x98\xe2\x99\xa5\xe2\x8c\x82", {ch(0x7F)}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << "bytes: " << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeoutUnlessMoreBytesAreThere) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_TRUE(decoder.waiting());
    EXPECT_FALSE(decoder.next());
    decoder.timeout_elapsed();
    EXPECT_EQ(next_key(decoder), ch(27));
    EXPECT_FALSE(decoder.waiting());

    // An unfinished sequence that times out was typed: Esc, then its characters.
    EXPECT_EQ(decode("\x1b[1;"), (std::vector<Key>{ch(27), ch('['), ch('1'), ch(';')}));
}

TEST(KeyDecoder, SequencesSplitAcrossReadsJoin) {
    const std::vector<std::pair<std::string, std::string>> splits = {
        {"\x1b", "[A"}, {"\x1b[", "A"}, {"\x1b[1;", "5A"}, {"\x1bO", "P"}, {"\xe2\x95", "\x90"}, {"\x1b\x1b", "[A"},
    };
    for (const auto& [first, second] : splits) {
        KeyDecoder decoder;
        decoder.feed(first);
        EXPECT_FALSE(decoder.next()) << testing::PrintToString(first);
        decoder.feed(second);
        auto key = next_key(decoder);
        ASSERT_TRUE(key) << testing::PrintToString(first + second);
        EXPECT_EQ(*key, decode(first + second).front());
        EXPECT_FALSE(decoder.waiting());
    }
}

TEST(KeyDecoder, CtrlCIsABreakSeenWithoutTakingTheKeysBeforeIt) {
    KeyDecoder decoder;
    decoder.feed(
        "ab\x03"
        "c");
    EXPECT_TRUE(decoder.break_queued());
    EXPECT_EQ(next_key(decoder), ch('a'));
    EXPECT_TRUE(decoder.break_queued());
    EXPECT_EQ(decoder.next()->kind, platform::Input::Kind::Key);
    EXPECT_EQ(decoder.next()->kind, platform::Input::Kind::Break);
    EXPECT_FALSE(decoder.break_queued());
    EXPECT_EQ(next_key(decoder), ch('c'));
    decoder.feed("\x03\x1b[1\x03");  // the second cuts a sequence off
    EXPECT_EQ(decoder.next()->kind, platform::Input::Kind::Break);
    EXPECT_TRUE(decoder.break_queued());
    EXPECT_EQ(decoder.next()->kind, platform::Input::Kind::Break);
    EXPECT_FALSE(decoder.break_queued());
    decoder.feed("\x03\x03");
    decoder.clear();
    EXPECT_FALSE(decoder.break_queued());
    EXPECT_FALSE(decoder.next());
}

TEST(KeyDecoder, CursorReportIsTakenWhenExpectedAndNeverAKey) {
    KeyDecoder decoder;
    decoder.feed("x\x1b[12;40R\x1b[1;2Rz");  // a late report, and one in the form of xterm's Shift+F3
    EXPECT_EQ(next_key(decoder), ch('x'));
    EXPECT_EQ(next_key(decoder), ch('z'));
    EXPECT_FALSE(decoder.cursor_report());

    decoder.expect_cursor_report(true);
    decoder.feed("y\x1b[12;40R");
    ASSERT_TRUE(decoder.cursor_report());
    EXPECT_EQ(*decoder.cursor_report(), (std::pair{39, 11}));
    EXPECT_EQ(next_key(decoder), ch('y'));
    EXPECT_FALSE(decoder.next());
}

}  // namespace
