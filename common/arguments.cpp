#include "common/arguments.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/write_all.hpp"

namespace common {
namespace {

// The argument as typed, its control characters shown as '?' so that it cannot act on the terminal.
std::string shown(std::string_view argument) {
    std::string text(argument);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Writes an answer to standard output: its exit status, or EXIT_IO_ERROR when it cannot be written.
int answer(const ToolHelp& help, std::string_view text) {
    answering_on_standard_output();
    const int err = platform::write_all(STDOUT_FILENO, text, true);
    if (err == 0) return 0;
    platform::write_all(STDERR_FILENO, cannot_write_line(help.name, err), true);
    return EXIT_IO_ERROR;
}

// The option `argument` names (as --NAME or --NAME=VALUE), if it is one of the tool's.
const ToolOption* option_named(const ToolHelp& help, std::string_view argument) {
    const std::string_view name = argument.substr(0, argument.find('='));
    for (const ToolOption& option : help.options)
        if (option.name == name) return &option;
    return nullptr;
}

// The tool's options from argv[1] on; the usage error's line when there is one.
std::optional<std::string> collect_options(const ToolHelp& help, int argc, const char* const* argv,
                                           OptionValues& values) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const ToolOption* option = option_named(help, argument);
        if (!option) return unexpected_argument_line(help.name, argument);
        const std::string name(option->name);
        const std::size_t equals = argument.find('=');
        if (equals == std::string_view::npos && i + 1 == argc)
            return usage_error_line(help.name, name + " needs a value");
        const std::string_view value = equals == std::string_view::npos ? argv[++i] : argument.substr(equals + 1);
        if (!values.emplace(name, value).second) return usage_error_line(help.name, name + " is given twice");
    }
    return std::nullopt;
}

}  // namespace

std::string help_text(const ToolHelp& help) {
    std::string text("Usage: ");
    if (help.usage.empty()) {
        text.append(help.name);
        for (const ToolOption& option : help.options)
            text.append(" [").append(option.name).append("=").append(option.value).append("]");
        text.append(" [--help | -h | --version]\n");
    } else {
        text.append(help.usage);
    }
    text.append("\n").append(help.purpose);
    if (!help.options.empty()) text.append("Options:\n");
    for (const ToolOption& option : help.options) text.append(option.help);
    if (!help.options.empty()) text.append("\n");
    if (help.screen) text.append("Run it in the board's directory, in a terminal of 80 columns by 24 rows or more.\n");
    text.append("\nFiles, in the current directory (names match without regard to case):\n");
    text.append(help.files);
    if (help.screen || !help.environment.empty()) text.append("\nEnvironment:\n").append(help.environment);
    if (help.screen)
        text.append(
            "  COLORTERM    truecolor or 24bit: the exact VGA colours\n"
            "  ESCDELAY     milliseconds a lone Esc waits for the rest of a key (unset: by\n"
            "               how fast the terminal answers, 100 to 1000)\n"
            "  LC_ALL, LC_CTYPE, LANG\n"
            "               the locale, whose charset (UTF-8 or 8-bit) the screen is sent in\n"
            "  TERM         dumb, or unset: no screen drawn, as without a terminal\n"
            "  VELDOR_CHARSET\n"
            "               cp437, utf-8 or ascii: the charset, whatever the locale\n");
    text.append("\nExit status:\n");
    text.append("  0            done\n");
    text.append(help.exit_status);
    if (help.screen)
        text.append(help.options.empty() ? "  64           an argument other than --help or --version\n"
                                         : "  64           an argument it does not take, or a value it refuses\n")
            .append(
                "  74           this text or the version could not be written\n"
                "  255          ")
            .append(help.ended)
            .append(
                "\n"
                "  2 to 162     a file error, shown as \"Runtime error NNN at SSSS:OOOO.\"\n"
                "               (101: a write failed, a closed standard output pipe included)\n");
    else
        text.append(
            "  64           a usage error: an argument it does not take, one missing, or a\n"
            "               value it refuses\n"
            "  74           standard output could not be written\n");
    text.append("\nMore in the manual: man ").append(help.name).append("\n");
    return text;
}

std::optional<Answer> standard_answer(const ToolHelp& help, std::span<const std::string_view> args) {
    if (args.empty()) return std::nullopt;
    const bool asks_help = args[0] == "--help" || args[0] == "-h";
    if (!asks_help && args[0] != "--version") return std::nullopt;
    // A known word followed by more is refused at the first word that is too many.
    if (args.size() > 1) return Answer{EXIT_USAGE, unexpected_argument_line(help.name, args[1])};
    return Answer{0, asks_help ? help_text(help) : version_line(help.name)};
}

std::optional<int> answer_arguments(const ToolHelp& help, int argc, const char* const* argv, OptionValues* values) {
    // "--" ends the options: the words before it are options, every word after it an operand,
    // which no tool takes.
    const char* const* const end = argv + argc;
    const char* const* const dashes =
        std::find_if(argv + 1, end, [](const char* word) { return word == std::string_view("--"); });
    const std::vector<std::string_view> options(argv + 1, dashes);
    const std::optional<std::string_view> operand =
        dashes != end && dashes + 1 != end ? std::optional<std::string_view>(dashes[1]) : std::nullopt;
    if (options.empty() && !operand) return std::nullopt;
    OptionValues ignored;
    std::optional<std::string> refusal;
    if (const std::optional<Answer> answered = standard_answer(help, options)) {
        if (answered->code == 0 && !operand) return answer(help, answered->text);
        refusal = answered->code == 0 ? unexpected_argument_line(help.name, *operand) : answered->text;
    } else {
        refusal = collect_options(help, static_cast<int>(dashes - argv), argv, values ? *values : ignored);
        if (!refusal && operand) refusal = unexpected_argument_line(help.name, *operand);
    }
    if (!refusal) return std::nullopt;
    platform::write_all(STDERR_FILENO, *refusal);
    return EXIT_USAGE;
}

int refuse_usage(std::string_view tool, std::string_view what) {
    platform::write_all(STDERR_FILENO, usage_error_line(tool, what));
    return EXIT_USAGE;
}

std::string version_line(std::string_view tool) { return std::string(tool) + " (VELDOR tools) " + VELD_VERSION + "\n"; }

std::string unexpected_argument_line(std::string_view tool, std::string_view argument) {
    return usage_error_line(tool, "unexpected argument '" + std::string(argument) + "'");
}

std::string usage_error_line(std::string_view tool, std::string_view what) {
    return std::string(tool) + ": " + shown(what) + "; try '" + std::string(tool) + " --help'\n";
}

std::string cannot_write_line(std::string_view tool, int error) {
    const std::string reason = error ? std::string(": ") + std::strerror(error) : "";
    return std::string(tool) + ": cannot write to standard output" + reason + "\n";
}

void answering_on_standard_output() {
#ifdef SIGPIPE  // Windows has none: a write into a pipe whose reader has gone just fails there
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace common
