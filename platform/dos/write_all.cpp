#include "platform/dos/write_all.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

int write_all(int fd, std::span<const std::uint8_t> data, bool retry_interrupted) {
    while (!data.empty()) {
#ifdef _WIN32  // the C runtime's write takes an unsigned int
        const auto n = ::write(fd, data.data(), static_cast<unsigned>(std::min<std::size_t>(data.size(), 1u << 30)));
#else
        ssize_t n = ::write(fd, data.data(), data.size());
#endif
        if (n < 0 && errno == EINTR && retry_interrupted) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace platform
