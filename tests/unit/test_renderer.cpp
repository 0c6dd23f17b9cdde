// The renderer: what a terminal shows after the bytes of each frame, read back through a real
// terminal emulator; exact bytes only where they are the point (the byte budget of small changes,
// the restore sequence).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/dos/cp437.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/terminal/terminal_kind.hpp"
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
    explicit Terminal(int cols = 80, int rows = 25, platform::TerminalTraits traits = {}, bool utf8 = true)
        : hides_cursor(traits.cursor_visibility), colours(traits.colours), renderer(traits), term(cols, rows, utf8) {
        renderer.resize(cols, rows);
        if (!traits.erase_in_colour) term.erase_in_default_background();
        if (traits.colours == platform::Colours::EightAndBold) term.show_bold_bright();
    }
    std::string draw(const Screen& screen) {
        std::string bytes = render(renderer, screen);
        term.show(bytes);
        return bytes;
    }
    bool hides_cursor;  // the terminal has the sequences that hide and show it
    platform::Colours colours;
    ScreenRenderer renderer;
    Emulator term;
};

TEST(Renderer, AFrameSendsOnlyTheCellsThatChanged) {
    Terminal t;
    Screen screen = blank_screen();
    put(screen, 0, 0, "Hello", Attr::of(7, 0));
    const std::string first = t.draw(screen);
    EXPECT_EQ(t.term.cell(0, 0), (TermCell{"H", 7, 0}));
    EXPECT_EQ(render(t.renderer, screen), "");  // nothing changed: nothing sent

    // The next frame's bytes, shown on a terminal in the same state whose other cells hold
    // something else (written between saving and restoring its cursor and pen), change only the
    // one cell that differs.
    screen.at(40, 12) = platform::Cell{'Z', Attr::of(7, 0)};
    const std::string diff = render(t.renderer, screen);
    Emulator other(80, 25);
    other.show(first);
    other.show(
        "\x1b"
        "7\x1b[H");
    for (int row = 0; row < 25; ++row) other.show(std::string(row == 0 ? "" : "\r\n") + std::string(79, '.'));
    other.show(
        "\x1b"
        "8");
    other.show(diff);
    EXPECT_EQ(other.cell(40, 12), (TermCell{"Z", 7, 0}));
    EXPECT_EQ(other.cell(39, 12).text, ".");
    EXPECT_EQ(other.cell(41, 12).text, ".");
    EXPECT_EQ(other.row_text(0), std::string(79, '.') + " ");
    EXPECT_EQ(other.cursor_col(), 0);  // the model's cursor
    EXPECT_EQ(other.cursor_row(), 0);
}

// The colour change the writer sends from the default pen (from white on black for the default
// colours, which the reset stands for).
std::string colour_change(Attr from, Attr to, platform::Colours colours) {
    platform::TerminalTraits traits{.colours = colours};
    platform::TerminalState state;
    state.pen = from;
    std::string text;
    {
        platform::ByteSink bytes(text);
        platform::SequenceWriter<platform::ByteSink>(state, bytes, traits, 80, 25).set_colours(to);
    }
    return text;
}

std::string colour_change(Attr from, Attr to, bool truecolor) {
    return colour_change(from, to, truecolor ? platform::Colours::Palette : platform::Colours::Sixteen);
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colour_change(Attr{}, c.attr, false), std::string("\x1b[") + c.params + "m");
        EXPECT_EQ(colour_change(Attr{}, c.attr, true), std::string("\x1b[") + c.truecolor + "m");
    }
    EXPECT_EQ(colour_change(Attr::of(7, 0), Attr{}, false), "\x1b[m");  // the default colours: 39;49 in one
    EXPECT_EQ(colour_change(Attr::of(7, 0), Attr{}, true), "\x1b[m");
    EXPECT_EQ(colour_change(Attr::of(1, 4), Attr::of(1, 0), false), "\x1b[40m");  // only the half that changes
}

