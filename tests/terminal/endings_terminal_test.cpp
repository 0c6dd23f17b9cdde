// How the built programs end when something other than the user ends them: each signal whose
// default action ends a process, the file size limit (ulimit -f) for each program that writes, and
// job control in a real shell (started with &, stopped by SIGSTOP, brought back with fg). The
// terminal is handed back exactly as it was found, and no temporary file or torn record is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;
using scripted::BoardDir;

constexpr std::size_t TABLE = 29600;
const std::string OLD_TABLE(TABLE, 'T');
const std::string OLD_RECORD(239, 'I');
using pty_test::BOARD_FILES;
using pty_test::files_in;

std::string program(const std::string& name) { return std::string(VELD_BIN_DIR) + "/" + name; }

void fill(const BoardDir& board) { pty_test::fill_board(board, OLD_TABLE, OLD_RECORD); }

// What "stty -a" shows: every flag and control character.
void expect_same_modes(const termios& now, const termios& before) {
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc), 0);
}

// Crash signals dump no core into the board directory.
void no_core_files() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

struct Waiting {
    const char* program;
    const char* shown_while_waiting;  // on the screen while it waits (a key, or a converter's pause)
};
const Waiting WAITING[] = {
    {"veld-msg", "PAUSE :  Press any KEY to Continue"},
    {"veld-sys", "PAUSE :  Press any KEY to Continue"},
    {"veld-ra", "Converting The Message Base Data"},
};

const int ENDING_SIGNALS[] = {SIGTERM,   SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGSEGV, SIGABRT, SIGBUS,  SIGRTMIN};

TEST(Endings, EverySignalThatEndsTheProgramHandsTheTerminalBackAsItWas) {
    no_core_files();
    for (const Waiting& w : WAITING) {
        for (int sig : ENDING_SIGNALS) {
            SCOPED_TRACE(std::string(w.program) + " " + strsignal(sig));
            BoardDir board;
            fill(board);
            PtyOptions options;
            options.cwd = board.dir.string();
            PtyProgram run(program(w.program), options);
            ASSERT_TRUE(run.wait_for_text(w.shown_while_waiting));
            run.settle();
            run.signal(sig);
            ASSERT_TRUE(run.wait_exit());
            EXPECT_EQ(run.exit_signal(), sig);
            expect_same_modes(run.terminal_modes(), run.modes_before());
            pty_test::expect_restored(run);
            EXPECT_EQ(board.read("VELDOR2.DAT"), OLD_TABLE);
            EXPECT_EQ(files_in(board), BOARD_FILES);
        }
    }
}

// The file size limit (as "ulimit -f" or "prlimit --fsize" set it) makes the write fail: the
// runtime error 101, the file as it was (no torn record, no temporary file), the terminal back.
struct Limited {
    const char* program;
    long limit;
    std::vector<std::string> keys;  // each sent once the text before it is shown
    std::vector<std::string> shown;
    const char* file;
    const std::string& old;
};
const std::vector<Limited> LIMITED = {
    {"veld-ra", 20 * 1024, {}, {}, "VELDOR2.DAT", OLD_TABLE},
    {"veld-qbb", 20 * 1024, {}, {}, "VELDOR2.DAT", OLD_TABLE},
    {"vconvert", 100, {}, {}, "VELDINFO.DAT", OLD_RECORD},
    {"veld-msg",
     100,
     {" ", "e", "limit area\r30\r14\r500\r"},
     {"PAUSE :  Press any KEY to Continue", "Message area 1", "Message area name              : "},
     "VELDOR2.DAT",
     OLD_TABLE},
    {"veld-sys",
     100,
     {" ", "1", "e", "Jane Sysop\rHarbour BBS\rKiel\r2:240/1\r0431-1\r"},
     {"PAUSE :  Press any KEY to Continue",
      "Choose Now :", "Sysop Name         :", "                  Sysop Name         : "},
     "VELDINFO.DAT",
     OLD_RECORD},
};

