#include "common/arguments.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/write_all.hpp"

namespace common {
namespace {

std::string help_text(const ToolHelp& help) {
    std::string text;
    text.append("Usage: ").append(help.name).append(" [--help | -h | --version]\n\n");
    text.append(help.purpose);
    text.append("Run it in the board's directory, in a terminal of 80 columns by 24 rows or more.\n\n");
    text.append("Files, in the current directory (names match without regard to case):\n");
    text.append(help.files);
    text.append("\nEnvironment:\n");
    text.append(help.environment);
    text.append("  COLORTERM    truecolor or 24bit: the exact VGA colours\n"
                "  ESCDELAY     milliseconds a lone Esc waits for the rest of a key (100)\n"
                "  LC_ALL, LC_CTYPE, LANG\n"
                "               the locale, whose charset (UTF-8 or 8-bit) the screen is sent in\n"
                "  TERM         dumb, or unset: no screen drawn, as without a terminal\n"
                "  VELDOR_CHARSET\n"
                "               cp437, utf-8 or ascii: the charset, whatever the locale\n");
    text.append("\nExit status:\n");
    text.append("  0            done\n");
    text.append(help.exit_status);
    text.append("  64           an argument other than --help or --version\n"
                "  74           this text or the version could not be written\n"
                "  255          Ctrl-C, or the end of input or a hung-up terminal\n"
                "  2 to 162     a file error, shown as \"Runtime error NNN at SSSS:OOOO.\"\n"
                "               (101: a write failed, a closed standard output pipe included)\n");
    text.append("\nMore in the manual: man ").append(help.name).append("\n");
    return text;
}

// The argument as typed, its control characters shown as '?' so that it cannot act on the terminal.
std::string shown(std::string_view argument) {
    std::string text(argument);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Writes an answer to standard output: its exit status, or EXIT_IO_ERROR when it cannot be written.
int answer(const ToolHelp& help, std::string_view text) {
    const int err = platform::write_all(STDOUT_FILENO, text, true);
    if (err == 0) return 0;
    platform::write_all(STDERR_FILENO, cannot_write_line(help.name, err), true);
    return EXIT_IO_ERROR;
}

}  // namespace

std::optional<int> answer_arguments(const ToolHelp& help, int argc, const char* const* argv) {
    // "--" ends the options: every word after it is an operand, and no tool takes one.
    const char* const* const end = argv + argc;
    const char* const* const dashes = std::find_if(argv + 1, end, [](const char* word) { return word == std::string_view("--"); });
    std::vector<std::string_view> words(argv + 1, dashes);
    const bool first_is_option = !words.empty();
    if (dashes != end) words.insert(words.end(), dashes + 1, end);
    if (words.empty()) return std::nullopt;

    const std::string_view first = words[0];
    const bool asks_help = first_is_option && (first == "--help" || first == "-h");
    const bool asks_version = first_is_option && first == "--version";
    if (words.size() == 1 && asks_help) return answer(help, help_text(help));
    if (words.size() == 1 && asks_version) return answer(help, version_line(help.name));

    // A known word followed by more is refused at the first word that is too many.
    platform::write_all(STDERR_FILENO, unexpected_argument_line(help.name, asks_help || asks_version ? words[1] : first));
    return EXIT_USAGE;
}

std::string version_line(std::string_view tool) {
    return std::string(tool) + " (VELDOR tools) " + VELD_VERSION + "\n";
}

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

}  // namespace common
