#include "platform/dos/cleanups.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {

// A fixed table that a handler may read while the program adds to it: an entry is complete before
// the count that shows it is raised.
constexpr int MAX_CLEANUPS = 8;
struct Registered {
    Cleanup cleanup;
    CleanupDue due;
};
Registered registered[MAX_CLEANUPS]{};
volatile std::sig_atomic_t registered_count = 0;

void run_due(bool stopping) noexcept {
    for (int i = registered_count - 1; i >= 0; --i)
        if (!stopping || registered[i].due == CleanupDue::AtEndAndStop) registered[i].cleanup();
}

}  // namespace

void register_cleanup(Cleanup cleanup, CleanupDue due) {
    for (int i = 0; i < registered_count; ++i)
        if (registered[i].cleanup == cleanup) return;
    // A fixed number of parts register, each once: more is a fault of the program.
    if (registered_count == MAX_CLEANUPS) std::abort();
    registered[registered_count] = Registered{cleanup, due};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    registered_count = registered_count + 1;
}

void run_end_cleanups() noexcept { run_due(false); }
void run_stop_cleanups() noexcept { run_due(true); }

}  // namespace platform