TEST(Endings, AWriteOverTheFileSizeLimitIsARuntimeErrorThatLeavesTheFileAsItWas) {
    for (const Limited& c : LIMITED) {
        SCOPED_TRACE(c.program);
        BoardDir board;
        fill(board);
        PtyOptions options;
        options.cwd = board.dir.string();
        options.file_size_limit = c.limit;
        PtyProgram run(program(c.program), options);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            ASSERT_TRUE(run.wait_for_text(c.shown[i]));
            run.send(c.keys[i]);
        }
        ASSERT_TRUE(run.wait_exit(10000));
        EXPECT_EQ(run.exit_code(), 101);
        EXPECT_NE(run.screen_text().find("Runtime error 101 at "), std::string::npos);
        EXPECT_EQ(board.read(c.file), c.old);
        EXPECT_EQ(files_in(board), BOARD_FILES);
        pty_test::expect_restored(run);
    }
}

TEST(Endings, ALoadOverTheFileSizeLimitLeavesTheFileAsItWas) {
    BoardDir board;
    fill(board);
    BoardDir source;
    source.write("doc.json", R"({"format": "area-table", "version": 1, "record": "BOARDRECORD", "records": 200,
                                 "areas": [{"area": 1, "NAME": "General"}]})");
    pty_test::PlainOptions options;
    options.cwd = board.dir.string();
    // The table of filler bytes is faulty already: a merge into it writes it as it is.
    options.args = {"load", "--merge", "--as-is", (source.dir / "doc.json").string()};
    options.file_size_limit = 20 * 1024;
    const pty_test::PlainRun result = pty_test::run_without_terminal(program("veld-table"), options);
    EXPECT_EQ(result.exit_signal, 0);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(board.read("VELDOR2.DAT"), OLD_TABLE);
    EXPECT_EQ(files_in(board), BOARD_FILES);
}

// A shell with job control in the terminal, as the user has it: commands typed at its prompt, its
// job notices shown at once (set -b).
class Shell {
public:
    explicit Shell(const BoardDir& board) : run_("/bin/bash", options(board)) {}

    // Types `command` and Enter; true once the shell shows its prompt again after it.
    bool type(const std::string& command) {
        const std::size_t from = run_.output().size();
        run_.send(command + "\r");
        return prompt_since(from);
    }
    // Types `command` and Enter and leaves it running.
    void start(const std::string& command) { run_.send(command + "\r"); }
    bool prompt_since(std::size_t from, int timeout_ms = 10000) {
        return run_.wait_until([&] { return run_.output().find(PROMPT, from) != std::string::npos; }, timeout_ms);
    }
    PtyProgram& terminal() { return run_; }

private:
    static constexpr std::string_view PROMPT = "READY> ";
    static PtyOptions options(const BoardDir& board) {
        PtyOptions o;
        o.cwd = board.dir.string();
        o.args = {"--norc", "--noprofile", "-i"};
        o.env = {"PS1=READY> ", "HISTFILE=/dev/null", "INPUTRC=/dev/null"};
        return o;
    }
    PtyProgram run_;
};

// The terminal's modes as the shell runs a command, before the program and after it (stty -a),
// and the program's exit status.
void expect_ended_cleanly(Shell& shell, const BoardDir& board) {
    ASSERT_TRUE(shell.type("echo status $?; stty -a > after"));
    EXPECT_TRUE(shell.terminal().wait_for_text("status 0"));
    EXPECT_FALSE(board.read("before").empty());
    EXPECT_EQ(board.read("after"), board.read("before"));
}

// An editor page that keys act on at once (our mode, not the shell's line discipline).
void expect_keys_act_at_once(PtyProgram& terminal) {
    terminal.send("N");
    ASSERT_TRUE(terminal.wait_for_text("Message area 2"));
    EXPECT_NE(terminal.screen_text().find("Message area name"), std::string::npos);
}

void end_editor(Shell& shell) {
    const std::size_t from = shell.terminal().output().size();
    shell.terminal().send(pty_test::KEY_ESC);
    ASSERT_TRUE(shell.prompt_since(from));
}

constexpr const char* PAUSE = "PAUSE :  Press any KEY to Continue";

TEST(Endings, AnEditorStartedInTheBackgroundStopsUntilItIsBroughtBack) {
    BoardDir board;
    fill(board);
    Shell shell(board);
    ASSERT_TRUE(shell.type("set -b; stty -a > before"));
    shell.start(program("veld-msg") + " &");
    ASSERT_TRUE(shell.terminal().wait_for_text("Stopped"));
    EXPECT_EQ(shell.terminal().screen_text().find(PAUSE), std::string::npos);  // nothing drawn meanwhile
    shell.start("fg");
    ASSERT_TRUE(shell.terminal().wait_for_text(PAUSE));
    shell.terminal().send(" ");
    ASSERT_TRUE(shell.terminal().wait_for_text("Message area 1"));
    expect_keys_act_at_once(shell.terminal());
    end_editor(shell);
    expect_ended_cleanly(shell, board);
}

