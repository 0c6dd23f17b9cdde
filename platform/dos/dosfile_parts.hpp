#pragma once
// What the POSIX and the Windows binding of the file layer share besides dosfile.hpp: the parts of
// a DOS name (separators, drive prefix, upper case) and the test hook's look before an operation.
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dosfile.hpp"

namespace platform {

inline bool is_separator(char c) { return c == '/' || c == '\\'; }

inline bool has_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upper(std::string_view part) {
    std::string result(part);
    for (char& c : result) c = ascii_upper(c);
    return result;
}

inline std::optional<int> injected_fault(FaultInjector* faults, FileOp op) {
    return faults ? faults->check(op) : std::nullopt;
}

}  // namespace platform
