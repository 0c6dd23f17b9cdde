#pragma once
// Ctrl-C, Ctrl-Break and the console window closing, on Windows: the console's control handler,
// which runs on a thread of its own. For the screen tools Ctrl-C and Ctrl-Break are the break the
// console takes at its next output or key read, and they cut a file operation that waits short,
// as SIGINT does on POSIX; closing the window ends the program at once with 255, as a hang-up
// does. For a tool without the console device (veld-table) they end the program as Windows ends
// it. Either way the clean-ups registered in platform/dos/cleanups run first (the console handed
// back, no temporary file of a replace left). Installed through install_signal_handlers
// (ending_signals_windows.cpp), as the POSIX handlers are.
namespace platform::console_breaks {

enum class Breaks { AreInput, EndTheProgram };

// Installs the control handler (a second call only changes `breaks`), and takes it away again.
void install(Breaks breaks);
void uninstall();

bool pending();
void raise();  // a break typed as a key where the handler did not take it
void clear();
// Set whenever a break arrives, for waits on input and pauses.
void* wake_event();

}  // namespace platform::console_breaks