// Where bold shows bright, a bright foreground is its dark one in bold; going back to normal
// intensity sends the foreground again, which some terminals darken only from then on.
TEST(Renderer, BrightForegroundsAreBoldOnTheLinuxConsole) {
    const struct {
        Attr from, to;
        const char* sent;
    } cases[] = {
        {Attr{}, Attr::of(14, 1), "\x1b[1;33;44m"},
        {Attr::of(14, 1), Attr::of(6, 1), "\x1b[22;33m"},
        {Attr::of(6, 1), Attr::of(14, 1), "\x1b[1m"},
        {Attr::of(14, 1), Attr::of(15, 1), "\x1b[37m"},
        {Attr::of(15, 1), Attr::of(7, 0), "\x1b[0;37;40m"},  // shorter from the reset
        {Attr::of(15, 1), Attr{}, "\x1b[m"},
        {Attr{platform::UNKNOWN_COLOUR, platform::UNKNOWN_COLOUR}, Attr::of(9, 0), "\x1b[0;1;34;40m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colour_change(c.from, c.to, platform::Colours::EightAndBold), c.sent)
            << ::testing::PrintToString(c.sent);
}

// How many colours a terminal is drawn in: its entry's, the Linux console's bright foregrounds by
// bold, and the user's word in VELDOR_COLOURS over both.
TEST(Renderer, ColoursByTheEntryAndTheUsersWord) {
    using platform::Colours;
    const struct {
        const char* term;
        const char* told;
        Colours colours;
    } cases[] = {
        {"linux", nullptr, Colours::EightAndBold},   {"linux", "8", Colours::Eight},
        {"linux", "sixteen", Colours::EightAndBold}, {"xterm", nullptr, Colours::Eight},
        {"xterm", "16", Colours::EightAndBold},      {"xterm-256color", nullptr, Colours::Sixteen},
        {"xterm-256color", "8", Colours::Eight},     {"vt220", nullptr, Colours::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::terminal_traits({c.term, nullptr, nullptr, c.told}, platform::Charset{}).colours, c.colours)
            << c.term << " " << (c.told ? c.told : "-");
}

TEST(Renderer, ColoursShowOnTheTerminalInBothModes) {
    for (bool truecolor : {false, true}) {
        Emulator term(80, 25);
        ScreenRenderer renderer(
            platform::TerminalTraits{.colours = truecolor ? platform::Colours::Palette : platform::Colours::Sixteen});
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
    // Autowrap goes off before the last column is written, and stays off until the restore.
    const auto wrap_off = out.find("\x1b[?7l");
    const auto corner = out.find("\xe2\x95\x94");
    EXPECT_LT(wrap_off, corner);
    EXPECT_EQ(out.find("\x1b[?7h"), std::string::npos);
    std::string restore;
    t.renderer.append_restore(restore);
    EXPECT_NE(restore.find("\x1b[?7h"), std::string::npos);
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
    // The cursor back above the last row: the view comes back to the model's top.
    screen.cursor_row = 22;
    t.draw(screen);
    EXPECT_EQ(t.renderer.top(), 0);
    EXPECT_EQ(t.term.row_text(0).substr(0, 5), "row0 ");
    EXPECT_EQ(t.term.row_text(23).substr(0, 6), "row23 ");
}

// The restore: colours reset, autowrap on only where a frame turned it off, the cursor in the shape
// the entry's Se gives and visible, and the prompt below the last output.
TEST(Renderer, RestorePlacesThePromptBelowTheLastOutput) {
    EXPECT_EQ(platform::terminal_traits({"xterm-256color"}, platform::Charset{}).cursor_reset, "\x1b[2 q");
    ScreenRenderer renderer(platform::TerminalTraits{.cursor_reset = "\x1b[5 q"});
    renderer.resize(80, 25);
    Screen screen = blank_screen();
    put(screen, 0, 5, "Runtime error", Attr{});
    screen.cursor_row = 5;
    screen.cursor_col = 13;
    render(renderer, screen);
    std::string restore;
    renderer.append_restore(restore);
    EXPECT_EQ(restore, "\x1b[0m\x1b[5 q\x1b[?25h\x1b[7H");

    screen.cursor_row = 24;  // below the last row of a 25-row terminal: make room
    screen.cursor_col = 0;
    put(screen, 79, 24, "x", Attr{});  // the last column: written with autowrap off
    render(renderer, screen);
    restore.clear();
    renderer.append_restore(restore);
    EXPECT_EQ(restore, "\x1b[0m\x1b[?7h\x1b[5 q\x1b[?25h\x1b[25H\r\n");
}

// Random changes of the kinds programs make: text in several colours, runs of blanks, a clear of
// the whole screen, the whole screen scrolled, the cursor moved, shaped or hidden.
void change_at_random(Screen& screen, std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto colours = [&] { return pick(4) == 0 ? Attr{} : Attr::of(pick(16), pick(8)); };
    const int kind = pick(14);
    const Attr attr = colours();
    if (kind == 0) {
        screen.cells.fill(platform::Cell{' ', attr});
    } else if (kind >= 12) {
        // Rows from one on moved down or up by a few, as a name that wraps pushes the rows below.
        const int first = pick(platform::SCREEN_ROWS - 4);
        const int last = first + 3 + pick(platform::SCREEN_ROWS - first - 3);
        const int by = 1 + pick(3);
        auto row = [&](int r) { return screen.cells.begin() + r * platform::SCREEN_COLS; };
        if (kind == 12)
            std::copy_backward(row(first), row(last + 1 - by), row(last + 1));
        else
            std::copy(row(first + by), row(last + 1), row(first));
        const int fresh = kind == 12 ? first : last + 1 - by;
        std::fill(row(fresh), row(fresh + by), platform::Cell{'-', attr});
    } else if (kind >= 10) {
        // The whole screen scrolled up, as a write below the last row does.
        const int rows = 1 + pick(3);
        std::copy(screen.cells.begin() + rows * platform::SCREEN_COLS, screen.cells.end(), screen.cells.begin());
        std::fill(screen.cells.end() - rows * platform::SCREEN_COLS, screen.cells.end(), platform::Cell{' ', attr});
        screen.scrolled += rows;
    } else {
        const std::uint8_t glyphs[] = {'A', 'z', '7', ' ', 0, 0xCD, 0xBA, 0xC9, 0xDB, 0xB0, 0x82, 0x01};
        const int row = pick(platform::SCREEN_ROWS);
        const int col = pick(platform::SCREEN_COLS);
        const int length = 1 + pick(kind < 3 ? platform::SCREEN_COLS : 12);
        for (int i = 0; i < length && col + i < platform::SCREEN_COLS; ++i) {
            const std::uint8_t ch = kind < 3 ? ' ' : glyphs[pick(static_cast<int>(std::size(glyphs)))];
            screen.at(col + i, row) = platform::Cell{ch, pick(3) ? attr : colours()};
        }
    }
    screen.cursor_col = pick(platform::SCREEN_COLS);
    screen.cursor_row = pick(platform::SCREEN_ROWS);
    screen.cursor_shape = pick(4) ? 1 : pick(5);
}

// The terminal shows the model's visible part cell by cell (character and both colours, a blank's
// foreground only under the cursor, where it colours the cursor), its cursor where the model's is,
// and nothing right of the model.
// A cell the program never wrote may still show the shell's text, in the default colours.
void expect_shows(const Terminal& t, const Screen& screen, const std::string& context) {
    const int top = t.renderer.top();
    for (int row = 0; row < t.renderer.visible_rows(); ++row) {
        for (int col = 0; col < t.renderer.visible_cols(); ++col) {
            const platform::Cell& model = screen.at(col, top + row);
            const Attr attr = platform::shown_colours(model.attr, t.colours);
            const TermCell want{
                platform::cp437_to_utf8(std::string(1, static_cast<char>(model.ch == 0 ? ' ' : model.ch))),
                attr.fg == Attr::DEFAULT ? pty_test::DEFAULT_COLOUR : attr.fg,
                attr.bg == Attr::DEFAULT ? pty_test::DEFAULT_COLOUR : attr.bg};
            TermCell shown = t.term.cell(col, row);
            if (model == platform::UNTOUCHED_CELL && shown.text == "$" && shown.fg == pty_test::DEFAULT_COLOUR &&
                shown.bg == pty_test::DEFAULT_COLOUR)
                continue;
            const bool under_cursor =
                screen.cursor_shape != 0 && col == screen.cursor_col && row == screen.cursor_row - top;
            if (shown.text == " " && want.text == " " && !under_cursor) shown.fg = want.fg;
            ASSERT_EQ(shown, want) << context << " at " << col << "," << row;
        }
        for (int col = platform::SCREEN_COLS; col < t.term.cols(); ++col)
            ASSERT_EQ(t.term.cell(col, row), TermCell{}) << context << " at " << col << "," << row;
    }
    if (t.hides_cursor) {
        ASSERT_EQ(t.term.cursor_visible(), screen.cursor_shape != 0) << context;
    }
    if (screen.cursor_shape != 0) {
        ASSERT_EQ(t.term.cursor_col(), screen.cursor_col) << context;
        ASSERT_EQ(t.term.cursor_row(), screen.cursor_row - top) << context;
    }
}

// Unless the model scrolled, nothing scrolls off a terminal of the model's height or taller (a
// shorter one scrolls to follow the cursor).
void expect_no_scroll(const Terminal& t, int scrolled_before, const std::string& context) {
    if (t.term.rows() >= platform::SCREEN_ROWS) {
        ASSERT_EQ(t.term.lines_scrolled_off(), scrolled_before) << context;
    }
}

// Whatever the frames, the shortest forms the renderer picks (erasing, relative moves, rewriting
// cells, colours left from the frame before, scrolling) make the terminal show exactly the model:
// on terminals of the model's size, shorter, larger and 132x43, over the shell's text, and across
// resizes, including to a size too small for the page and back.
TEST(Renderer, EveryFrameShowsTheModel) {
    struct Kind {
        int cols, rows;
        platform::TerminalTraits traits;
        bool shell;  // the terminal shows the shell's text where the program starts
    };
    // A VT100's sequences: no CHA, VPA, ECH, ICH, IL or DL, cursor shape or visibility, nor erasing
    // in colour (rows move by index in a scroll region).
    const platform::TerminalTraits vt100{.erase_in_colour = false,
                                         .cursor_style = false,
                                         .cursor_visibility = false,
                                         .moves_to_column = false,
                                         .moves_to_row = false,
                                         .erases_chars = false,
                                         .inserts_chars = false,
                                         .inserts_lines = false};
    // An ANSI console's: autowrap cannot be turned off nor wait at the last column, no scroll region,
    // no reverse index.
    const platform::TerminalTraits ansi{
        .autowrap_switch = false, .wrap_pending = false, .scroll_region = false, .reverse_index = false};
    const platform::TerminalTraits xterm{};
    const platform::TerminalTraits gnu_screen{.erase_in_colour = false};
    // A VT220's: no colours; an 8-colour terminal's, which shows bright colours dark; and the Linux
    // console's, which shows them bright when bold.
    const platform::TerminalTraits vt220{.colours = platform::Colours::None, .erase_in_colour = false};
    const platform::TerminalTraits eight{.colours = platform::Colours::Eight};
    const platform::TerminalTraits linux_console{.colours = platform::Colours::EightAndBold, .erases_chars = false};
    const Kind kinds[] = {{80, 25, xterm, false},      {80, 24, xterm, false}, {132, 43, xterm, false},
                          {80, 25, gnu_screen, false}, {80, 25, xterm, true},  {100, 30, xterm, true},
                          {80, 25, vt100, false},      {80, 24, ansi, false},  {100, 30, ansi, true},
                          {80, 25, vt220, false},      {80, 25, eight, false}, {80, 25, linux_console, false}};
    const int sizes[][2] = {{80, 25}, {80, 24}, {132, 43}, {100, 30}, {60, 20}};
    for (const Kind& kind : kinds) {
        for (unsigned seed = 0; seed < 40; ++seed) {
            std::mt19937 rng(seed);
            Terminal t(kind.cols, kind.rows, kind.traits);
            Screen screen = blank_screen();
            if (kind.shell) {
                for (int row = 0; row < 6; ++row) t.term.show(std::string(row * 7 % 40, '$') + "\r\n");
                t.renderer.unknown_from(0, 6);
                screen.cells.fill(platform::UNTOUCHED_CELL);
            }
            for (int frame = 0; frame < 25; ++frame) {
                std::string context = std::to_string(kind.cols) + "x" + std::to_string(kind.rows) + " seed " +
                                      std::to_string(seed) + " frame " + std::to_string(frame);
                if (rng() % 8 == 0) {
                    const auto& size = sizes[rng() % std::size(sizes)];
                    t.term.resize(size[0], size[1]);
                    t.renderer.resize(size[0], size[1]);
                    context += " resized to " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
                }
                for (int changes = 1 + static_cast<int>(rng() % 4); changes > 0; --changes)
                    change_at_random(screen, rng);
                const int scrolled_before = t.term.lines_scrolled_off();
                const bool model_scrolled = screen.scrolled > 0;
                t.draw(screen);
                screen.scrolled = 0;
                if (!model_scrolled) expect_no_scroll(t, scrolled_before, context);
                if (t.renderer.too_small()) {
                    ASSERT_EQ(t.term.row_text(0).rfind("This tool needs a terminal of at least 80x24", 0), 0u)
                        << context;
                    continue;
                }
                expect_shows(t, screen, context);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The bytes of small changes: a typed character alone, one place without hiding the cursor,
// colours and autowrap only when they change, blanks erased.
TEST(Renderer, SmallChangesSendFewBytes) {
    Terminal t;
    Screen screen = blank_screen();
    const Attr text = Attr::of(7, 0);
    put(screen, 0, 10, "    Chose a Message Area from (1 to 200) : ", text);
    screen.cursor_row = 10;
    screen.cursor_col = 43;
    screen.attr = text;
    t.draw(screen);

    put(screen, 43, 10, "7", text);  // the echo of a typed character
    screen.cursor_col = 44;
    EXPECT_EQ(t.draw(screen), "7");

    put(screen, 79, 3, "x", Attr::of(14, 1));  // one place: the cursor stays visible
    std::string out = t.draw(screen);
    EXPECT_EQ(out.find("\x1b[?25"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?7l"), std::string::npos);

    put(screen, 79, 5, "y", Attr::of(14, 1));  // autowrap is already off, the colours already set
    put(screen, 20, 20, "z", Attr::of(14, 1));
    out = t.draw(screen);
    EXPECT_EQ(out.find("\x1b[?7"), std::string::npos);
    EXPECT_EQ(out.find("m"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?25"), std::string::npos);  // two places in one short write: never seen travelling

    put(screen, 0, 10, std::string(80, ' '), text);  // a row cleared: a move, colours, EL, the cursor back
    EXPECT_LE(t.draw(screen).size(), 20u);
    expect_shows(t, screen, "after the clear");
    expect_no_scroll(t, 0, "after the clear");
}

// A blank shows only its background: blanks whose foreground alone changes are not sent again,
// but for the cell under the cursor, which is drawn in that colour. Where the terminal erases in
// colour the blanks after it go with it, so the echoes that follow cost their character alone.
TEST(Renderer, BlanksAreSentForTheirBackgroundAndUnderTheCursor) {
    struct Case {
        const char* name;
        platform::TerminalTraits traits;
        std::size_t first_echo;  // bytes of the first typed character after the prompt came
    };
    const Case cases[] = {{"xterm", {}, 1}, {"GNU screen", {.erase_in_colour = false}, 3}};
    for (const Case& c : cases) {
        Terminal t(80, 25, c.traits);
        Screen screen = blank_screen();
        put(screen, 0, 5, std::string(80, ' '), Attr::of(14, 0));
        put(screen, 0, 5, "Area name : ", Attr::of(14, 0));
        screen.cursor_shape = 0;
        t.draw(screen);

        put(screen, 12, 5, std::string(68, ' '), Attr::of(7, 0));  // the same blanks, in grey
        EXPECT_EQ(t.draw(screen), "") << c.name;

        screen.cursor_shape = 1;  // the cursor comes onto them
        screen.cursor_col = 12;
        screen.cursor_row = 5;
        t.draw(screen);
        expect_shows(t, screen, std::string(c.name) + ": the cursor on the blanks");
        put(screen, 12, 5, "1", Attr::of(7, 0));
        screen.cursor_col = 13;
        EXPECT_EQ(t.draw(screen).size(), c.first_echo) << c.name;
        expect_shows(t, screen, std::string(c.name) + ": the echo");
    }
}

// Rows pushed down by one (a name that now wraps) or pulled back up cost a line's move and the
// new row, not a redraw of every row below, wherever the terminal's rows end; by insert and delete
// line, or by index in a scroll region where the terminal lacks them (a VT100).
TEST(Renderer, MovedRowsAreMovedNotRedrawn) {
    const platform::TerminalTraits by_index{.inserts_lines = false};
    for (const auto& [rows, traits] :
         {std::pair{25, platform::TerminalTraits{}}, std::pair{30, platform::TerminalTraits{}}, std::pair{25, by_index},
          std::pair{30, by_index}}) {
        Terminal t(80, rows, traits);
        Screen screen = blank_screen();
        for (int row = 0; row < 25; ++row)
            put(screen, 2, row, "Area " + std::to_string(row) + " of a long table", Attr::of(7, 1));
        t.draw(screen);
        Screen pushed = screen;
        std::copy_backward(screen.cells.begin() + 6 * 80, screen.cells.begin() + 24 * 80,
                           pushed.cells.begin() + 25 * 80);
        put(pushed, 0, 6, std::string(80, ' '), Attr{});
        put(pushed, 2, 6, "the name's second row", Attr::of(7, 1));
        const std::string down = t.draw(pushed);
        EXPECT_LE(down.size(), 70u) << rows << ": " << ::testing::PrintToString(down);
        expect_shows(t, pushed, "pushed down");
        const std::string up = t.draw(screen);
        EXPECT_LE(up.size(), 70u) << rows << ": " << ::testing::PrintToString(up);
        expect_shows(t, screen, "pulled up");
    }
}

// The model scrolled on the way to the frame (a line written on its last row, then the page put
// back where it was): the terminal gets only what differs between the frames it shows, never the
// scroll itself.
TEST(Renderer, AScrollTheFrameUndoesIsNotSent) {
    Terminal t;
    Screen screen = blank_screen();
    for (int row = 0; row < 25; ++row)
        put(screen, 2, row, "Area " + std::to_string(row) + " of a long table", Attr::of(7, 1));
    t.draw(screen);
    Screen next = screen;  // scrolled, and the page drawn again in its place
    next.scrolled = 1;
    put(next, 2, 24, "Area 24 of a long list ", Attr::of(7, 1));
    const std::string bytes = t.draw(next);
    EXPECT_LE(bytes.size(), 20u) << ::testing::PrintToString(bytes);
    EXPECT_EQ(t.term.lines_scrolled_off(), 0);
    expect_shows(t, next, "after the scroll undone");
}

// A frame too large to reach the terminal in one piece that writes at several places hides the
// cursor while it draws, and shows it again at its place.
TEST(Renderer, ALargeFrameHidesTheCursorWhileItDraws) {
    Terminal t(132, 43, platform::TerminalTraits{.colours = platform::Colours::Palette});
    Screen screen = blank_screen();
    t.draw(screen);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col)
            screen.at(col, row) =
                platform::Cell{static_cast<std::uint8_t>('A' + (col + row) % 26), Attr::of(col % 16, row % 8)};
    const std::string out = t.draw(screen);
    ASSERT_GT(out.size(), 4096u);
    EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    expect_shows(t, screen, "after the large frame");
}

// 8-bit terminals get no byte of 0x80-0x9F: frames come in DEC line drawing, shifted out and
// back in; the ASCII charset draws them with + - |, and CP437 sends the bytes as they are.
TEST(Renderer, FramesInEachCharset) {
    struct CharsetCase {
        platform::Charset charset;
        bool utf8_terminal;
        const char* top_left;  // what the terminal shows for ╔, ═, ║ and the block
        const char* line;
        const char* side;
        const char* block;
    };
    const CharsetCase cases[] = {
        {platform::Charset::choose("", "ISO-8859-1"), false, "┌", "─", "│", "#"},
        {platform::Charset::choose("", "ANSI_X3.4-1968"), true, "┌", "─", "│", "#"},
        {platform::Charset::choose("ascii", "UTF-8"), true, "+", "-", "|", "#"},
    };
    for (const auto& c : cases) {
        Terminal t(80, 25, platform::TerminalTraits{.charset = c.charset}, c.utf8_terminal);
        Screen screen = blank_screen();
        put(screen, 0, 0, "\xC9\xCD\xCD Caf\x82 \xCD\xBB", Attr::of(15, 1));
        put(screen, 0, 1, "\xBA qx \xDB", Attr::of(15, 1));
        const std::string out = t.draw(screen);
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char b) { return (b & 0xE0) == 0x80; }), 0);
        EXPECT_EQ(t.term.cell(0, 0).text, c.top_left);
        EXPECT_EQ(t.term.cell(1, 0).text, c.line);
        EXPECT_EQ(t.term.cell(0, 1).text, c.side);
        EXPECT_EQ(t.term.cell(2, 1).text, "q");  // letters after the frame are letters again
        EXPECT_EQ(t.term.cell(3, 1).text, "x");
        EXPECT_EQ(t.term.cell(5, 1).text, c.block);
    }
    // Latin-1's own é, and the restore leaves the line drawing set.
    ScreenRenderer latin1(platform::TerminalTraits{.charset = platform::Charset::choose("", "ISO-8859-1")});
    Screen screen = blank_screen();
    put(screen, 0, 0, "Caf\x82\xCD", Attr{});
    EXPECT_NE(render(latin1, screen).find("Caf\xe9"), std::string::npos);
    std::string restore;
    latin1.append_restore(restore);
    EXPECT_EQ(restore.rfind("\x0f\x1b[0m", 0), 0u);

    ScreenRenderer cp437(platform::TerminalTraits{.charset = platform::Charset::choose("cp437", "UTF-8")});
    put(screen, 0, 1, "\xC9\xCD\xBB\x9B\x1B", Attr{});
    const std::string out = render(cp437, screen);
    EXPECT_NE(out.find("Caf\x82\xCD"), std::string::npos);
    EXPECT_NE(out.find("\xC9\xCD\xBB\x9B<"), std::string::npos);  // a control glyph never goes out as a control
}

}  // namespace
