#pragma once
// What the POSIX and the Windows binding of the file layer share besides dosfile.hpp: the parts of
// a DOS name (separators, drive prefix) and the test hook's look before an operation.
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/ascii.hpp"
#include "platform/dos/dosfile.hpp"

namespace platform {

inline bool is_separator(char c) { return c == '/' || c == '\\'; }

inline bool has_drive(std::string_view name) { return name.size() >= 2 && name[1] == ':' && is_ascii_letter(name[0]); }

// The next part of a DOS name, taken off the front of `rest` with the separator after it.
inline std::string_view take_part(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return part;
}

inline std::optional<int> injected_fault(FaultInjector* faults, FileOp op) {
    return faults ? faults->check(op) : std::nullopt;
}

}  // namespace platform
