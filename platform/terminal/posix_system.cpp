#include "platform/terminal/posix_system.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/console.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/out.hpp"
#include "platform/dos/runtime.hpp"
#include "platform/dos/write_all.hpp"
#include "platform/terminal/charset.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {
namespace {

// Standard output is the terminal the console draws on (not a file, a pipe or another terminal).
bool stdout_is_the_terminal(const TerminalDevice& device) {
    return device.has_terminal() && ::isatty(1) && ::tcgetsid(1) == ::getsid(0);
}

// Descriptors 0, 1 and 2 are open before anything else is: a closed one gets /dev/null, so no file
// of ours is taken for standard input or output (and read as keys, or written with OUT's text).
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

// Without a terminal to show the screen (a cron job, a pipe, TERM=dumb, a background job), what
// a program notes goes to standard error, a line each; with one, nowhere.
Notes notes_for(const TerminalDevice& device) {
    if (device.has_terminal()) return {};
    return [](std::string_view line) { write_all(STDERR_FILENO, std::string(line) + "\n"); };
}

// Redirected, OUT's text is in the charset the terminal would get.
TextForm redirected_form(const Charset& charset) {
    return TextForm{[&charset](std::string_view cp437) { return charset.plain_text(cp437); },
                    std::string(charset.plain_line_end())};
}

}  // namespace

int posix_main(std::string_view tool, const std::function<void(System&)>& program) {
    open_standard_descriptors();
    const Charset charset = Charset::from_environment();
    TerminalDevice device(charset);
    Console console(device);
    std::unique_ptr<OutStream> out;
    if (stdout_is_the_terminal(device))
        out = std::make_unique<ConsoleOut>(console);
    else
        out = std::make_unique<FdOut>(console, 1, redirected_form(charset));
    FileSystem files(".");
    System sys(console, *out, files, process_env, notes_for(device), std::string(tool));
    return run_program_on(device, sys, program);
}

}  // namespace platform
