#include "platform/terminal/posix_system.hpp"
#include "ra_convert/help.hpp"
#include "ra_convert/veld_ra.hpp"

int main(int argc, char** argv) {
    if (auto answered = common::answer_arguments(ra_convert::HELP, argc, argv)) return *answered;
    return platform::posix_main([](platform::System& sys) { ra_convert::VeldRa(sys).run(); });
}
