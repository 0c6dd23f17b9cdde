#include "platform/dos/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace platform {

int write_all(int fd, std::span<const std::uint8_t> data, bool retry_interrupted) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR && retry_interrupted) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace platform
