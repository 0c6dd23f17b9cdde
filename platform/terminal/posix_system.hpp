#pragma once
// The production binding of System: the controlling terminal, the OUT stream on standard output,
// the real file system from the current directory and the process environment.
#include <functional>
#include <string_view>

#include "platform/dos/system.hpp"

namespace platform {

// Runs a program on this machine and returns its exit code; each program's main() returns it.
// `tool`: the program's name, which begins its plain lines on standard error.
// The terminal is handed back as it was before this returns (or before an exception escapes).
// On Windows windows_system.cpp defines it, on the console.
int posix_main(std::string_view tool, const std::function<void(System&)>& program);

}  // namespace platform
