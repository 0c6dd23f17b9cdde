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

bool kept_in_redirected_text(std::uint8_t b) { return b == '\r' || b == '\n' || b == '\b' || b == '\a' || b == '\t'; }

std::string redirected_text(std::string_view cp437) {
    std::string text;
    text.reserve(cp437.size());
    for (char c : cp437) {
        auto b = static_cast<std::uint8_t>(c);
        if (kept_in_redirected_text(b))
            text.push_back(c);
        else
            append_utf8(text, cp437_glyph(b));
    }
    return text;
}

void FdOut::write(std::string_view cp437, platform::CallSite loc) {
    console_.before_output();
    if (int err = write_all(fd_, form_.encode(cp437))) fail(dos_code_for_errno(err, true), loc);
}

}  // namespace platform
