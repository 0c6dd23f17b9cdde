#include "platform/posix_system.hpp"
#include "sysedit/veld_sys.hpp"

int main() { return platform::posix_main([](platform::System& sys) { sysedit::VeldSys(sys).run(); }); }
