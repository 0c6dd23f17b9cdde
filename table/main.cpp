#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/messages_layout.hpp"
#include "platform/terminal/ending_signals.hpp"
#include "table/veld_table.hpp"

int main(int argc, char** argv) {
    // No terminal device here: a load ended by a signal still leaves no temporary file behind.
    platform::install_signal_handlers(platform::SignalPolicy::Command);
    platform::FileSystem files(".");
    table::Io io{files, std::cin, std::cout, std::cerr, ::isatty(1) == 1};
    if (const char* layout = std::getenv(std::string(common::LAYOUT_VARIABLE).c_str())) io.ra_layout_variable = layout;
    const int code = table::run_veld_table(std::vector<std::string>(argv + 1, argv + argc), io);
    errno = 0;  // stays 0 when an earlier write failed, whose reason is gone by now
    if (std::cout.flush()) return code;
    // What was to be shown is lost (a full disk, a closed descriptor): not a success.
    std::cerr << common::cannot_write_line("veld-table", errno);
    return common::EXIT_IO_ERROR;
}
