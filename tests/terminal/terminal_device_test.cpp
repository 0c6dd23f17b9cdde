// The terminal layer in a real pseudo-terminal, through the demo program: what libvterm shows,
// the keys the program receives, and the terminal modes after every kind of exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using pty_test::expect_restored;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using pty_test::TermCell;

PtyOptions demo(std::string mode, int cols = 80, int rows = 25) {
    PtyOptions options;
    options.cols = cols;
    options.rows = rows;
    if (!mode.empty()) options.env.push_back("DEMO_MODE=" + mode);
    return options;
}

TEST(TerminalDemo, CellsAndColoursAreTheModels) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo(""));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.settle();
    EXPECT_EQ(run.row_text(2).substr(0, 28), "  \u2551 Terminal demo      \u2551");
    EXPECT_EQ(run.cell(2, 1), (TermCell{"\u2554", 15, 4}));
    EXPECT_PRED2(pty_test::looks_alike, run.cell(40, 10), (TermCell{" ", 14, 1}));  // the cleared page
    for (int c = 0; c < 16; ++c) EXPECT_EQ(run.cell(c, 5), (TermCell{"X", c, 7 - c % 8})) << c;
    EXPECT_EQ(run.cell(0, 7), (TermCell{"P", pty_test::DEFAULT_COLOUR, pty_test::DEFAULT_COLOUR}));
    EXPECT_EQ(run.cursor_row(), 7);
    EXPECT_EQ(run.cursor_col(), 13);

    run.send("q");
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.row_text(7).substr(0, 22), "Press a key: key 113 0");
    expect_restored(run);
    EXPECT_EQ(run.cursor_row(), 9);  // the prompt comes below the page's coloured rows
}

TEST(TerminalDemo, TrueColourUsesTheVgaPalette) {
    PtyOptions options = demo("");
    options.env.push_back("COLORTERM=truecolor");
    PtyProgram run(TERMINAL_DEMO_PATH, options);
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.settle();
    EXPECT_NE(run.output().find("38;2;255;255;85"), std::string::npos);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(run.cell(c, 5), (TermCell{"X", c, 7 - c % 8})) << c;
}

TEST(TerminalDemo, KeysArriveAsDosCodes) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo("keys"));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.send("\x1b[A");
    run.send("\x1b[1;5C");
    run.send("\x1bOP");
    run.send("\xc3\xa9");  // é, CP437 130
    run.send("\x1bn");     // Alt+N
    ASSERT_TRUE(run.wait_for_text("key 0 49"));
    run.send("\x1b");  // a lone Esc, told by the timeout
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    const std::string text = run.screen_text();
    std::size_t pos = 0;
    for (const char* line : {"key 0 72", "key 0 116", "key 0 59", "key 130 0", "key 0 49", "key 27 0"}) {
        pos = text.find(line, pos);
        EXPECT_NE(pos, std::string::npos) << line << "\n" << text;
    }
}

TEST(TerminalDemo, RuntimeErrorIsReportedAndTheTerminalRestored) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo("error"));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.send(" ");
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 101);
    EXPECT_EQ(run.row_text(7).substr(0, 34), "Press a key: Runtime error 101 at ");
    expect_restored(run);
}

TEST(TerminalDemo, CtrlCBreaksAKeyWaitAndAPause) {
    for (const char* mode : {"", "sleep"}) {
        PtyProgram run(TERMINAL_DEMO_PATH, demo(mode));
        ASSERT_TRUE(run.wait_for_text("Press a key: "));
        run.settle();
        run.send(pty_test::KEY_CTRL_C);
        ASSERT_TRUE(run.wait_exit(2000)) << mode;  // the ten-second pause ends at once
        EXPECT_EQ(run.exit_code(), 255);
        EXPECT_EQ(run.row_text(7).substr(0, 15), "Press a key: ^C");
        expect_restored(run);
    }
}

// Work that writes lines but shows no frame for a long while still ends at an output soon after
// the Ctrl-C, not only at the next key read.
TEST(TerminalDemo, CtrlCStopsLongWorkAtAnOutput) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo("busy"));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.settle();
    run.send(pty_test::KEY_CTRL_C);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 255);
    EXPECT_NE(run.screen_text().find("^C"), std::string::npos);
    EXPECT_EQ(run.screen_text().find("done"), std::string::npos);
    expect_restored(run);
}

TEST(TerminalDemo, SigintIsABreak) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo("sleep"));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.signal(SIGINT);
    ASSERT_TRUE(run.wait_exit(2000));
    EXPECT_EQ(run.exit_code(), 255);
    expect_restored(run);
}

// A hang-up ends the program as a break does, with 255 and at once; the others by the signal.
TEST(TerminalDemo, FatalSignalsRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV}) {
        PtyProgram run(TERMINAL_DEMO_PATH, demo(""));
        ASSERT_TRUE(run.wait_for_text("Press a key: "));
        run.settle();
        EXPECT_FALSE(pty_test::is_cooked(run.terminal_modes()));
        run.signal(sig);
        ASSERT_TRUE(run.wait_exit()) << sig;
        EXPECT_EQ(run.exit_signal(), sig == SIGHUP ? 0 : sig);
        EXPECT_EQ(run.exit_code(), sig == SIGHUP ? 255 : -1);
        expect_restored(run);
        EXPECT_EQ(run.cursor_row(), 8) << sig;  // below the last output, nothing cleared
        EXPECT_EQ(run.row_text(7).substr(0, 13), "Press a key: ");
    }
}

