#include "common/text.hpp"

#include "platform/dos/ascii.hpp"

namespace common {

std::string UPS(std::string_view text) {
    return platform::ascii_upper(text.substr(0, 255));
}

}  // namespace common
