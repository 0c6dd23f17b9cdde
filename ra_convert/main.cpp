#include "platform/posix_system.hpp"
#include "ra_convert/veld_ra.hpp"

int main() { return platform::posix_main([](platform::System& sys) { ra_convert::VeldRa(sys).run(); }); }
