// veld-table as built, in a real terminal: an area name holding ESC and CSI bytes shows as their
// glyphs and changes neither the colours nor the screen; the headings are bold there.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;

TEST(VeldTableTerminal, ControlBytesOfANameShowAsGlyphs) {
    scripted::BoardDir board;
    std::string area(148, '\0');
    const std::string name = "\x0E\x1B[31mRed\x9B" "2J\x07\x1B" "c";
    area.replace(0, name.size(), name);
    board.write("VELDOR2.DAT", area);
    PtyOptions options;
    options.cwd = board.dir.string();
    options.cols = 100;
    options.shown_before = "$ veld-table show\r\n";
    options.args = {"show"};
    PtyProgram run(VELD_BIN_DIR "/veld-table", options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.row_text(0).substr(0, 17), "$ veld-table show");
    EXPECT_EQ(run.row_text(1).substr(0, 46), "VELDOR2.DAT: area table, 1 records, 1 in use  ");
    const std::string row = "   1 \u2190[31mRed\u00A22J\u2022\u2190c     ";
    EXPECT_EQ(run.row_text(3).substr(0, row.size()), row);
    for (int col = 0; col < 100; ++col) EXPECT_EQ(run.cell(col, 3).fg, pty_test::DEFAULT_COLOUR) << col;
    EXPECT_EQ(run.bells(), 0);
    EXPECT_NE(run.output().find("\x1b[1mVELDOR2.DAT: area table"), std::string::npos);
}

}  // namespace
