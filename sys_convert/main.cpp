#include "platform/posix_system.hpp"
#include "sys_convert/vconvert.hpp"

int main() { return platform::posix_main([](platform::System& sys) { sys_convert::VConvert(sys).run(); }); }
