#include "msgedit/veld_msg.hpp"
#include "platform/posix_system.hpp"

int main() { return platform::posix_main([](platform::System& sys) { msgedit::VeldMsg(sys).run(); }); }
