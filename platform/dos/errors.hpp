#pragma once
// The error vocabulary of the machine: the DOS runtime error codes, the place of a failing call,
// the runtime error itself, and the two ways a program ends early (Ctrl-Break and a program's own
// exit code). Both abnormal ends travel as exceptions up to run_program (platform/dos/runtime), so
// whole programs can run side by side inside one test process.
#include <cstdint>
#include <string>

namespace platform {

// The place of a call, taken where the caller leaves the argument out: an operation that can fail
// takes `CallSite loc = {}` last, so its error reports the line that called it, and a helper
// passes its own `loc` on. Our own rather than std::source_location, which libstdc++ builds on a
// builtin that older clang (the fuzz build) lacks.
struct CallSite {
    const char* file;
    unsigned line;
    constexpr CallSite(const char* file_name = __builtin_FILE(), unsigned line_number = __builtin_LINE()) noexcept
        : file(file_name), line(line_number) {}
};

// DOS runtime error numbers used by the system.
namespace dos_error {
inline constexpr int FILE_NOT_FOUND = 2;
inline constexpr int PATH_NOT_FOUND = 3;
inline constexpr int TOO_MANY_OPEN_FILES = 4;
inline constexpr int ACCESS_DENIED = 5;
inline constexpr int DISK_READ_ERROR = 100;
inline constexpr int DISK_WRITE_ERROR = 101;
inline constexpr int FILE_NOT_OPEN = 103;
inline constexpr int FILE_NOT_OPEN_FOR_OUTPUT = 105;
inline constexpr int INVALID_NUMERIC_FORMAT = 106;
inline constexpr int DISK_WRITE_PROTECTED = 150;
inline constexpr int DRIVE_NOT_READY = 152;
inline constexpr int HARDWARE_FAILURE = 162;
inline constexpr int HEAP_OVERFLOW = 203;
}  // namespace dos_error

// The place reported in the error line: a fixed code of the failing call site.
struct ErrorPlace {
    std::uint16_t segment = 0;  // the module (source file)
    std::uint16_t offset = 0;   // the line in it
    static ErrorPlace of(platform::CallSite loc);
};

struct RuntimeError {
    int code = 0;
    ErrorPlace place{};
    // A line for the user before the error line, where the code alone does not say what was refused
    // ("./VELDOR2.DAT is a symbolic link of mallory in a shared directory: not followed").
    std::string detail{};
    // The failure came after a file was renamed into place (the sync of its directory): the file
    // holds its new contents, which the detail says.
    bool in_place = false;
    // "Runtime error 101 at 1A2B:0042."
    std::string message() const;
};

[[noreturn]] void fail(int code, platform::CallSite loc = {});
[[noreturn]] void fail(int code, std::string detail, platform::CallSite loc = {});

// The exit code after Ctrl-Break (or a hang-up, which ends the program as a break does).
inline constexpr int BREAK_EXIT_CODE = 255;

// Ends the program at once with this exit code (Ctrl-Break: 255; the converters' own messages: 1).
struct ProgramExit {
    int code = 0;
};

}  // namespace platform
