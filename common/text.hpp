#pragma once
#include <string>
#include <string_view>

namespace common {

// Upper case for the letters a to z only; every other byte, the accented letters of code page 437
// included, stays as it is. At most 255 characters, as the strings that carry typed answers.
std::string UPS(std::string_view text);
inline std::string UPPER(std::string_view text) { return UPS(text); }

}  // namespace common
