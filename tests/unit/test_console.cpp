// The console on the screen model: writes at the cursor, the text window, line and number input,
// Ctrl-Break and the end of input.
#include <gtest/gtest.h>

#include "platform/dos/console.hpp"
#include "platform/dos/cp437.hpp"
#include "support/scripted.hpp"

namespace {

using platform::Attr;
using platform::Console;
using enum platform::Colour;
using platform::Rect;
using scripted::ScriptedDevice;
using scripted::TestSystem;

std::string row(const Console& c, int r) { return TestSystem::row(c.screen(), r); }

struct Fixture : ::testing::Test {
    ScriptedDevice device;
    Console console{device};
};

using ConsoleWrite = Fixture;

TEST_F(ConsoleWrite, ControlsActAsOnATerminal) {
    console.write("abc\bX\rZ\nq\a");
    EXPECT_EQ(row(console, 1), "ZbX");
    EXPECT_EQ(row(console, 2), " q");  // LF keeps the column
    EXPECT_EQ(console.screen().cursor_col, 2);
    EXPECT_EQ(console.screen().pending_bells, 1);
    console.write("\x01\x1B\x7F");  // other control bytes are glyphs
    EXPECT_EQ(row(console, 2), " q☺←⌂");
}

TEST_F(ConsoleWrite, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    console.set_window(Rect{10, 5, 14, 7});
    console.set_attr(Attr::of(Yellow, Blue));
    console.write("1234567");
    EXPECT_EQ(TestSystem::row_text(console.screen(), 5).substr(10, 5), "12345");
    EXPECT_EQ(TestSystem::row_text(console.screen(), 6).substr(10, 5), "67   ");
    console.write("\r\n\r\nlast");
    // The window scrolled once: its top row is gone, its bottom row holds the new text, and
    // nothing outside the window moved.
    EXPECT_EQ(TestSystem::row_text(console.screen(), 5).substr(10, 5), "67   ");
    EXPECT_EQ(TestSystem::row_text(console.screen(), 7).substr(10, 5), "last ");
    EXPECT_EQ(console.screen().at(10, 7).attr, Attr::of(Yellow, Blue));
    EXPECT_EQ(console.screen().at(9, 7).ch, ' ');
    EXPECT_EQ(console.screen().at(9, 7).attr, Attr{});
}

TEST_F(ConsoleWrite, BackspaceStopsAtTheWindowEdge) {
    console.write("\b\bA");
    EXPECT_EQ(row(console, 1), "A");
}

TEST_F(ConsoleWrite, DeleteLineMovesTheRowsBelowUp) {
    for (int r = 0; r < 25; ++r) console.write(std::string(1, static_cast<char>('A' + r)) + (r < 24 ? "\r\n" : ""));
    console.goto_xy(0, 2);
    console.set_attr(Attr::of(LightGrey, Red));
    console.delete_line();
    EXPECT_EQ(row(console, 3), "D");
    EXPECT_EQ(row(console, 24), "Y");
    EXPECT_EQ(row(console, 25), "");
    EXPECT_EQ(console.screen().at(0, 24).attr, Attr::of(LightGrey, Red));
    EXPECT_EQ(console.screen().cursor_row, 2);
}

TEST_F(ConsoleWrite, ClearFillsTheWindowInTheCurrentAttribute) {
    console.write("keep");
    console.set_window(Rect{2, 2, 5, 3});
    console.set_attr(Attr::of(Black, Blue));
    console.clear();
    EXPECT_EQ(row(console, 1), "keep");
    EXPECT_EQ(console.screen().at(2, 2).attr, Attr::of(Black, Blue));
    EXPECT_EQ(console.screen().at(6, 2).attr, Attr{});
    EXPECT_EQ(console.screen().cursor_col, 2);
    EXPECT_EQ(console.screen().cursor_row, 2);
}

TEST_F(ConsoleWrite, ColoursKeepTheDefaultHalfAndRestoreTheStartUpAttribute) {
    console.set_fg(White);
    EXPECT_EQ(console.screen().attr, (Attr{15, Attr::DEFAULT}));
    console.set_bg(LightBlue);  // only 0-7 exist as backgrounds
    EXPECT_EQ(console.screen().attr, Attr::of(White, Blue));
    console.restore_startup_attr();
    EXPECT_EQ(console.screen().attr, Attr{});
}

// A failing test names the colours of what it compares.
TEST(ScreenPrinters, ColoursAreShownByName) {
    EXPECT_EQ(testing::PrintToString(LightMagenta), "light magenta");
    EXPECT_EQ(testing::PrintToString(Attr::of(Red, White)), "red on light grey");
    EXPECT_EQ(testing::PrintToString(Attr{Attr::DEFAULT, 3}), "default on cyan");
    EXPECT_EQ(testing::PrintToString(platform::Cell{0xC9, Attr::of(DarkGrey, Black)}), "'\u2554' dark grey on black");
    EXPECT_EQ(testing::PrintToString(Attr{200, 9}), "200 on light blue");  // outside the model: its number
}

using ConsoleInput = Fixture;

TEST_F(ConsoleInput, LineEditing) {
    device.keys("abc").key(8).keys("d").key(27).keys("xy").ext(75).keys("z").key(13);
    console.write("> ");
    EXPECT_EQ(console.read_line(), "xyz");
    EXPECT_EQ(row(console, 1), "> xyz");
    EXPECT_EQ(console.screen().cursor_row, 1);
    EXPECT_EQ(console.screen().cursor_col, 0);
}

TEST_F(ConsoleInput, LineTakesAtMost126Characters) {
    device.keys(std::string(130, 'k')).key(13);
    EXPECT_EQ(console.read_line(), std::string(126, 'k'));
}

TEST(NumberEntry, ParsesTheFirstWord) {
    struct Case {
        const char* line;
        bool blank;
        bool valid;
        std::int32_t value;
    } cases[] = {
        {"", true, false, 0},
        {"   ", true, false, 0},
        {"42", false, true, 42},
        {"  -5 rest", false, true, -5},
        {"+7", false, true, 7},
        {"$1F", false, true, 31},
        {"-$10", false, true, -16},
        {"$", false, false, 0},
        {"abc", false, false, 0},
        {"12x", false, false, 0},
        {"-", false, false, 0},
        {"65535", false, true, 65535},
        {"99999999999", false, false, 0},
        {"2147483647", false, true, 2147483647},
        {"-2147483648", false, true, -2147483647 - 1},
        {"2147483648", false, false, 0},
    };
    for (const auto& c : cases) {
        auto p = platform::parse_number(c.line);
        EXPECT_EQ(p.blank, c.blank) << c.line;
        EXPECT_EQ(p.valid, c.valid) << c.line;
        if (c.valid) {
            EXPECT_EQ(p.value, c.value) << c.line;
        }
    }
}

TEST_F(ConsoleInput, NumberSkipsEmptyLinesAndReportsBadAnswers) {
    device.line("").line("  ").line("30 14").line("abc");
    EXPECT_EQ(console.read_number(), 30);
    EXPECT_EQ(console.screen().cursor_row, 3);
    EXPECT_EQ(console.read_number(), std::nullopt);
}

TEST_F(ConsoleInput, CtrlCEndsWith255AndShowsIt) {
    device.keys("ab").ctrl_c().keys("never");
    console.write("x");
    EXPECT_EQ(console.read_key().ch, 'a');
    EXPECT_EQ(console.read_key().ch, 'b');
    try {
        console.read_key();
        FAIL() << "no break";
    } catch (const platform::ProgramExit& e) {
        EXPECT_EQ(e.code, 255);
    }
    EXPECT_EQ(row(console, 1), "x^C");
    EXPECT_EQ(device.last_frame().cursor_row, 1);
    EXPECT_TRUE(device.script_done());  // the keyboard buffer was emptied
}

TEST_F(ConsoleInput, PendingBreakStopsTheNextOutput) {
    device.ctrl_c();
    EXPECT_THROW(console.write("x"), platform::ProgramExit);
    EXPECT_EQ(row(console, 1), "^C");
}

TEST_F(ConsoleInput, EndOfInputEndsLikeABreak) {
    try {
        console.read_line();
        FAIL() << "no end";
    } catch (const platform::ProgramExit& e) {
        EXPECT_EQ(e.code, 255);
    }
}

TEST_F(ConsoleInput, DeferredErrorShowsAtTheNextOutput) {
    console.defer_error(5);
    console.set_fg(LightGrey);  // colours are no output
    try {
        console.write("x");
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.code, 5);
    }
    EXPECT_EQ(row(console, 1), "");
    console.write("y");  // reported once
    EXPECT_EQ(row(console, 1), "y");
}

