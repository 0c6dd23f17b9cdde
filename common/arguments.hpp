#pragma once
// The command line of every tool: --help (or -h) and --version are answered without touching a
// file or the terminal; a tool's own options (--NAME=VALUE or --NAME VALUE) are collected for it;
// any other argument is refused, so that nothing a user typed is silently ignored by a program
// that rewrites files. "--" ends the options, as for any Unix command: a word after it is an
// operand, which no tool takes. Without arguments (or "--" alone) the tool runs.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common {

// An option that takes a value, besides --help and --version.
struct ToolOption {
    std::string_view name;   // "--layout"
    std::string_view value;  // "1.x|2.x", as the usage line shows it
    std::string_view help;   // its lines for --help, each ended by '\n'
};

// What --help says about one tool; the common lines (usage, the terminal, COLORTERM, the exit
// statuses every tool shares, the manual) are added around these.
struct ToolHelp {
    std::string_view name;              // "veld-msg", as installed
    std::string_view purpose;           // what the tool does, a few lines each ended by '\n'
    std::string_view files;             // "  NAME  what" lines: the files it reads and writes
    std::string_view environment = "";  // its own variables, as "  NAME  what" lines
    std::string_view exit_status = "";  // its own exit statuses besides the shared ones
    std::span<const ToolOption> options = {};
    std::string_view usage = "";  // its usage lines after "Usage: "; empty: the name, its options and --help
    bool screen = true;           // a screen tool: the terminal's line, variables and statuses
    std::string_view ended = "Ctrl-C, or the end of input or a hung-up terminal";  // a screen tool's 255
};

// The whole text --help writes.
std::string help_text(const ToolHelp& help);

// The values given to a tool's options, by the option's name; an option not given is absent.
using OptionValues = std::map<std::string, std::string, std::less<>>;

// Exit statuses of the command line, from sysexits.h: wrong usage, and a help text that could not
// be written.
inline constexpr int EXIT_USAGE = 64;
inline constexpr int EXIT_IO_ERROR = 74;

// The exit status when the arguments were answered (or refused) here; none when the tool is to
// run, with the values of its options in `values`. An option given twice, or without its value,
// is a usage error.
std::optional<int> answer_arguments(const ToolHelp& help, int argc, const char* const* argv,
                                    OptionValues* values = nullptr);
// A usage error found by the tool itself (a value it does not take): the line, and EXIT_USAGE.
int refuse_usage(std::string_view tool, std::string_view what);

// The answer to arguments that begin with --help, -h or --version: the help or the version line
// for standard output (status 0), or, when anything follows, the usage error line for standard
// error (EXIT_USAGE); none when the first argument is none of them. For a tool that parses the
// rest of its command line itself (veld-table), and for answer_arguments.
struct Answer {
    int code;
    std::string text;
};
std::optional<Answer> standard_answer(const ToolHelp& help, std::span<const std::string_view> args);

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
// Before an answer (the help text, the version) is written: into a pipe whose reader has gone the
// write then fails, for the answer's EXIT_IO_ERROR, instead of SIGPIPE ending the program first.
// The program is to end after the answer: SIGPIPE stays ignored.
void answering_on_standard_output();

}  // namespace common
