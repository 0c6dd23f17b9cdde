#pragma once
// Every signal handler of the tools is installed here, by one policy per kind of tool, and this is
// where a program's end by a signal is decided.
//
// The way of a Ctrl-C, from the key to the exit code (a screen tool):
//  1. The terminal device keeps ISIG in its raw mode with Ctrl-C as the only character that raises
//     a signal (platform/terminal/terminal.cpp, enter_raw_mode), so the kernel sends SIGINT to the
//     foreground job however the program is held up. Its handler sets signal_events.interrupted
//     and wakes the device's wait (the wake descriptor below); a system
//     call under way fails with EINTR (SIGINT is installed without SA_RESTART), so a file
//     operation that waits ends too, as a runtime error.
//     Where SIGINT was ignored at start, Ctrl-C stays a byte and the key decoder queues it as the
//     break. The end of input, or a hung-up terminal whose reads fail, is a break as well.
//  2. TerminalDevice::break_pending() and read_key() report any of them (Input::Kind::Break or
//     End) to the console.
//  3. Console::check_break, before every output, key read and pause, calls do_break: the keyboard
//     is emptied (which clears the flag), "^C" and a line end are written and shown, and
//     ProgramExit{BREAK_EXIT_CODE} is thrown. A runtime error under way (the file operation cut
//     short) meets the break when run_program writes its line: the output takes the break first.
//  4. run_program (platform/dos/runtime) returns 255; posix_main hands the terminal back and the
//     tool's main returns it.
// A hang-up (SIGHUP) does not wait for the console: nothing can be shown, and a replace under way
// must leave the old file. It runs the clean-ups and ends at once with the same 255.
//
// Every other signal whose default action ends the process (SIGTERM, SIGQUIT, SIGUSR1, SIGALRM,
// SIGXCPU, a crash...) runs the registered clean-ups (platform/dos/cleanups: the terminal handed
// back, the temporary file of a replace removed) and then ends the program as the signal ends it,
// so whoever started it sees the signal. SIGXFSZ is ignored: a write past the file size limit
// fails with EFBIG and takes the file layer's error path (101). SIGPIPE is ignored by the screen
// tools (a write to a pipe whose reader has gone fails, 101). A signal ignored when the program
// starts stays ignored (nohup leaves SIGHUP so, a shell's background job SIGINT and SIGQUIT).
//
// Job control, with the terminal: SIGTSTP hands the terminal back (the clean-ups due at a stop)
// and stops; SIGCONT and SIGWINCH only tell the device, which decides at every frame and key wait
// whether the terminal is its own (in the foreground) and so enters its mode again and repaints.
#include <csignal>

namespace platform {

enum class SignalPolicy {
    ScreenOnTerminal,       // a screen tool drawing on its terminal: breaks, job control, resizes
    ScreenWithoutTerminal,  // a screen tool without one (a cron job, a pipe, TERM=dumb): breaks
    Command,                // veld-table: no device; every ending signal ends it by that signal,
                            // SIGINT, SIGHUP and SIGPIPE included, as any command
};

// Installs the handlers of `policy`; uninstall puts back the actions found before.
void install_signal_handlers(SignalPolicy policy);
void uninstall_signal_handlers();

// What the handlers tell the terminal device; each is set by a handler and cleared by the device.
struct SignalEvents {
    volatile std::sig_atomic_t interrupted = 0;  // SIGINT: a break
    volatile std::sig_atomic_t resized = 0;      // SIGWINCH
    volatile std::sig_atomic_t continued = 0;    // SIGCONT: after a stop, in the fore- or background
};
extern SignalEvents signal_events;

// Readable after any of the events above (-1 before the screen policies are installed), for the
// device's wait; drain_signal_wake empties it.
int signal_wake_fd();
void drain_signal_wake();

// Whether one of our handlers takes `sig` (it was not left ignored, nor left to its default).
bool signal_handled(int sig);

}  // namespace platform
