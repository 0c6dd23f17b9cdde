// VELD-MSG on terminals of other sizes than 80x25, and resized while it runs: what the terminal
// shows is the program's page and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;
using pty_test::repeated;

constexpr std::size_t RECORD = 148;

// An area record with only its name set.
std::string area_named(const std::string& name) {
    std::string record(RECORD, '\0');
    record[0] = static_cast<char>(name.size());
    record.replace(1, name.size(), name);
    return record;
}

PtyOptions in(const scripted::BoardDir& board, int cols, int rows) {
    PtyOptions options;
    options.cwd = board.dir.string();
    options.cols = cols;
    options.rows = rows;
    return options;
}

// Every row, one after the other without line ends: a text that wraps on a narrow terminal reads on.
// The rows' text, each without its trailing blanks, joined by one blank: a notice broken between
// words reads as one line.
std::string joined_rows(const PtyProgram& run) {
    std::string text;
    for (int row = 0; row < run.rows(); ++row) {
        const std::string line = run.row_text(row);
        text += line.substr(0, line.find_last_not_of(' ') + 1) + " ";
    }
    return text;
}

// The banner's top row: 14 blanks and 48 full blocks.
const std::string BANNER_TOP = std::string(14, ' ') + repeated("\u2588", 48);

void past_the_pause(PtyProgram& run) {
    ASSERT_TRUE(run.wait_for_text("PAUSE :  Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Message area 1"));
    run.settle();
}

void ends_with_esc(PtyProgram& run) {
    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
}

TEST(Sizes, LargeTerminalShowsNoEarlierText) {
    scripted::BoardDir board;
    PtyOptions options = in(board, 132, 43);
    for (int row = 0; row < 42; ++row) options.shown_before += std::string(132, '~') + "\r\n";
    options.shown_before += "$ veld-msg";
    PtyProgram run(VELD_BIN_DIR "/veld-msg", options);
    ASSERT_TRUE(run.wait_for_text("PAUSE :  Press any KEY to Continue"));
    run.settle();
    EXPECT_EQ(run.screen_text().find('~'), std::string::npos) << run.screen_text();
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Message area 1"));
    run.settle();
    EXPECT_EQ(run.screen_text().find('~'), std::string::npos) << run.screen_text();
    ends_with_esc(run);
}

TEST(Sizes, ResizesRepaintTheWholeTerminal) {
    scripted::BoardDir board;
    PtyProgram run(VELD_BIN_DIR "/veld-msg", in(board, 80, 25));
    past_the_pause(run);
    std::vector<std::string> page;
    for (int row = 0; row < 25; ++row) page.push_back(run.row_text(row));

    run.resize(60, 25);
    ASSERT_TRUE(run.wait_until([&] {
        return joined_rows(run).find("This tool needs a terminal of at least 80x24; this one is 60x25") !=
               std::string::npos;
    }));
    run.resize(120, 25);
    run.settle();
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(run.row_text(row), page[static_cast<std::size_t>(row)] + std::string(40, ' ')) << row;
        for (int col = 80; col < 120; ++col) EXPECT_EQ(run.cell(col, row).bg, pty_test::DEFAULT_COLOUR) << col;
    }
    ends_with_esc(run);
}

TEST(Sizes, ShortTerminalShowsTheBannerAgainAfterAPromptOnTheLastRow) {
    scripted::BoardDir board;
    board.write("VELDOR2.DAT", area_named(std::string(40, 'W')) + area_named("SECOND"));
    PtyProgram run(VELD_BIN_DIR "/veld-msg", in(board, 80, 24));
    past_the_pause(run);
    EXPECT_EQ(run.row_text(0).substr(0, BANNER_TOP.size()), BANNER_TOP);
    run.send("G");
    ASSERT_TRUE(run.wait_for_text("Chose a Message Area from (1 to 200) : "));
    run.settle();
    EXPECT_EQ(run.row_text(23).substr(0, 40), "    Chose a Message Area from (1 to 200)");  // the model's row 25
    run.send("2\r");
    ASSERT_TRUE(run.wait_for_text("Message area 2"));
    run.settle();
    EXPECT_EQ(run.row_text(0).substr(0, BANNER_TOP.size()), BANNER_TOP);
    EXPECT_EQ(run.row_text(11).substr(0, 43), "                             Message area 2");
    EXPECT_EQ(run.cursor_row(), 22);
    ends_with_esc(run);
}

TEST(Sizes, TooSmallTerminalShowsANoticeUntilItGrows) {
    scripted::BoardDir board;
    PtyProgram run(VELD_BIN_DIR "/veld-msg", in(board, 60, 20));
    ASSERT_TRUE(run.wait_until([&] {
        return joined_rows(run).find("This tool needs a terminal of at least 80x24; this one is 60x20") !=
               std::string::npos;
    }));
    run.settle();
    EXPECT_EQ(run.screen_text().find("PAUSE"), std::string::npos);

    run.resize(80, 25);
    ASSERT_TRUE(run.wait_for_text("PAUSE :  Press any KEY to Continue"));
    run.settle();
    EXPECT_EQ(run.screen_text().find("This tool"), std::string::npos);
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Message area 1"));
    run.settle();
    EXPECT_EQ(run.row_text(0).substr(0, BANNER_TOP.size()), BANNER_TOP);
    ends_with_esc(run);
}

// The notice breaks between words, never inside the sizes it reports.
TEST(Sizes, TheNoticeFitsANarrowTerminal) {
    scripted::BoardDir board;
    PtyProgram run(VELD_BIN_DIR "/veld-msg", in(board, 40, 10));
    ASSERT_TRUE(run.wait_for_text("40x10"));
    run.settle();
    EXPECT_EQ(run.row_text(0), "This tool needs a terminal of at least  ");
    EXPECT_EQ(run.row_text(1).substr(0, 25), "80x24; this one is 40x10 ");
    run.resize(80, 25);
    ASSERT_TRUE(run.wait_for_text("PAUSE :  Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Message area 1"));
    ends_with_esc(run);
}

// A converter that ends while the terminal is too small for its window says goodbye in lines
// after the notice, and leaves the terminal as it found it.
TEST(Sizes, AConverterEndingInATooSmallTerminalShowsItsFarewell) {
    scripted::BoardDir board;
    PtyProgram run(VELD_BIN_DIR "/vconvert", in(board, 40, 10));
    ASSERT_TRUE(run.wait_exit(8000));
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_NE(joined_rows(run).find("This tool needs a terminal of at least 80x24; this one is 40x10"),
              std::string::npos);
    EXPECT_NE(run.output().find("\n             Thank you for Using one of KNR-Software programs !\r"),
              std::string::npos);
    EXPECT_NE(run.screen_text().find("KNR-Software programs !"), std::string::npos);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
    EXPECT_TRUE(run.cursor_visible());
}

}  // namespace
