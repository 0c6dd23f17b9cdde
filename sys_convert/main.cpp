#include "platform/terminal/posix_system.hpp"
#include "sys_convert/help.hpp"
#include "sys_convert/vconvert.hpp"

int main(int argc, char** argv) {
    if (auto answered = common::answer_arguments(sys_convert::HELP, argc, argv)) return *answered;
    return platform::posix_main(sys_convert::HELP.name,
                                [](platform::System& sys) { sys_convert::VConvert(sys).run(); });
}
