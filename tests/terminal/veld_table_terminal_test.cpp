// veld-table as built, in a real terminal: an area name holding ESC and CSI bytes shows as their
// glyphs and changes neither the colours nor the screen; the headings are bold there. Output lost
// is a failure. The signals that end it are its own to take (so a load they cut short leaves no
// temporary file), and it ends by them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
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

// What it was to show lost on a full disk is not a success: 74, as when the other tools cannot
// write their help.
TEST(VeldTableTerminal, OutputThatCannotBeWrittenEndsWith74) {
    for (const char* command : {"--help", "show"}) {
        SCOPED_TRACE(command);
        scripted::BoardDir board;
        scripted::BoardDir streams;
        board.write("VELDOR2.DAT", std::string(148, '\0'));
        PtyOptions options;
        options.cwd = board.dir.string();
        options.args = {command};
        options.stdout_path = "/dev/full";
        options.stderr_path = (streams.dir / "err").string();
        PtyProgram run(VELD_BIN_DIR "/veld-table", options);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 74);
        EXPECT_EQ(streams.read("err"), "veld-table: cannot write to standard output: No space left on device\n");
    }
}

// The signals of /proc/PID/status's mask line `field` ("SigCgt", "SigIgn").
std::uint64_t signal_mask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

bool in_mask(std::uint64_t mask, int sig) { return (mask >> (sig - 1)) & 1; }

TEST(VeldTableTerminal, TakesTheSignalsThatEndItAndEndsByThem) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        scripted::BoardDir board;
        PtyOptions options;
        options.cwd = board.dir.string();
        options.args = {"load"};  // reads its document from the terminal
        options.ignored_signals = {SIGQUIT};
        PtyProgram run(VELD_BIN_DIR "/veld-table", options);
        ASSERT_TRUE(run.wait_until([&] { return in_mask(signal_mask(run.pid(), "SigCgt"), SIGTERM); }));
        const std::uint64_t caught = signal_mask(run.pid(), "SigCgt");
        for (int ending : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(in_mask(caught, ending)) << ending;
        EXPECT_FALSE(in_mask(caught, SIGQUIT));  // ignored at start, so it stays ignored
        EXPECT_TRUE(in_mask(signal_mask(run.pid(), "SigIgn"), SIGQUIT));
        run.signal(sig);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_signal(), sig);
    }
}

}  // namespace
