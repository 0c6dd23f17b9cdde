// The first frame over a terminal full of old text (a shell after `tput cup`, a multiplexer's
// restored pane): VELD-MSG as built shows the cells it shows on a blank terminal, on terminals with
// and without colours and with and without erasing in colour, wherever the cursor starts.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;

constexpr const char* OPENING = "PAUSE :  Press any KEY to Continue";

// Every row of the terminal filled with text, then the cursor put at `place` (a CUP sequence).
std::string old_text_with_cursor_at(const std::string& place) {
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string line = "old " + std::to_string(row) + " ";
        while (line.size() < 80) line += "#-=";
        text += line.substr(0, 80);
        if (row < 24) text += "\r\n";
    }
    return text + place;
}

std::string opening_screen(const char* term, const std::string& shown_before) {
    const scripted::BoardDir board;
    PtyOptions options;
    options.cwd = board.dir.string();
    options.env = {std::string("TERM=") + term};
    options.shown_before = shown_before;
    PtyProgram run(VELD_BIN_DIR "/veld-msg", options);
    if (!run.wait_for_text(OPENING, 8000)) return "no opening screen:\n" + run.screen_text();
    run.settle();
    return run.screen_text();
}

TEST(FirstFrameTerminal, OldTextAroundTheCursorIsGoneOnEveryKind) {
    const struct {
        const char* name;
        std::string cup;
    } places[] = {{"home", "\x1b[H"}, {"the middle of a row", "\x1b[12;30H"}, {"the last row", "\x1b[25;1H"}};
    for (const char* term : {"vt100", "vt220", "xterm-mono", "linux", "xterm-256color"}) {
        const std::string clean = opening_screen(term, "");
        ASSERT_NE(clean.find(OPENING), std::string::npos) << term << ": " << clean;
        for (const auto& place : places) {
            const std::string over_old = opening_screen(term, old_text_with_cursor_at(place.cup));
            EXPECT_EQ(over_old, clean) << term << ", the cursor at " << place.name;
        }
    }
}

}  // namespace
