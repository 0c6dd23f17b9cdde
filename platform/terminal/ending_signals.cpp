#include "platform/terminal/ending_signals.hpp"

#include <cerrno>

#include "platform/dos/dosfile.hpp"

namespace platform {
namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool ending(int sig) {
    for (int s : ENDING_SIGNALS)
        if (s == sig) return true;
    return false;
}

void on_ending_signal(int sig) {
    remove_unfinished_replacement();
    take_default_action(sig);
}

}  // namespace

bool kept_ignored(int sig, const struct sigaction& previous) { return previous.sa_handler == SIG_IGN && ending(sig); }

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

void end_cleanly_on_signals() {
    for (int sig : ENDING_SIGNALS) {
        struct sigaction previous{};
        ::sigaction(sig, nullptr, &previous);
        if (kept_ignored(sig, previous)) continue;
        set_action(sig, on_ending_signal);
    }
}

void set_action(int sig, void (*handler)(int), int flags) noexcept {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

}  // namespace platform
