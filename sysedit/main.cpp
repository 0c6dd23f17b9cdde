#include "platform/terminal/posix_system.hpp"
#include "sysedit/help.hpp"
#include "sysedit/veld_sys.hpp"

int main(int argc, char** argv) {
    if (auto answered = common::answer_arguments(sysedit::HELP, argc, argv)) return *answered;
    return platform::posix_main(sysedit::HELP.name, [](platform::System& sys) { sysedit::VeldSys(sys).run(); });
}
