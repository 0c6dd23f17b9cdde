#pragma once
// Runs a built program in a pseudo-terminal of a chosen size and reads what it shows through a
// real terminal emulator (libvterm, see emulator.hpp): the cells with their characters and DOS
// colours, the cursor, the exit status and the terminal modes the program left behind.
//
//   pty_test::PtyProgram run(VELD_BIN_DIR "/veld-msg", {.cols = 80, .rows = 24, .cwd = dir});
//   ASSERT_TRUE(run.wait_for_text("Area"));
//   run.send("N");                      // keys as the terminal sends them: "\x1b[A" is Up
//   run.send(pty_test::KEY_ESC);
//   ASSERT_TRUE(run.wait_exit());
//   EXPECT_EQ(run.exit_code(), 0);
//   EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
//
// The emulator answers the program's queries (the cursor position report) as xterm does.
#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/terminal/emulator.hpp"

namespace pty_test {

// Keys as a terminal sends them.
inline constexpr std::string_view KEY_ESC = "\x1b";
inline constexpr std::string_view KEY_ENTER = "\r";
inline constexpr std::string_view KEY_CTRL_C = "\x03";
inline constexpr std::string_view KEY_UP = "\x1b[A";
inline constexpr std::string_view KEY_DOWN = "\x1b[B";
inline constexpr std::string_view KEY_RIGHT = "\x1b[C";
inline constexpr std::string_view KEY_LEFT = "\x1b[D";
inline constexpr std::string_view KEY_PGUP = "\x1b[5~";
inline constexpr std::string_view KEY_PGDN = "\x1b[6~";

struct PtyOptions {
    int cols = 80;
    int rows = 25;
    std::string cwd;                   // the program's current directory; empty: the test's
    std::vector<std::string> args;     // the program's arguments after its name
    std::vector<std::string> env;      // "NAME=value" or a bare "NAME" (unset); PATH, HOME, TERM=xterm-256color
                                       // and LANG=C.UTF-8 unless given here
    std::string shown_before;          // what the terminal shows before the program starts (the shell's
                                       // output and prompt, with "\r\n" line ends); the cursor ends after it
    std::string stdout_path;           // standard output to this file instead of the terminal
    std::string stderr_path;           // standard error likewise
    bool utf8 = true;                  // false: an 8-bit terminal (bytes 0x80-0x9F are control codes)
    std::vector<int> ignored_signals;  // ignored when the program starts, as nohup leaves SIGHUP
    bool background = false;           // started in the terminal's background, as "program &" is
    long file_size_limit = 0;          // bytes, as "ulimit -f" sets it; 0: none
    // A slow link: the terminal's answers to the program's queries come back this late, and in
    // two pieces this far apart when answer_gap_ms is set (the first piece its first two bytes).
    int answer_delay_ms = 0;
    int answer_gap_ms = 0;
};

class PtyProgram final : public Emulator {
public:
    explicit PtyProgram(const std::string& path, PtyOptions options = {});
    ~PtyProgram() override;  // a program still running is killed
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    // Bytes as typed on the terminal's keyboard.
    void send(std::string_view bytes);
    void signal(int sig);
    // The window changes size; the program gets SIGWINCH.
    void resize(int cols, int rows);
    // The terminal goes away (its window closed, the SSH link dropped): the program gets SIGHUP
    // and its terminal reads fail. Nothing more is read of what it writes.
    void hang_up();

    // Reads the program's output until `done` holds; false when it did not within the time.
    bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);
    bool wait_for_text(std::string_view utf8, int timeout_ms = 5000);  // anywhere on the screen
    // Reads output until the program has been quiet for quiet_ms.
    void settle(int quiet_ms = 150);
    // Waits for the program to end and reads all it wrote; false when it did not end in time.
    bool wait_exit(int timeout_ms = 5000);

    bool exited() const { return exited_; }
    int exit_code() const;    // -1 when it was ended by a signal (or has not ended)
    int exit_signal() const;  // the signal that ended it, 0 when none
    double seconds() const;   // from its start to its end, as far as the harness saw it end
    pid_t pid() const { return pid_; }

    // The terminal's modes now: after the end, what the program left behind.
    termios terminal_modes() const;
    const termios& modes_before() const { return modes_before_; }
    // Every byte the program wrote to the terminal.
    const std::string& output() const { return output_; }

private:
    void answer(std::string_view bytes) override;
    void send_due_answers();
    bool pump(int timeout_ms);
    void reap(bool block);

    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal outlives the program and can be inspected
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::chrono::steady_clock::time_point started_{}, ended_{};
    termios modes_before_{};
    std::string output_;
    int answer_delay_ms_ = 0;
    int answer_gap_ms_ = 0;
    struct DueAnswer {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    std::vector<DueAnswer> answers_;  // in the order they are due
};

// ICANON, ECHO and ISIG on: the line discipline a shell expects back.
bool is_cooked(const termios& modes);

// A program run without any terminal (a cron job, a pipe): a session of its own, standard input
// fed from a string, standard output read back.
struct PlainOptions {
    std::string cwd;
    std::vector<std::string> args;    // the program's arguments after its name
    std::vector<std::string> env;     // "NAME=value", on top of PATH and HOME
    std::string input;                // standard input's content
    std::vector<int> closed;          // descriptors closed when it starts (of 0, 1 and 2)
    std::string stderr_path;          // standard error to this file instead of the test's own
    bool stdout_reader_gone = false;  // standard output a pipe whose reader has closed it
    long file_size_limit = 0;         // bytes, as "ulimit -f" sets it; 0: none
    int timeout_ms = 10000;           // a program still running then is killed
};

struct PlainRun {
    int exit_code = -1;  // -1 when ended by a signal
    int exit_signal = 0;
    std::string stdout_text;
    double seconds = 0;
};

PlainRun run_without_terminal(const std::string& path, const PlainOptions& options = {});

}  // namespace pty_test
