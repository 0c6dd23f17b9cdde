#include "platform/terminal/ending_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/dos/cleanups.hpp"
#include "platform/dos/errors.hpp"

namespace platform {

SignalEvents signal_events;

namespace {

int wake[2] = {-1, -1};

// The signals whose default action ends the process, but for SIGKILL; SIGRTMIN to SIGRTMAX too.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// A fault in the program itself: its handler runs on a stack of its own, so that a stack overflow
// still hands the terminal back.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};

bool one_of(int sig, const int* first, const int* last) {
    for (; first != last; ++first)
        if (*first == sig) return true;
    return false;
}
bool is_crash(int sig) { return one_of(sig, std::begin(CRASH_SIGNALS), std::end(CRASH_SIGNALS)); }

// Gives `sig` the action `handler` (a function, SIG_DFL or SIG_IGN) with `flags` and no signals
// blocked meanwhile. Async-signal-safe.
void set_action(int sig, void (*handler)(int), int flags = 0) noexcept {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

// Does what `sig` does by default, from its handler: the default action, the signal unblocked and
// raised again. A signal that ends the program ends it so; a stop signal returns once the program
// is continued. Async-signal-safe; errno is kept.
void take_default_action(int sig) noexcept {
    const int saved_errno = errno;
    set_action(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    errno = saved_errno;
}

void wake_up() noexcept {
    if (wake[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wake[1], &b, 1);
    }
}

void on_ending_signal(int sig) {
    run_end_cleanups();
    take_default_action(sig);
}

void on_hangup(int) {
    run_end_cleanups();
    ::_exit(BREAK_EXIT_CODE);
}

// The handlers that only tell the device; errno is kept for the code they interrupt.
template <volatile std::sig_atomic_t SignalEvents::*event>
void on_event(int) {
    const int saved_errno = errno;
    signal_events.*event = 1;
    wake_up();
    errno = saved_errno;
}

void on_stop(int sig) {
    const int saved_errno = errno;
    run_stop_cleanups();
    take_default_action(sig);  // stops here; SIGCONT tells the device to take the terminal again
    set_action(sig, on_stop, SA_RESTART);
    errno = saved_errno;
}

struct Handling {
    void (*handler)(int);
    int flags;
};

// What `policy` does with `sig`; SIG_DFL leaves it alone. Ctrl-C and a hang-up cut a system call
// under way short, so that a wait outside the device (a file operation on a hung network file
// system) ends too; the job control signals let it go on.
Handling handling(SignalPolicy policy, int sig) {
    const bool screen = policy != SignalPolicy::Command;
    if (sig == SIGXFSZ || (sig == SIGPIPE && screen)) return {SIG_IGN, 0};
    if (screen && sig == SIGINT) return {on_event<&SignalEvents::interrupted>, 0};
    if (screen && sig == SIGHUP) return {on_hangup, 0};
    if (policy == SignalPolicy::ScreenOnTerminal) {
        if (sig == SIGTSTP) return {on_stop, SA_RESTART};
        if (sig == SIGCONT) return {on_event<&SignalEvents::continued>, SA_RESTART};
        if (sig == SIGWINCH) return {on_event<&SignalEvents::resized>, SA_RESTART};
    }
    if (one_of(sig, std::begin(ENDING_SIGNALS), std::end(ENDING_SIGNALS)) || (sig >= SIGRTMIN && sig <= SIGRTMAX))
        return {on_ending_signal, is_crash(sig) ? SA_ONSTACK : 0};
    return {SIG_DFL, 0};
}

// Ignored by whoever started us, a signal stays ignored; SIGCONT and SIGWINCH, which ask for no
// end, are the device's whatever they were.
bool kept_ignored(int sig, const struct sigaction& previous) {
    return previous.sa_handler == SIG_IGN && sig != SIGCONT && sig != SIGWINCH;
}

void use_own_stack_for_crashes() {
    alignas(16) static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    ::sigaltstack(&alternate, nullptr);
}

void open_wake_pipe() {
    if (wake[0] < 0 && ::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
}

void close_wake_pipe() {
    for (int& fd : wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

struct sigaction previous_actions[NSIG];
bool replaced[NSIG];

}  // namespace

void install_signal_handlers(SignalPolicy policy) {
    if (policy != SignalPolicy::Command) open_wake_pipe();
    use_own_stack_for_crashes();
    for (int sig = 1; sig < NSIG; ++sig) {
        const Handling wanted = handling(policy, sig);
        if (wanted.handler == SIG_DFL || ::sigaction(sig, nullptr, &previous_actions[sig]) != 0) continue;
        if (kept_ignored(sig, previous_actions[sig])) continue;
        set_action(sig, wanted.handler, wanted.flags);
        replaced[sig] = true;
    }
}

void uninstall_signal_handlers() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (replaced[sig]) ::sigaction(sig, &previous_actions[sig], nullptr);
        replaced[sig] = false;
    }
    close_wake_pipe();
}

int signal_wake_fd() { return wake[0]; }

void drain_signal_wake() {
    char drain[64];
    while (wake[0] >= 0 && ::read(wake[0], drain, sizeof drain) > 0) {}
}

bool signal_handled(int sig) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL;
}

}  // namespace platform
