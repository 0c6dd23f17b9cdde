#pragma once
// The command line of every tool: --help (or -h) and --version are answered without touching a
// file or the terminal; any other argument is refused, so that nothing a user typed is silently
// ignored by a program that rewrites files. Without arguments the tool runs.
#include <optional>
#include <string_view>

namespace common {

// What --help says about one tool; the common lines (usage, the terminal, COLORTERM, the exit
// statuses every tool shares, the manual) are added around these.
struct ToolHelp {
    std::string_view name;         // "veld-msg", as installed
    std::string_view purpose;      // what the tool does, a few lines each ended by '\n'
    std::string_view files;        // "  NAME  what" lines: the files it reads and writes
    std::string_view environment = "";  // its own variables, as "  NAME  what" lines
    std::string_view exit_status = "";  // its own exit statuses besides the shared ones
};

// Exit statuses of the command line, from sysexits.h: wrong usage, and a help text that could not
// be written.
inline constexpr int EXIT_USAGE = 64;
inline constexpr int EXIT_IO_ERROR = 74;

// The exit status when the arguments were answered here; none when there are no arguments and the
// tool is to run.
std::optional<int> answer_arguments(const ToolHelp& help, int argc, const char* const* argv);

}  // namespace common
