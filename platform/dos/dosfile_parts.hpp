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

inline std::optional<int> injected_fault(FaultInjector* faults, FileOp op) {
    return faults ? faults->check(op) : std::nullopt;
}

}  // namespace platform
