#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/ending_signals.hpp"
#include "table/veld_table.hpp"

int main(int argc, char** argv) {
    // No terminal device here: a load ended by a signal still leaves no temporary file behind.
    platform::end_cleanly_on_signals();
    platform::FileSystem files(".");
    table::Io io{files, std::cin, std::cout, std::cerr, ::isatty(1) == 1};
    const int code = table::run_veld_table(std::vector<std::string>(argv + 1, argv + argc), io);
    std::cout.flush();
    return code;
}
