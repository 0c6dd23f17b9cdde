#include "platform/terminal/ending_signals.hpp"

#include "platform/terminal/console_break_windows.hpp"

namespace platform {

// On Windows the ending "signals" are the console's Ctrl-C, Ctrl-Break and close events.
void end_cleanly_on_signals() { console_breaks::install(console_breaks::Breaks::EndTheProgram); }

}  // namespace platform
