#include "platform/terminal/posix_system.hpp"
#include "qbb_convert/help.hpp"
#include "qbb_convert/veld_qbb.hpp"

int main(int argc, char** argv) {
    if (auto answered = common::answer_arguments(qbb_convert::HELP, argc, argv)) return *answered;
    return platform::posix_main(qbb_convert::HELP.name, [](platform::System& sys) { qbb_convert::VeldQbb(sys).run(); });
}
