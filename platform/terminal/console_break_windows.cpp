#include "platform/terminal/console_break_windows.hpp"

#include <windows.h>

#include "platform/dos/cleanups.hpp"
#include "platform/dos/errors.hpp"

namespace platform::console_breaks {
namespace {

struct BreakState {
    volatile LONG installed = 0;
    volatile LONG breaks_are_input = 0;
    volatile LONG flag = 0;
    HANDLE wake = nullptr;
    HANDLE main_thread = nullptr;
};
BreakState state;

BOOL WINAPI on_control(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (!state.breaks_are_input) {
            run_end_cleanups();
            return FALSE;  // Windows' own handler ends the program
        }
        raise();
        // A file operation that waits (a network share gone away) fails now, as EINTR does it on
        // POSIX; its error report then takes the break.
        if (state.main_thread) ::CancelSynchronousIo(state.main_thread);
        return TRUE;
    default:  // the window closed, a logoff, a shutdown
        run_end_cleanups();
        ::ExitProcess(BREAK_EXIT_CODE);
    }
}

}  // namespace

void install(Breaks breaks) {
    ::InterlockedExchange(&state.breaks_are_input, breaks == Breaks::AreInput ? 1 : 0);
    if (::InterlockedExchange(&state.installed, 1) == 1) return;
    if (!state.wake) state.wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state.main_thread)
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &state.main_thread, 0,
                          FALSE, DUPLICATE_SAME_ACCESS);
    ::SetConsoleCtrlHandler(on_control, TRUE);
}

void uninstall() {
    if (::InterlockedExchange(&state.installed, 0) == 1) ::SetConsoleCtrlHandler(on_control, FALSE);
}

bool pending() { return state.flag != 0; }

void raise() {
    ::InterlockedExchange(&state.flag, 1);
    if (state.wake) ::SetEvent(state.wake);
}

void clear() {
    ::InterlockedExchange(&state.flag, 0);
    if (state.wake) ::ResetEvent(state.wake);
}

void* wake_event() { return state.wake; }

}  // namespace platform::console_breaks
