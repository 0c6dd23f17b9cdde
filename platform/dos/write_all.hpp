#pragma once
// The one loop that writes a whole buffer to a descriptor, for the file layer, OUT, the terminal
// and the tools' answers to --help.
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Writes all of `data` to the descriptor at its position: 0, or the errno of the failed write
// (ENOSPC when the descriptor takes no more bytes). An interrupted write fails with EINTR, so that
// Ctrl-C or a hang-up can end a write that waits, unless `retry_interrupted` asks to go on.
int write_all(int fd, std::span<const std::uint8_t> data, bool retry_interrupted = false);
inline int write_all(int fd, std::string_view text, bool retry_interrupted = false) {
    return write_all(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, retry_interrupted);
}

}  // namespace platform
