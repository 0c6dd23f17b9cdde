#pragma once
// The signals that end a program when it is told to stop: SIGINT (Ctrl-C), SIGTERM, SIGHUP and
// SIGQUIT. The terminal device takes them for the screen tools, and restores the terminal on the
// way; a tool without a terminal device (veld-table) takes them here: a replace under way leaves
// no temporary file, and the program then ends as the signal ends it, so whoever started it sees
// the signal. A signal ignored when the program starts stays ignored (nohup ignores SIGHUP, a
// shell's background job SIGINT and SIGQUIT), as shells and daemons expect.
#include <csignal>

namespace platform {

// Installs the handlers for a program that runs without the terminal device.
void end_cleanly_on_signals();

// Whether `sig` is one of the signals above and was ignored by whoever started us (`previous` is
// its action at start): one that is to stay ignored.
bool kept_ignored(int sig, const struct sigaction& previous);

// Does what `sig` does by default, from its handler: the default action, the signal unblocked and
// raised again. A signal that ends the program ends it so; a stop signal returns once the program
// is continued, with the default action still in place. Async-signal-safe; errno is kept.
void take_default_action(int sig) noexcept;

// Gives `sig` the action `handler` (a function, SIG_DFL or SIG_IGN) with `flags` and no signals
// blocked meanwhile. Async-signal-safe.
void set_action(int sig, void (*handler)(int), int flags = 0) noexcept;

}  // namespace platform
