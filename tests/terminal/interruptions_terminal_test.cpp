// The built programs when their terminal goes away, when they run where no one can answer them
// (under nohup, in the background, with standard descriptors closed, into a pipe whose reader is
// gone, on a terminal that cannot place the cursor): exit codes, the files they leave, the terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "tests/programs/ra_fixture.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using pty_test::PlainOptions;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using scripted::BoardDir;

constexpr std::size_t TABLE = 29600;
const std::string OLD_TABLE = "the old table";
const std::string OLD_RECORD = "the old system record";
const std::string RA_NOT_FOUND = "MESSAGES.RA not found in current directory or RA environment path!";

using pty_test::BOARD_FILES;
using pty_test::files_in;

std::string program(const char* name) { return std::string(VELD_BIN_DIR) + "/" + name; }

// A board with the converters' sources, an old table and an old system record.
void fill(const BoardDir& board) { pty_test::fill_board(board, OLD_TABLE, OLD_RECORD); }

PtyOptions in(const BoardDir& board) {
    PtyOptions options;
    options.cwd = board.dir.string();
    return options;
}

struct ConverterCase {
    const char* program;
    const char* shown_in_a_pause;  // a text on the window while a pause before the file's write runs
};
const ConverterCase CONVERTERS[] = {
    {"veld-ra", "Converting The Message Base Data"},
    {"veld-qbb", "VELD-QBB"},
    {"vconvert", "Initalizing : VELDINFO.DAT"},
};

TEST(Interruptions, HangUpInAConverterPauseEndsItBeforeAnythingIsWritten) {
    for (const ConverterCase& c : CONVERTERS) {
        SCOPED_TRACE(c.program);
        BoardDir board;
        fill(board);
        PtyProgram run(program(c.program), in(board));
        ASSERT_TRUE(run.wait_for_text(c.shown_in_a_pause));
        run.hang_up();
        ASSERT_TRUE(run.wait_exit(800));  // at once, not after the remaining pauses
        EXPECT_EQ(run.exit_code(), 255);
        EXPECT_EQ(board.read("VELDOR2.DAT"), OLD_TABLE);
        EXPECT_EQ(board.read("VELDINFO.DAT"), OLD_RECORD);
        EXPECT_EQ(files_in(board), BOARD_FILES);
    }
}

TEST(Interruptions, ConverterUnderNohupSurvivesTheHangUp) {
    BoardDir board;
    fill(board);
    PtyOptions options = in(board);
    options.ignored_signals = {SIGHUP};
    PtyProgram run(program("veld-ra"), options);
    ASSERT_TRUE(run.wait_for_text("Converting The Message Base Data"));
    run.hang_up();
    ASSERT_TRUE(run.wait_exit(8000));
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(board.read("VELDOR2.DAT").size(), TABLE);
    std::set<std::string> with_backup = BOARD_FILES;
    with_backup.insert("VELDOR2.BAK");
    EXPECT_EQ(files_in(board), with_backup);
    EXPECT_EQ(board.read("VELDOR2.BAK"), OLD_TABLE);
}

TEST(Interruptions, ConverterInTheBackgroundConverts) {
    BoardDir board;
    fill(board);
    PtyOptions options = in(board);
    options.background = true;
    PtyProgram run(program("veld-ra"), options);
    ASSERT_TRUE(run.wait_exit(8000));  // not stopped for output to the terminal
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_LT(run.seconds(), 0.5);  // the window is not seen: no pause
    EXPECT_EQ(board.read("VELDOR2.DAT").size(), TABLE);
    EXPECT_EQ(run.terminal_modes().c_lflag, run.modes_before().c_lflag);
    EXPECT_EQ(run.output().find('\x1b'), std::string::npos);  // the foreground's terminal is left alone
}

// A wait outside the device (an open of a FIFO no one writes, as a file operation on a hung file
// system waits) ends at a Ctrl-C or a hang-up, as a break.
TEST(Interruptions, CtrlCAndHangUpEndAWaitOutsideTheDevice) {
    for (bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "hang-up" : "Ctrl-C");
        BoardDir board;
        const std::string fifo = (board.dir / "fifo").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        PtyOptions options = in(board);
        options.env = {"DEMO_MODE=hang", "DEMO_FIFO=" + fifo};
        PtyProgram run(TERMINAL_DEMO_PATH, options);
        ASSERT_TRUE(run.wait_for_text("Press a key: "));
        run.settle();
        if (hang_up)
            run.hang_up();
        else
            run.send(pty_test::KEY_CTRL_C);
        ASSERT_TRUE(run.wait_exit(2000));
        EXPECT_EQ(run.exit_code(), 255);
        if (!hang_up) {
            EXPECT_EQ(run.row_text(7).substr(0, 15), "Press a key: ^C");
            EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
        }
    }
}

