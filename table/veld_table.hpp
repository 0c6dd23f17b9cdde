#pragma once
// veld-table: the board's files as text (show), checked (check), and written back from the JSON
// that show --json gives (load). Not interactive: for scripts, cron jobs and version control.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/arguments.hpp"
#include "platform/dos/dosfile.hpp"

namespace table {

// Exit codes.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FOUND = 1;        // check found a fault; load refused its input
inline constexpr int EXIT_CANNOT_READ = 2;  // a file could not be read (or written), or memory ran out
inline constexpr int EXIT_WARNED = 3;       // check found warnings and no fault
inline constexpr int EXIT_GAVE_UP = 4;      // load gave up waiting for another program and wrote nothing
inline constexpr int EXIT_UNTOLD = 65;      // MESSAGES.RA does not tell its layout, and none was named

// How long load waits for another program that is changing a file it writes, unless --wait says.
inline constexpr int DEFAULT_WAIT_SECONDS = 60;
inline constexpr int EXIT_USAGE = common::EXIT_USAGE;

// What veld-table needs of the machine. Not platform::System: it draws no screen, reads no keys
// and takes no break from the console; it reads and writes streams (its documents and its text)
// and the board's files, so a test runs it on string streams beside the same file layer.
struct Io {
    platform::FileSystem& files;  // the board's files, by DOS name from the current directory
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool out_is_terminal = false;
    std::optional<std::string> ra_layout_variable = std::nullopt;  // VELDOR_RA_LAYOUT, when set
    std::optional<std::string> drives_variable = std::nullopt;     // VELDOR_DRIVES, when set
};

// The whole program on its arguments (without the program's name); returns the exit code. A usage
// error is one line on `err`, in the words every tool uses.
int run_veld_table(const std::vector<std::string>& args, Io& io);

}  // namespace table
