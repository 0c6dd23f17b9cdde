// The renderer: what a terminal shows after the bytes of each frame, read back through a real
// terminal emulator; exact bytes only where they are the point (the restore sequence).
#include <gtest/gtest.h>

#include <string>

#include "platform/renderer.hpp"
#include "tests/terminal/emulator.hpp"

namespace {

using platform::Attr;
using platform::Screen;
using platform::ScreenRenderer;
using pty_test::Emulator;
using pty_test::TermCell;

Screen blank_screen() {
    Screen screen;
    screen.cells.fill(platform::Cell{' ', Attr{}});
    return screen;
}

void put(Screen& screen, int col, int row, std::string_view text, Attr attr) {
    for (char c : text) screen.at(col++, row) = platform::Cell{static_cast<std::uint8_t>(c), attr};
}

std::string render(ScreenRenderer& renderer, const Screen& screen) {
    std::string out;
    renderer.render(screen, out);
    return out;
}

// A renderer and the terminal it draws on, of the same size.
struct Terminal {
    explicit Terminal(int cols = 80, int rows = 25) : term(cols, rows) { renderer.resize(cols, rows); }
    std::string draw(const Screen& screen) {
        std::string bytes = render(renderer, screen);
        term.show(bytes);
        return bytes;
    }
    ScreenRenderer renderer;
    Emulator term;
};

TEST(Renderer, AFrameSendsOnlyTheCellsThatChanged) {
    Terminal t;
    Screen screen = blank_screen();
    put(screen, 0, 0, "Hello", Attr::of(7, 0));
    t.draw(screen);
    EXPECT_EQ(t.term.cell(0, 0), (TermCell{"H", 7, 0}));
    EXPECT_EQ(render(t.renderer, screen), "");  // nothing changed: nothing sent

    // The next frame's bytes, shown on a terminal whose other cells hold something else, change
    // only the one cell that differs.
    screen.at(40, 12) = platform::Cell{'Z', Attr::of(7, 0)};
    const std::string diff = render(t.renderer, screen);
    Emulator other(80, 25);
    for (int row = 0; row < 25; ++row) other.show(std::string(row == 0 ? "" : "\r\n") + std::string(80, '.'));
    other.show(diff);
    EXPECT_EQ(other.cell(40, 12), (TermCell{"Z", 7, 0}));
    EXPECT_EQ(other.cell(39, 12).text, ".");
    EXPECT_EQ(other.cell(41, 12).text, ".");
    EXPECT_EQ(other.row_text(0), std::string(80, '.'));
    EXPECT_EQ(other.cursor_col(), 0);  // the model's cursor
    EXPECT_EQ(other.cursor_row(), 0);
}

TEST(Renderer, DosColoursMapToAnsiWithBlueAndRedSwapped) {
    struct ColourCase {
        Attr attr;
        const char* params;
        const char* truecolor;
    };
    const ColourCase cases[] = {
        {Attr::of(1, 4), "34;41", "38;2;0;0;170;48;2;170;0;0"},
        {Attr::of(4, 1), "31;44", "38;2;170;0;0;48;2;0;0;170"},
        {Attr::of(6, 3), "33;46", "38;2;170;85;0;48;2;0;170;170"},
        {Attr::of(9, 0), "94;40", "38;2;85;85;255;48;2;0;0;0"},
        {Attr::of(12, 7), "91;47", "38;2;255;85;85;48;2;170;170;170"},
        {Attr::of(14, 2), "93;42", "38;2;255;255;85;48;2;0;170;0"},
        {Attr::of(15, 5), "97;45", "38;2;255;255;255;48;2;170;0;170"},
        {Attr{}, "39;49", "39;49"},
    };
    ScreenRenderer ansi(false);
    ScreenRenderer rgb(true);
    for (const auto& c : cases) {
        EXPECT_EQ(ansi.colour_params(c.attr), c.params);
        EXPECT_EQ(rgb.colour_params(c.attr), c.truecolor);
    }
}

TEST(Renderer, ColoursShowOnTheTerminalInBothModes) {
    for (bool truecolor : {false, true}) {
        Emulator term(80, 25);
        ScreenRenderer renderer(truecolor);
        renderer.resize(80, 25);
        Screen screen = blank_screen();
        for (int c = 0; c < 16; ++c) screen.at(c, 2) = platform::Cell{'X', Attr::of(c, 7 - c % 8)};
        term.show(render(renderer, screen));
        for (int c = 0; c < 16; ++c) EXPECT_EQ(term.cell(c, 2), (TermCell{"X", c, 7 - c % 8})) << c << truecolor;
        EXPECT_EQ(term.cell(16, 2), (TermCell{" ", pty_test::DEFAULT_COLOUR, pty_test::DEFAULT_COLOUR}));
    }
}

TEST(Renderer, GlyphsAreUtf8AndTheBottomRightCellIsWrittenWithAutowrapOff) {
    Terminal t;
    Screen screen = blank_screen();
    screen.at(79, 24) = platform::Cell{0xC9, Attr::of(15, 1)};
    screen.at(0, 0) = platform::Cell{0x01, Attr{}};
    const std::string out = t.draw(screen);
    EXPECT_EQ(t.term.cell(79, 24), (TermCell{"╔", 15, 1}));
    EXPECT_EQ(t.term.cell(0, 0).text, "☺");  // byte 1 as its glyph, never a control
    EXPECT_EQ(t.term.lines_scrolled_off(), 0);
    // Autowrap is off while the frame is written, and on again after it for whatever comes next.
    const auto wrap_off = out.find("\x1b[?7l");
    const auto corner = out.find("\xe2\x95\x94");
    const auto wrap_on = out.find("\x1b[?7h");
    EXPECT_LT(wrap_off, corner);
    EXPECT_LT(corner, wrap_on);
}

TEST(Renderer, UntouchedCellsKeepWhatTheTerminalShowedAtStart) {
    Terminal t;
    t.term.show("$ ls\r\nfile1\r\n$ demo\r\n");
    Screen screen;
    screen.cells.fill(platform::UNTOUCHED_CELL);
    screen.cursor_row = 3;
    put(screen, 0, 3, "hi", Attr{});
    t.draw(screen);
    EXPECT_EQ(t.term.row_text(0).substr(0, 5), "$ ls ");
    EXPECT_EQ(t.term.row_text(2).substr(0, 7), "$ demo ");
    EXPECT_EQ(t.term.row_text(3).substr(0, 3), "hi ");
    EXPECT_EQ(t.term.cursor_row(), 3);

    // A clear writes real blanks over everything.
    screen.cells.fill(platform::Cell{' ', Attr{}});
    t.draw(screen);
    std::string blank;
    for (int row = 0; row < 25; ++row) blank.append(80, ' ').push_back('\n');
    EXPECT_EQ(t.term.screen_text(), blank);
}

TEST(Renderer, SmallTerminalFollowsTheCursorRow) {
    Terminal t(80, 24);
    Screen screen = blank_screen();
    for (int row = 0; row < 25; ++row) put(screen, 0, row, "row" + std::to_string(row), Attr{});
    screen.cursor_row = 10;
    t.draw(screen);
    EXPECT_EQ(t.renderer.top(), 0);
    EXPECT_EQ(t.term.row_text(23).substr(0, 6), "row23 ");
    screen.cursor_row = 24;
    const std::string scrolled = t.draw(screen);
    EXPECT_EQ(t.renderer.top(), 1);
    EXPECT_EQ(t.term.row_text(0).substr(0, 5), "row1 ");
    EXPECT_EQ(t.term.row_text(23).substr(0, 6), "row24 ");
    EXPECT_EQ(t.term.cursor_row(), 23);
    // The terminal scrolled its content up: only the new bottom row was sent.
    EXPECT_EQ(scrolled.find("row23"), std::string::npos);
}

TEST(Renderer, RestorePlacesThePromptBelowTheLastOutput) {
    ScreenRenderer renderer;
    renderer.resize(80, 25);
    Screen screen = blank_screen();
    put(screen, 0, 5, "Runtime error", Attr{});
    screen.cursor_row = 5;
    screen.cursor_col = 13;
    render(renderer, screen);
    std::string restore;
    renderer.append_restore(restore);
    EXPECT_EQ(restore, "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[7H");

    screen.cursor_row = 24;  // below the last row of a 25-row terminal: make room
    screen.cursor_col = 0;
    put(screen, 0, 24, "x", Attr{});
    render(renderer, screen);
    restore.clear();
    renderer.append_restore(restore);
    EXPECT_EQ(restore, "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[25H\r\n");
}

}  // namespace
