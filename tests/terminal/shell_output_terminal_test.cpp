// What the shell showed before a program started stays readable: when the program's last line
// scrolls the screen, the shell's lines move up with it instead of being written over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

TEST(ShellOutput, ScrollsUpWithTheProgramsLastLine) {
    const scripted::BoardDir board;
    const std::filesystem::path& dir = board.dir;
    pty_test::PtyOptions options;
    options.cwd = dir.string();
    options.env.push_back("RA=" + (dir / "nowhere").string());
    for (int i = 1; i <= 24; ++i) options.shown_before += "shell line " + std::to_string(i) + "\r\n";
    options.shown_before += "C:\\BBS> ";  // the prompt on the bottom row

    pty_test::PtyProgram run(std::string(VELD_BIN_DIR) + "/veld-ra", options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 1);
    EXPECT_EQ(run.row_text(0).substr(0, 12), "shell line 2");
    EXPECT_EQ(run.row_text(22).substr(0, 13), "shell line 24");
    const std::string line = "C:\\BBS> MESSAGES.RA not found in current directory or RA environment path!";
    EXPECT_EQ(run.row_text(23).substr(0, line.size()), line);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
}

}  // namespace
