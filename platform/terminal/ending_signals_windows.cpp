#include "platform/terminal/ending_signals.hpp"

#include "platform/terminal/console_break_windows.hpp"

namespace platform {

// On Windows the ending "signals" are the console's Ctrl-C, Ctrl-Break and close events: breaks
// for a screen tool, with or without a console; the end for a command.
void install_signal_handlers(SignalPolicy policy) {
    console_breaks::install(policy == SignalPolicy::Command ? console_breaks::Breaks::EndTheProgram
                                                            : console_breaks::Breaks::AreInput);
}

void uninstall_signal_handlers() { console_breaks::uninstall(); }

}  // namespace platform
