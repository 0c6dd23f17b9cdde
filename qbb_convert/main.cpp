#include "platform/posix_system.hpp"
#include "qbb_convert/veld_qbb.hpp"

int main() { return platform::posix_main([](platform::System& sys) { qbb_convert::VeldQbb(sys).run(); }); }