// Ignored when the program starts, SIGINT stays ignored; Ctrl-C typed is still the break.
TEST(Interruptions, SigintIgnoredAtStartStaysIgnored) {
    PtyOptions options;
    options.env = {"DEMO_MODE=sleep"};
    options.ignored_signals = {SIGINT};
    PtyProgram run(TERMINAL_DEMO_PATH, options);
    ASSERT_TRUE(run.wait_for_text("Press a key: "));
    run.signal(SIGINT);
    EXPECT_FALSE(run.wait_exit(300));
    run.send(pty_test::KEY_CTRL_C);
    ASSERT_TRUE(run.wait_exit(2000));
    EXPECT_EQ(run.exit_code(), 255);
    EXPECT_EQ(run.row_text(7).substr(0, 15), "Press a key: ^C");
}

TEST(Interruptions, ClosedStandardDescriptors) {
    struct Case {
        const char* name;
        const char* program;
        std::vector<int> closed;
        bool source_found;
        int exit_code;
    } cases[] = {
        // No keys can come: the editor ends as a break does, at once.
        {"editor, input closed", "veld-msg", {0}, true, 255},
        // The not-found line goes nowhere, and never into a file the converter opened.
        {"converter, all closed, source missing", "veld-ra", {0, 1, 2}, false, 1},
        {"converter, output closed", "veld-ra", {1}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardDir board;
        fill(board);
        if (!c.source_found) std::filesystem::remove(board.dir / "MESSAGES.RA");
        PlainOptions options;
        options.cwd = board.dir.string();
        options.env = {"RA=" + (board.dir / "nowhere").string()};
        options.closed = c.closed;
        pty_test::PlainRun result = pty_test::run_without_terminal(program(c.program), options);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_LT(result.seconds, 8.0);
        for (const std::string& name : files_in(board))
            EXPECT_EQ(board.read(name).find(RA_NOT_FOUND), std::string::npos) << name;
        if (c.exit_code == 0) {
            EXPECT_EQ(board.read("VELDOR2.DAT").size(), TABLE);
        } else {
            EXPECT_EQ(board.read("VELDOR2.DAT"), OLD_TABLE);
        }
    }
}

TEST(Interruptions, OutputToAPipeWhoseReaderIsGoneIsAFailedWrite) {
    struct Case {
        const char* program;
        std::string input;
    } cases[] = {
        {"veld-ra", ""},        // its not-found line
        {"veld-msg", " \x1b"},  // its screens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        BoardDir board;
        PlainOptions options;
        options.cwd = board.dir.string();
        options.env = {"RA=" + (board.dir / "nowhere").string()};
        options.input = c.input;
        options.stdout_reader_gone = true;
        pty_test::PlainRun result = pty_test::run_without_terminal(program(c.program), options);
        EXPECT_EQ(result.exit_signal, 0);
        EXPECT_EQ(result.exit_code, 101);
    }
}

TEST(Interruptions, TerminalThatCannotPlaceTheCursorGetsPlainText) {
    for (const char* term : {"TERM=dumb", "TERM"}) {
        SCOPED_TRACE(term);
        BoardDir board;
        fill(board);
        PtyOptions options = in(board);
        options.env.push_back(term);
        PtyProgram converter(program("veld-ra"), options);
        ASSERT_TRUE(converter.wait_exit(8000));
        EXPECT_EQ(converter.exit_code(), 0);
        EXPECT_EQ(board.read("VELDOR2.DAT").size(), TABLE);
        EXPECT_EQ(converter.output().find('\x1b'), std::string::npos);

        // The editor's screens come as lines of text, its keys as typed lines.
        PtyProgram editor(program("veld-msg"), options);
        ASSERT_TRUE(editor.wait_for_text("Hudson Message Bases"));
        editor.send(" \n");
        ASSERT_TRUE(editor.wait_for_text("Message area 1"));
        editor.send("\x1b\n");
        ASSERT_TRUE(editor.wait_exit());
        EXPECT_EQ(editor.exit_code(), 0);
        EXPECT_EQ(editor.output().find('\x1b'), std::string::npos);
        EXPECT_TRUE(pty_test::is_cooked(editor.terminal_modes()));
    }
}

}  // namespace
