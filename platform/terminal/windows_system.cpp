#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/dos/console.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/out.hpp"
#include "platform/dos/runtime.hpp"
#include "platform/dos/write_all.hpp"
#include "platform/terminal/console_device_windows.hpp"
#include "platform/terminal/posix_system.hpp"

// The production binding of System on Windows: the console, the OUT stream on standard output,
// the file system from the current directory and the process environment.
namespace platform {
namespace {

// Without a console to show the screen (redirected, a scheduled task), what a program notes goes
// to standard error, a line each, as without a terminal on Unix; with one, nowhere.
Notes notes_for(const ConsoleDevice& device) {
    if (device.has_console()) return {};
    return [](std::string_view line) { write_all(2, std::string(line) + "\n"); };
}

// Standard output is the console the device draws on (not a file or a pipe).
bool stdout_is_the_console(const ConsoleDevice& device) {
    DWORD mode = 0;
    return device.has_console() && ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

std::string narrow(const std::wstring& wide) {
    const int size = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

// The environment as UTF-8, as the file layer takes names.
std::optional<std::string> process_env(std::string_view name) {
    const std::wstring wide_name(name.begin(), name.end());
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(n);
    return narrow(value);
}

}  // namespace

int posix_main(std::string_view tool, const std::function<void(System&)>& program) {
    ConsoleDevice device;
    Console console(device);
    std::unique_ptr<OutStream> out;
    if (stdout_is_the_console(device))
        out = std::make_unique<ConsoleOut>(console);
    else
        out = std::make_unique<FdOut>(console, 1);
    FileSystem files(".");
    System sys(console, *out, files, process_env, notes_for(device), std::string(tool));
    return run_program_on(device, sys, program);
}

}  // namespace platform
