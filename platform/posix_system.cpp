#include "platform/posix_system.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/console.hpp"
#include "platform/dosfile.hpp"
#include "platform/out.hpp"
#include "platform/runtime.hpp"
#include "platform/terminal.hpp"

namespace platform {
namespace {

// Standard output is the terminal the console draws on (not a file, a pipe or another terminal).
bool stdout_is_the_terminal(const TerminalDevice& device) {
    return device.has_terminal() && ::isatty(1) && ::tcgetsid(1) == ::getsid(0);
}

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

int posix_main(const std::function<void(System&)>& program) {
    TerminalDevice device;
    Console console(device);
    std::unique_ptr<OutStream> out;
    if (stdout_is_the_terminal(device))
        out = std::make_unique<ConsoleOut>(console);
    else
        out = std::make_unique<FdOut>(console, 1);
    FileSystem files(".");
    System sys(console, *out, files, process_env);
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
