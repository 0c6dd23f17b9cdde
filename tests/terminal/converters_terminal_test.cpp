// VELD-RA and VELD-QBB as built, in a real terminal: the window at the last pause, the pauses
// waited out, the farewell, the table they write, the exit codes and the terminal handed back; and
// a not-found run each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/converter_window.hpp"
#include "tests/programs/ra_fixture.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

using pty_test::cell_in;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using pty_test::TermCell;
using scripted::BoardDir;

constexpr std::size_t TABLE = 29600;

// UTF-8 text of `len` cells from (col, row), 0-based.
std::string text_at(const PtyProgram& run, int col, int row, std::size_t len) {
    std::string text;
    for (int c = col; c < col + static_cast<int>(len); ++c) text += run.cell(c, row).text;
    return text;
}

PtyOptions in(const BoardDir& board) {
    PtyOptions options;
    options.cwd = board.dir.string();
    options.shown_before = "C:\\BBS> ";
    return options;
}

// The converters' window, in the harness's 0-based cells; `title_col` is where the title block's
// left delimiter stands.
void expect_window_cells(const PtyProgram& run, const std::string& title, int title_col, int strip_col) {
    const common::ConverterWindow& w = common::CONVERTER_WINDOW;
    const platform::Attr frame = w.frame_colours.shown();
    EXPECT_EQ(run.cell(w.frame.left - 1, w.frame.top - 1), cell_in("\u2554", frame));
    EXPECT_EQ(run.cell(w.frame.right - 1, w.frame.bottom - 1), cell_in("\u255D", frame));
    EXPECT_EQ(run.cell(w.frame.left - 1, 10), cell_in("\u2551", frame));
    EXPECT_EQ(run.cell(title_col, w.frame.top - 1), cell_in("\u2561", frame));
    for (std::size_t i = 0; i < title.size(); ++i)
        EXPECT_EQ(run.cell(title_col + 3 + static_cast<int>(i), w.frame.top - 1),
                  cell_in(std::string(1, title[i]), frame))
            << i;
    EXPECT_EQ(run.cell(strip_col + 1, w.frame.bottom - 1), cell_in("V", w.strip.shown()));
    EXPECT_PRED2(pty_test::looks_alike, run.cell(10, 15), cell_in(" ", w.interior.shown()));
    // The shadow, on the row below the window and the columns right of it.
    const TermCell shade = cell_in(" ", common::SHADOW.shown());
    EXPECT_EQ(run.cell(40, w.frame.bottom).bg, shade.bg);
    EXPECT_EQ(run.cell(40, w.frame.bottom).fg, shade.fg);
    EXPECT_EQ(run.cell(w.frame.right, 5).fg, shade.fg);
}

void expect_farewell_and_restored(const PtyProgram& run) {
    EXPECT_EQ(run.row_text(0), std::string(80, ' '));
    EXPECT_EQ(text_at(run, 0, 1, 80), std::string(common::maker::FAREWELL_BANNER) + std::string(19, ' '));
    EXPECT_EQ(run.row_text(3).substr(0, 63), "             Thank you for Using one of KNR-Software programs !");
    EXPECT_EQ(run.cell(13, 3), cell_in("T", common::CONVERTER_WINDOW.farewell.shown()));
    EXPECT_EQ(run.cursor_row(), 5);
    EXPECT_EQ(run.cursor_col(), 0);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
    EXPECT_TRUE(run.cursor_visible());
}

// VELD-RA on a MESSAGES.RA of these areas: its window at the last pause, the farewell, exit 0 and
// the table's names and limits.
void expect_ra_converts(const std::string& source, const std::vector<ra_fixture::RaArea>& areas) {
    BoardDir board;
    board.write("MESSAGES.RA", source);
    PtyProgram run(VELD_BIN_DIR "/veld-ra", in(board));
    ASSERT_TRUE(run.wait_for_text("Change over completed !"));
    run.settle();
    expect_window_cells(run, "VELD-RA", 33, 21);
    EXPECT_EQ(text_at(run, 21, 3, 36), " -=- Veldor/RA Config Converter -=- ");
    EXPECT_EQ(run.cell(23, 12), cell_in(" ", common::CONVERTER_WINDOW.text.shown()));
    EXPECT_EQ(run.cell(24, 12), cell_in("\u2584", common::CONVERTER_WINDOW.text.shown()));
    EXPECT_EQ(run.row_text(0).substr(0, 8), "C:\\BBS> ");  // drawn over the screen, not cleared
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_GE(run.seconds(), 4.3);  // every pause waited out for the reader
    expect_farewell_and_restored(run);
    std::string want;
    for (const ra_fixture::RaArea& area : areas) want += ra_fixture::expected_area(area);
    want.resize(TABLE, '\0');
    EXPECT_EQ(board.read("VELDOR2.DAT"), want);
}

