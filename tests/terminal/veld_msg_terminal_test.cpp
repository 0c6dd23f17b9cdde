// VELD-MSG as built, in a real terminal: a session from the pause through N, G and an edit to Esc,
// with the area page's cells and colours, the table it writes, its exit code and the terminal handed back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
using pty_test::TermCell;
using pty_test::word_at;

using Board = scripted::BoardDir;

PtyOptions in_board(const Board& board) {
    PtyOptions options;
    options.cwd = board.dir.string();
    return options;
}

// Past the opening pause to area 1's page, with the terminal quiet again.
bool reach_area_page(PtyProgram& run) {
    if (!run.wait_for_text("PAUSE :  Press any KEY to Continue")) return false;
    run.send(" ");
    if (!run.wait_for_text("Message area 1")) return false;
    run.settle();
    return true;
}

TEST(VeldMsgTerminal, PagesJumpsEditsAndEnds) {
    Board board;
    PtyOptions options;
    options.cwd = board.dir.string();
    options.shown_before = "C:\\BBS> ";
    PtyProgram run(VELD_BIN_DIR "/veld-msg", options);
    ASSERT_TRUE(run.wait_for_text("PAUSE :  Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Message area 1"));
    run.send("N");
    ASSERT_TRUE(run.wait_for_text("Message area 2"));
    run.send(pty_test::KEY_DOWN);  // one key, not "P": the page stays on area 2
    run.settle();
    EXPECT_EQ(run.row_text(11).substr(0, 43), "                             Message area 2");
    run.send("G");
    ASSERT_TRUE(run.wait_for_text("Chose a Message Area from (1 to 200) : "));
    run.send("7\r");
    ASSERT_TRUE(run.wait_for_text("Message area 7"));
    run.settle();
    EXPECT_EQ(run.row_text(13).substr(0, 50), "                Message area name              :  ");
    EXPECT_EQ(run.cell(16, 13), cell_in("M", common::EDITOR_TEXT));
    EXPECT_EQ(run.cell(1, 18), cell_in("\u2500", Attr::of(LightMagenta, Black)));
    EXPECT_EQ(run.cell(78, 18), cell_in("\u2500", Attr::of(LightMagenta, Black)));
    EXPECT_EQ(run.cell(7, 19), cell_in("<", Attr::of(White, Black)));
    EXPECT_EQ(run.cell(6, 22), cell_in("P", Attr::of(White, Black)));
    EXPECT_EQ(run.cell(14, 0).fg, 14);  // the banner in yellow
    EXPECT_EQ(run.cursor_row(), 22);
    EXPECT_EQ(run.cursor_col(), 41);

    run.send("e");
    ASSERT_TRUE(run.wait_for_text("                  Message area name              : "));
    for (const char* answer : {"term area\r", "30\r", "14\r", "500\r"}) run.send(answer);
    ASSERT_TRUE(run.wait_for_text("                Maximum number of messages     : 500"));
    run.settle();
    EXPECT_EQ(run.row_text(13).substr(0, 58), "                Message area name              : TERM AREA");
    EXPECT_EQ(run.row_text(11).substr(0, 43), "                             Message area 7");

    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_NE(run.screen_text().find("V  E  L  D  O  R"), std::string::npos);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
    EXPECT_EQ(run.terminal_modes().c_lflag, run.modes_before().c_lflag);
    EXPECT_TRUE(run.cursor_visible());

    const std::string table = board.read("VELDOR2.DAT");
    ASSERT_EQ(table.size(), 7u * 148u);
    EXPECT_EQ(table.substr(0, 6 * 148), std::string(6 * 148, '\0'));
    const std::string record = table.substr(6 * 148);
    EXPECT_EQ(record.substr(0, 10), std::string("\x09TERM AREA"));
    EXPECT_EQ(word_at(record, 106), 500u);
    EXPECT_EQ(word_at(record, 108), 14u);
    EXPECT_EQ(word_at(record, 110), 30u);
    EXPECT_EQ(record.substr(10, 96) + record.substr(112), std::string(96 + 36, '\0'));
}

// The bytes the terminal gets for the steps operators repeat most: a page change (a few short
// runs of changed cells: the curses program of the same page needs 87 to 97 bytes) and a typed
// digit, which is echoed as the digit alone.
TEST(VeldMsgTerminal, PageChangesAndEchoesAreShort) {
    Board board;
    std::string table;
    for (const char* name : {"\x07Netmail", "\x10Local sysop chat",
                             "\x10"
                             "FidoNet C++ echo"}) {
        std::string record(148, '\0');
        record.replace(0, std::string(name).size(), name);
        record[106] = static_cast<char>(table.size() / 148 * 50 + 200);
        table += record;
    }
    board.write("VELDOR2.DAT", table);
    PtyProgram run(VELD_BIN_DIR "/veld-msg", in_board(board));
    ASSERT_TRUE(reach_area_page(run));
    for (const char* key : {"N", "N", "P"}) {
        const std::size_t before = run.output().size();
        run.send(key);
        run.settle();
        EXPECT_LE(run.output().size() - before, 85u) << key;
    }
    EXPECT_NE(run.row_text(13).find("Local sysop chat"), std::string::npos);
    run.send("G");
    ASSERT_TRUE(run.wait_for_text("Chose a Message Area from (1 to 200) : "));
    run.settle();
    const std::size_t before = run.output().size();
    run.send("3");
    run.settle();
    EXPECT_EQ(run.output().substr(before), "3");
    run.send("\r");
    ASSERT_TRUE(run.wait_for_text("FidoNet C++ echo"));
    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
}

// A Ctrl-C typed behind many keys ends the program at the next key read, before it has worked
// through the keys ahead of it (more than one read of the terminal holds): 600 page changes never
// reach the last area, and the edit typed after them never reaches the table.
TEST(VeldMsgTerminal, CtrlCTypedAheadEndsBeforeTheKeysAheadOfIt) {
    Board board;
    const std::string table(200 * 148, '\0');
    board.write("VELDOR2.DAT", table);
    PtyProgram run(VELD_BIN_DIR "/veld-msg", in_board(board));
    ASSERT_TRUE(reach_area_page(run));
    run.send(std::string(600, 'N').append("Etyped ahead\r30\r14\r500\r").append(pty_test::KEY_CTRL_C));
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 255);
    EXPECT_NE(run.screen_text().find("^C"), std::string::npos);
    EXPECT_EQ(run.screen_text().find("Message area 200"), std::string::npos);
    EXPECT_EQ(board.read("VELDOR2.DAT"), table);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
}

// On the Linux console, whose entry lists eight colours and which shows bold bright, the page has
// the colours it has on a terminal of sixteen: the yellow banner and the bright white prompts.
TEST(VeldMsgTerminal, TheLinuxConsoleShowsTheBrightColours) {
    Board board;
    Board reference_board;
    PtyOptions options = in_board(board);
    options.env = {"TERM=linux"};
    PtyProgram run(VELD_BIN_DIR "/veld-msg", options);
    run.show_bold_bright();
    PtyProgram reference(VELD_BIN_DIR "/veld-msg", in_board(reference_board));
    ASSERT_TRUE(reach_area_page(run));
    ASSERT_TRUE(reach_area_page(reference));
    int bright = 0;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            const TermCell cell = run.cell(col, row);
            ASSERT_TRUE(pty_test::looks_alike(cell, reference.cell(col, row))) << col << "," << row << " " << cell;
            bright += cell.text != " " && cell.fg >= 8;
        }
    EXPECT_GT(bright, 0);
}

}  // namespace
