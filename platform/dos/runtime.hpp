#pragma once
// How a program ends: normally, through the fatal I/O error stop ("Runtime error NNN at SSSS:OOOO."),
// or through Ctrl-Break.
#include <functional>

#include "platform/dos/errors.hpp"

namespace platform {

class System;
// Runs a program's body: a normal return ends with 0, ProgramExit with its code, a RuntimeError
// with its line written to standard output and its code. The screen is presented at the end.
int run_program(System& sys, const std::function<void()>& body);

}  // namespace platform