TEST(TerminalDemo, EscapingExceptionRestoresTheTerminal) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo("throw"));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.send(" ");
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_signal(), SIGABRT);
    expect_restored(run);
}

TEST(TerminalDemo, StopAndContinueRestoreAndRepaint) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo(""));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.settle();
    run.signal(SIGTSTP);
    ASSERT_TRUE(run.wait_until([&] { return pty_test::is_cooked(run.terminal_modes()); }));
    run.settle();
    EXPECT_TRUE(run.cursor_visible());
    run.signal(SIGCONT);
    ASSERT_TRUE(run.wait_until([&] { return !pty_test::is_cooked(run.terminal_modes()); }));
    run.settle();
    EXPECT_EQ(run.cell(2, 1), (TermCell{"\u2554", 15, 4}));
    run.send("x");
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
}

TEST(TerminalDemo, ShortTerminalKeepsTheCursorRowVisible) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo("lines", 80, 24));
    ASSERT_TRUE(run.wait_for_text("prompt> "));
    run.settle();
    EXPECT_EQ(run.row_text(23).substr(0, 8), "prompt> ");
    EXPECT_EQ(run.row_text(0).substr(0, 7), "line 2 ");
    EXPECT_EQ(run.cursor_row(), 23);
    EXPECT_EQ(run.cursor_col(), 8);
    run.send("x");
    ASSERT_TRUE(run.wait_exit());
    expect_restored(run);
}

TEST(TerminalDemo, ResizeRepaints) {
    PtyProgram run(TERMINAL_DEMO_PATH, demo("", 80, 25));
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.settle();
    run.resize(100, 30);
    run.settle();
    EXPECT_EQ(run.cell(2, 1), (TermCell{"\u2554", 15, 4}));
    EXPECT_EQ(run.cell(79, 24), (TermCell{" ", 14, 1}));
    EXPECT_EQ(run.cell(85, 24).bg, pty_test::DEFAULT_COLOUR);  // beside the model: not ours
}

TEST(TerminalDemo, EarlierShellOutputStaysAndTheProgramGoesOnFromTheCursor) {
    PtyOptions options = demo("keep");
    options.shown_before = "$ ls\r\nfile1  file2\r\n$ demo";
    PtyProgram run(TERMINAL_DEMO_PATH, options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.row_text(0).substr(0, 4), "$ ls");
    EXPECT_EQ(run.row_text(1).substr(0, 12), "file1  file2");
    EXPECT_EQ(run.row_text(2).substr(0, 16), "$ demokept above");
    EXPECT_EQ(run.cursor_row(), 3);
    expect_restored(run);
}

TEST(TerminalDemo, CursorBelowTheModelOnATallTerminalScrollsTheShellOutputUp) {
    PtyOptions options = demo("keep", 80, 40);
    for (int n = 0; n < 35; ++n) options.shown_before += "old " + std::to_string(n) + "\r\n";
    options.shown_before += "$ demo";
    PtyProgram run(TERMINAL_DEMO_PATH, options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.row_text(24).substr(0, 16), "$ demokept above");
    EXPECT_EQ(run.row_text(23).substr(0, 7), "old 34 ");
    EXPECT_EQ(run.row_text(0).substr(0, 7), "old 11 ");
    EXPECT_EQ(run.lines_scrolled_off(), 11);
    EXPECT_EQ(run.cursor_row(), 25);
}

TEST(TerminalDemo, RedirectedStdoutTakesOutWhileTheScreenStaysOnTheTerminal) {
    const auto path = std::filesystem::temp_directory_path() / ("terminal_demo_out_" + std::to_string(::getpid()));
    PtyOptions options = demo("keep");
    options.stdout_path = path.string();
    options.shown_before = "$ demo > out";
    PtyProgram run(TERMINAL_DEMO_PATH, options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    expect_restored(run);
    EXPECT_EQ(run.row_text(0).substr(0, 16), "$ demo > out    ");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::filesystem::remove(path);
    EXPECT_EQ(text.str(), "kept above");
}

// Without any terminal (a cron job): keys come from standard input, the screen goes nowhere.
pty_test::PlainRun run_without_terminal(const std::string& mode, const std::string& input) {
    pty_test::PlainOptions options;
    options.env.push_back("DEMO_MODE=" + mode);
    options.input = input;
    return pty_test::run_without_terminal(TERMINAL_DEMO_PATH, options);
}

TEST(TerminalDemo, WithoutATerminalKeysComeFromStandardInput) {
    pty_test::PlainRun keys = run_without_terminal("keys", "ab\x1b[A\x1b");
    EXPECT_EQ(keys.exit_code, 0);
    EXPECT_EQ(keys.stdout_text, "");  // the console's screen is dropped

    pty_test::PlainRun ended = run_without_terminal("keys", "ab");  // input ends before Esc
    EXPECT_EQ(ended.exit_code, 255);
    EXPECT_LT(ended.seconds, 2.0);

    pty_test::PlainRun out = run_without_terminal("keep", "");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_text, "kept above");
}

}  // namespace
