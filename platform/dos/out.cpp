#include "platform/dos/out.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos/console.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/write_all.hpp"

namespace platform {

void ConsoleOut::write(std::string_view cp437, platform::CallSite) { console_.write(cp437); }

void FdOut::write(std::string_view cp437, platform::CallSite loc) {
    console_.before_output();
    if (int err = write_all(fd_, form_.encode(cp437))) fail(dos_code_for_errno(err, true), loc);
}

}  // namespace platform
