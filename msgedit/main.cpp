#include "msgedit/help.hpp"
#include "msgedit/veld_msg.hpp"
#include "platform/terminal/posix_system.hpp"

int main(int argc, char** argv) {
    if (auto answered = common::answer_arguments(msgedit::HELP, argc, argv)) return *answered;
    return platform::posix_main(msgedit::HELP.name, [](platform::System& sys) { msgedit::VeldMsg(sys).run(); });
}
