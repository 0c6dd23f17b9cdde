#pragma once
// The menus' command keys: a letter in either case, a digit, Esc.
#include "platform/dos/device.hpp"

namespace common {

// Whether `key` is the character `command`, a letter in either case. An extended key carries no
// character, so its scan code never counts as a command.
inline bool is_key(platform::Key key, char command) {
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; };
    return !key.extended() && upper(key.ch) == upper(static_cast<unsigned char>(command));
}

inline bool is_esc(platform::Key key) { return is_key(key, static_cast<char>(platform::KEY_ESC)); }

}  // namespace common