TEST_F(ConsoleInput, DelayIsASyncPoint) {
    console.write("shown");
    console.delay(1500);
    ASSERT_EQ(device.waits().size(), 1u);
    EXPECT_EQ(device.waits()[0].ms, 1500u);
    EXPECT_EQ(TestSystem::row(device.frames()[device.waits()[0].frame], 1), "shown");
}

TEST(RuntimeErrorLine, HasTheFixedFormat) {
    platform::RuntimeError e{101, {0x1A2B, 0x42}};
    EXPECT_EQ(e.message(), "Runtime error 101 at 1A2B:0042.");
    platform::RuntimeError low{2, {0, 7}};
    EXPECT_EQ(low.message(), "Runtime error 002 at 0000:0007.");
}

TEST(RuntimeErrorLine, RunProgramWritesItAndReturnsTheCode) {
    TestSystem t;
    int rc = t.run([](platform::System&) { platform::fail(103); });
    EXPECT_EQ(rc, 103);
    EXPECT_TRUE(t.row(1).starts_with("Runtime error 103 at ")) << t.row(1);
    t.redirect_out();
    EXPECT_EQ(t.run([](platform::System&) { throw platform::ProgramExit{1}; }), 1);
    EXPECT_EQ(t.run([](platform::System&) { platform::fail(5); }), 5);
    EXPECT_TRUE(t.out_text().starts_with("Runtime error 005 at ")) << t.out_text();
    EXPECT_TRUE(t.out_text().ends_with(".\n"));
}

TEST(Cp437, RoundTripsEveryGlyph) {
    for (int b = 1; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string utf8 = platform::cp437_to_utf8(one);
        if (b < 0x20 || b == 0x7F) continue;  // controls read back as themselves
        EXPECT_EQ(platform::utf8_to_cp437(utf8).bytes, one) << b;
    }
    EXPECT_EQ(platform::cp437_to_utf8("\xC9\xCD\xBB\xB0\xDB"), "╔═╗░█");
    EXPECT_EQ(platform::utf8_to_cp437("üé€x").bytes, "\x81\x82x");  // € has no CP437 glyph
    EXPECT_EQ(platform::utf8_to_cp437("üé€x").missing, U'€');
    EXPECT_EQ(platform::cp437_to_utf8("a\x01\r\n\t\a\x1B\xC4", platform::Controls::LayoutKept), "a☺\r\n\t\a←─");
}

}  // namespace