TEST(Endings, AnEditorStoppedBySigstopComesBackInItsModeAndRepaints) {
    BoardDir board;
    fill(board);
    Shell shell(board);
    ASSERT_TRUE(shell.type("set -b; stty -a > before"));
    shell.start("sh -c 'echo $$ > pid; exec " + program("veld-msg") + "'");
    ASSERT_TRUE(shell.terminal().wait_for_text(PAUSE));
    shell.terminal().send(" ");
    ASSERT_TRUE(shell.terminal().wait_for_text("Message area 1"));
    shell.terminal().settle();
    const std::size_t before_stop = shell.terminal().output().size();
    ::kill(std::stoi(board.read("pid")), SIGSTOP);
    ASSERT_TRUE(shell.prompt_since(before_stop));
    shell.start("clear; fg");  // what was drawn is gone: the page comes back only by a repaint
    ASSERT_TRUE(shell.terminal().wait_until([&] {
        return shell.terminal().screen_text().find("Message area 1") != std::string::npos &&
               shell.terminal().screen_text().find("fg") == std::string::npos;
    }));
    expect_keys_act_at_once(shell.terminal());
    end_editor(shell);
    expect_ended_cleanly(shell, board);
}

// Started in the background, a converter's window is not seen and it does not pause. Brought to
// the foreground while it waits (for the table, whose update lock another program holds here), it
// draws its window and waits out every pause from there on for the reader.
TEST(Endings, AConverterStartedInTheBackgroundDrawsAndPausesOnceBroughtBack) {
    BoardDir board;
    fill(board);
    const int held = ::open((board.dir / "VELDOR2.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = std::numeric_limits<off_t>::max();  // the update lock's byte
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
    Shell shell(board);
    ASSERT_TRUE(shell.type("set -b; stty -a > before"));
    ASSERT_TRUE(shell.type(program("veld-ra") + " &"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shell.terminal().settle();
    EXPECT_EQ(shell.terminal().screen_text().find("Converting"), std::string::npos);  // converting, not drawing
    const std::size_t before_fg = shell.terminal().output().size();
    shell.start("fg");
    shell.terminal().settle();
    EXPECT_EQ(board.read("VELDOR2.DAT"), OLD_TABLE);  // still waiting for the table
    const auto released = std::chrono::steady_clock::now();
    ::close(held);
    ASSERT_TRUE(shell.terminal().wait_for_text("Converting The Message Base Data"));
    ASSERT_TRUE(shell.terminal().wait_for_text("Change over completed !"));
    ASSERT_TRUE(shell.prompt_since(before_fg, 15000));
    // Writing, completed and the last pause: 1500 + 800 + 1000 ms in the foreground.
    EXPECT_GE(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(3300));
    EXPECT_EQ(board.read("VELDOR2.DAT").size(), TABLE);
    EXPECT_NE(board.read("VELDOR2.DAT"), OLD_TABLE);
    expect_ended_cleanly(shell, board);
    EXPECT_EQ(files_in(board), (std::set<std::string>{"MESSAGES.RA", "MSGCFG.DAT", "SYSVELD.DAT", "VELDOR2.DAT",
                                                      "VELDOR2.BAK", "VELDINFO.DAT", "before", "after"}));
    EXPECT_EQ(board.read("VELDOR2.BAK"), OLD_TABLE);
}

TEST(Endings, AConverterThatEndsInTheBackgroundStillSaysWhatHappened) {
    BoardDir board;
    Shell shell(board);
    ASSERT_TRUE(shell.type("set -b"));
    const std::size_t from = shell.terminal().output().size();
    ASSERT_TRUE(shell.type(program("veld-ra") + " &"));
    ASSERT_TRUE(shell.terminal().wait_until(
        [&] { return shell.terminal().output().find("MESSAGES.RA not found", from) != std::string::npos; }, 15000));
    ASSERT_TRUE(shell.type("wait $!; echo status $?"));
    EXPECT_TRUE(shell.terminal().wait_for_text("status 1"));
}

}  // namespace
