#pragma once
// How a program ends: normally, through the fatal I/O error stop ("Runtime error NNN at SSSS:OOOO."),
// or through Ctrl-Break.
#include <functional>

#include "platform/dos/errors.hpp"

namespace platform {

class System;
// Runs a program's body: a normal return ends with 0, ProgramExit with its code, a RuntimeError
// with its line written to standard output and its code. The screen is presented at the end. A wait
// for another program's update lock that passes a second is told of meanwhile, in a line at the
// foot of the screen (the screen is given back as it was once the wait is over) and as a note
// (standard error where no terminal shows the screen); Ctrl-C while it lasts ends the program as
// it ends it anywhere, before anything is written.
int run_program(System& sys, const std::function<void()>& body);

// run_program for the production entry points: `device` (the terminal, or the Windows console)
// is handed back however the program ends, an exception that escapes included.
template <typename Device>
int run_program_on(Device& device, System& sys, const std::function<void(System&)>& program) {
    int code = 0;
    try {
        code = run_program(sys, [&] { program(sys); });
    } catch (...) {
        device.restore();
        throw;
    }
    device.restore();
    return code;
}

}  // namespace platform
