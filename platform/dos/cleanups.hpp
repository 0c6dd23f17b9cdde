#pragma once
// What must be undone however the program ends: the registry of async-signal-safe clean-ups. The
// parts that hold such a state (the terminal in our mode, the temporary file of a replace under
// way) register a function here; the signal handlers (platform/terminal/ending_signals) run them
// before the program ends by a signal, or stops. Nothing else calls them: on a normal end and on
// the error path each part undoes its own state.
namespace platform {

using Cleanup = void (*)() noexcept;

// When a clean-up is due: only when the program ends, or also while it is stopped (the terminal
// is handed back; a temporary file stays, since the replace goes on once the program continues).
enum class CleanupDue { AtEnd, AtEndAndStop };

// Adds `cleanup`; registering the same function again changes nothing. Not from a signal handler.
void register_cleanup(Cleanup cleanup, CleanupDue due);

// Run every clean-up due, the one registered last first. Async-signal-safe.
void run_end_cleanups() noexcept;
void run_stop_cleanups() noexcept;

}  // namespace platform