TEST(ConvertersTerminal, VeldRaConverts) {
    const ra_fixture::RaArea general{"General", 30, 7, 500}, empty{"", 1, 2, 3};
    expect_ra_converts(ra_fixture::ra_bytes(general) + ra_fixture::ra_bytes(empty), {general, empty});
}

// A RemoteAccess 2.x file of numbered areas, one of them an empty slot.
TEST(ConvertersTerminal, VeldRaConvertsRemoteAccess2) {
    const std::vector<ra_fixture::RaArea> areas = {{"General", 30, 7, 500},
                                                   {"", 1, 2, 3},
                                                   {"Fido Echo", 60, 10, 1000, 2, 2, 1, true},
                                                   {"Limits", 255, 255, 65535}};
    std::string source;
    for (std::size_t k = 0; k < areas.size(); ++k)
        source += ra_fixture::ra2_bytes(areas[k], static_cast<unsigned>(k + 1));
    expect_ra_converts(source, areas);
}

TEST(ConvertersTerminal, VeldQbbConverts) {
    BoardDir board;
    std::string source(400, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7);
    board.write("MSGCFG.DAT", source);
    PtyProgram run(VELD_BIN_DIR "/veld-qbb", in(board));
    ASSERT_TRUE(run.wait_for_text("The Change over has been Completed !", 8000));
    run.settle();
    expect_window_cells(run, "VELD-QBB", 32, 19);
    EXPECT_EQ(run.row_text(0), std::string(80, ' '));  // cleared first
    EXPECT_EQ(run.cell(19, 13), cell_in(" ", common::CONVERTER_WINDOW.text.shown()));
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_GE(run.seconds(), 6.1);  // every pause waited out for the reader
    expect_farewell_and_restored(run);
    source.resize(TABLE, '\0');
    EXPECT_EQ(board.read("VELDOR2.DAT"), source);
}

TEST(ConvertersTerminal, NotFound) {
    struct Case {
        const char* program;
        int row, col;  // where the line starts
        std::string line;
        bool window_stays;
    } cases[] = {
        {"/veld-ra", 0, 8, "MESSAGES.RA not found in current directory or RA environment path!", false},
        {"/veld-qbb", 2, 2, " MSGCFG.DAT not found in current directory or QUICK environment path!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        BoardDir board;
        board.write("VELDOR2.DAT", "the old table");
        PtyOptions options = in(board);
        options.env.push_back("RA=" + (board.dir / "nowhere").string());
        options.env.push_back("QUICKBBS=" + (board.dir / "nowhere").string());
        PtyProgram run(std::string(VELD_BIN_DIR) + c.program, options);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 1);
        EXPECT_EQ(text_at(run, c.col, c.row, c.line.size()), c.line);
        EXPECT_EQ(run.cell(1, 1).text == "\u2554", c.window_stays);
        EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
        EXPECT_TRUE(run.cursor_visible());
        EXPECT_EQ(board.read("VELDOR2.DAT"), "the old table");
    }
}

TEST(ConvertersTerminal, NotFoundLineFollowsRedirection) {
    BoardDir board;
    PtyOptions options = in(board);
    options.stdout_path = (board.dir / "out.txt").string();
    PtyProgram run(VELD_BIN_DIR "/veld-ra", options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 1);
    EXPECT_EQ(board.read("out.txt"), "MESSAGES.RA not found in current directory or RA environment path!\n");
    EXPECT_EQ(run.row_text(0).substr(0, 9), "C:\\BBS>  ");
}

}  // namespace
