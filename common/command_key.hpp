#pragma once
// The menus' command keys: a letter in either case, a digit, Esc.
#include "platform/dos/ascii.hpp"
#include "platform/dos/device.hpp"

namespace common {

// Whether `key` is the character `command`, a letter in either case. An extended key carries no
// character, so its scan code never counts as a command.
inline bool is_key(platform::Key key, char command) {
    return !key.extended() && platform::ascii_upper(static_cast<char>(key.ch)) == platform::ascii_upper(command);
}

inline bool is_esc(platform::Key key) { return is_key(key, static_cast<char>(platform::KEY_ESC)); }

}  // namespace common
