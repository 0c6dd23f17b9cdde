#pragma once
// ASCII letters and digits as DOS treats them: case is folded for 'a' to 'z' only, so a CP437 byte
// above 127 is never changed (DOS upper-cased names by its own country table, which we do not
// guess at).
#include <string>
#include <string_view>

namespace platform {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_ascii_letter(char c) { return ascii_upper(c) >= 'A' && ascii_upper(c) <= 'Z'; }

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The value of a hexadecimal digit in either case, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char u = ascii_upper(c);
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

}  // namespace platform
