#pragma once
// The command line of every tool: --help (or -h) and --version are answered without touching a
// file or the terminal; any other argument is refused, so that nothing a user typed is silently
// ignored by a program that rewrites files. "--" ends the options, as for any Unix command: a
// word after it is an operand, which no tool takes. Without arguments (or "--" alone) the tool
// runs.
#include <optional>
#include <string>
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

// The lines every tool answers in (each ended by '\n'), for a tool that parses a command line of
// its own (veld-table); what the user typed shows with its control characters as '?'.
// "veld-msg (VELDOR tools) 3.40" for --version;
std::string version_line(std::string_view tool);
// "veld-msg: unexpected argument 'x'; try 'veld-msg --help'" for an argument the tool does not take;
std::string unexpected_argument_line(std::string_view tool, std::string_view argument);
// "veld-msg: WHAT; try 'veld-msg --help'" for any other usage error;
std::string usage_error_line(std::string_view tool, std::string_view what);
// "veld-msg: cannot write to standard output: REASON" when an answer cannot be written (without
// the reason when `error` is 0, not known).
std::string cannot_write_line(std::string_view tool, int error);

}  // namespace common
