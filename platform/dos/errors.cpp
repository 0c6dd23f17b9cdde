#include "platform/dos/errors.hpp"

#include <cstdio>
#include <string_view>

namespace platform {

ErrorPlace ErrorPlace::of(platform::CallSite loc) {
    // The module is named by a 16-bit FNV-1a hash of the source file's base name, so a report
    // points at the same module whatever directory the build ran in.
    std::string_view file = loc.file;
    if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    for (char c : file) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return ErrorPlace{static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF)), static_cast<std::uint16_t>(loc.line)};
}

std::string RuntimeError::message() const {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code % 1000, place.segment, place.offset);
    return line;
}

void fail(int code, platform::CallSite loc) { throw RuntimeError{code, ErrorPlace::of(loc)}; }

void fail(int code, std::string detail, platform::CallSite loc) {
    throw RuntimeError{code, ErrorPlace::of(loc), std::move(detail)};
}

}  // namespace platform
