// The programs as built on terminals of other charsets: 8-bit locales (C, Latin-1) read through
// libvterm's 8-bit mode, and the charsets VELDOR_CHARSET forces, under xterm and GNU screen; what
// they show, that no byte an 8-bit terminal takes for a control goes out, and typed text stored as
// CP437.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/converter_window.hpp"
#include "common/editor_screens.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using platform::Attr;
using enum platform::Colour;
using pty_test::cell_in;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using scripted::BoardDir;

// A Latin-1 locale of our own (glibc reads locales from LOCPATH), built once; empty when the
// machine cannot build one.
const std::string& latin1_locales() {
    static const BoardDir dir;
    static const std::string path = [] {
        const std::string command =
            "localedef -i en_US -f ISO-8859-1 " + (dir.dir / "en_US.ISO-8859-1").string() + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? dir.dir.string() : std::string();
    }();
    return path;
}

struct TerminalCase {
    const char* name;
    std::vector<std::string> env;
    bool utf8;                                  // the terminal's own charset
    bool eight_bit;                             // no byte of 0x80-0x9F may go out
    const char* line;                           // what the terminal shows for the page's rule (CP437 ─)
    const char* block;                          // and for the banner's block (█)
    std::string typed_e_acute;                  // é as the terminal sends it
    const char* reset = pty_test::XTERM_RESET;  // what the terminal is given back at the end
};

std::vector<TerminalCase> terminal_cases() {
    std::vector<TerminalCase> cases = {
        {"UTF-8 xterm", {}, true, false, "\u2500", "\u2588", "\xC3\xA9"},
        // screen-256color: GNU screen's entry lists 256 colours, no autowrap switch and no cursor shape.
        {"UTF-8 GNU screen", {"TERM=screen-256color"}, true, false, "\u2500", "\u2588", "\xC3\xA9", "\x1b[0m\x1b[?25h"},
        {"C locale", {"LANG=C"}, false, true, "\u2500", "#", "\xC3\xA9"},
        {"forced ASCII", {"VELDOR_CHARSET=ascii"}, true, true, "-", "#", "\xC3\xA9"},
        {"forced UTF-8 in a C locale", {"LANG=C", "VELDOR_CHARSET=utf-8"}, true, false, "\u2500", "\u2588", "\xC3\xA9"},
    };
    if (!latin1_locales().empty())
        cases.push_back({"Latin-1 locale",
                         {"LOCPATH=" + latin1_locales(), "LANG=en_US.ISO-8859-1"},
                         false,
                         true,
                         "\u2500",
                         "#",
                         "\xE9"});
    return cases;
}

std::size_t count_c1(const std::string& bytes) {
    std::size_t n = 0;
    for (char b : bytes) n += (static_cast<unsigned char>(b) & 0xE0) == 0x80;
    return n;
}

PtyOptions options_for(const BoardDir& board, const std::vector<std::string>& env, bool utf8) {
    PtyOptions options;
    options.cwd = board.dir.string();
    options.env = env;
    options.utf8 = utf8;
    return options;
}

TEST(CharsetTerminal, VeldMsgShowsItsPageAndStoresTypedTextAsCp437) {
    if (latin1_locales().empty()) std::cerr << "no Latin-1 locale could be built: that case is left out\n";
    for (const TerminalCase& c : terminal_cases()) {
        SCOPED_TRACE(c.name);
        BoardDir board;
        PtyProgram run(VELD_BIN_DIR "/veld-msg", options_for(board, c.env, c.utf8));
        ASSERT_TRUE(run.wait_for_text("Press any KEY to Continue"));
        run.send(" ");
        ASSERT_TRUE(run.wait_for_text("Message area 1"));
        run.settle();
        EXPECT_EQ(run.cell(1, 18), cell_in(c.line, Attr::of(LightMagenta, Black)));
        EXPECT_EQ(run.cell(14, 0), cell_in(c.block, Attr::of(Yellow, Black)));
        EXPECT_EQ(run.cell(16, 13), cell_in("M", common::EDITOR_TEXT));
        run.send("E");
        ASSERT_TRUE(run.wait_for_text("                  Message area name              : "));
        run.send("Caf" + c.typed_e_acute + "\r30\r14\r500\r");
        ASSERT_TRUE(run.wait_for_text("Maximum number of messages     : 500"));
        run.settle();
        run.send(pty_test::KEY_ESC);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 0);
        pty_test::expect_restored(run, c.reset);
        if (c.eight_bit) {
            EXPECT_EQ(count_c1(run.output()), 0u);
        }
        EXPECT_EQ(board.read("VELDOR2.DAT").substr(0, 5),
                  "\x04"
                  "CAF\x82");
    }
}

// A converter's window on an 8-bit terminal: line drawing or ASCII, never a C1 byte.
TEST(CharsetTerminal, ConverterWindowFrame) {
    struct FrameCase {
        std::vector<std::string> env;
        bool utf8;
        const char* corner;  // ╔
        const char* side;    // ║
    };
    const FrameCase cases[] = {
        {{"LANG=C"}, false, "\u250C", "\u2502"},
        {{"VELDOR_CHARSET=ascii"}, true, "+", "|"},
    };
    for (const FrameCase& c : cases) {
        BoardDir board;
        PtyOptions options = options_for(board, c.env, c.utf8);
        options.env.push_back("QUICKBBS=" + (board.dir / "nowhere").string());
        PtyProgram run(VELD_BIN_DIR "/veld-qbb", options);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 1);
        EXPECT_EQ(run.cell(1, 1), cell_in(c.corner, common::CONVERTER_WINDOW.frame_colours.shown()));
        EXPECT_NE(run.row_text(2).find("MSGCFG.DAT not found"), std::string::npos);
        EXPECT_EQ(run.cell(1, 2).text, c.side);
        EXPECT_EQ(count_c1(run.output()), 0u);
    }
}

// A CP437 terminal gets the CP437 bytes themselves, and what it sends is taken as CP437.
TEST(CharsetTerminal, Cp437BytesBothWays) {
    BoardDir board;
    PtyProgram run(VELD_BIN_DIR "/veld-msg", options_for(board, {"VELDOR_CHARSET=cp437"}, false));
    ASSERT_TRUE(run.wait_for_text("Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Message area 1"));
    run.settle();
    EXPECT_NE(run.output().find(std::string(78, '\xC4')), std::string::npos);  // the rule of ─
    EXPECT_NE(run.output().find("\xDB\xDB\xDB"), std::string::npos);           // the banner of █
    run.send("ECaf\x82\r30\r14\r500\r");
    ASSERT_TRUE(run.wait_for_text("Maximum number of messages     : 500"));
    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(board.read("VELDOR2.DAT").substr(0, 5),
              "\x04"
              "CAF\x82");
}

}  // namespace
