#include "common/text.hpp"

namespace common {

std::string UPS(std::string_view text) {
    std::string result(text.substr(0, 255));
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

}  // namespace common
