#pragma once
// Checks the terminal tests share.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/terminal/pty_harness.hpp"

namespace pty_test {

// string[N] at `offset` of a record: the counted characters.
inline std::string field(const std::string& record, std::size_t offset) {
    return record.substr(offset + 1, static_cast<unsigned char>(record[offset]));
}

// The little-endian word at `offset` of a record.
inline std::uint16_t word_at(const std::string& record, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(record[offset]) |
                                      static_cast<unsigned char>(record[offset + 1]) << 8);
}

inline std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The terminal is handed back as it was found: the shell's line discipline, the cursor visible,
// attributes reset and autowrap on, so text written now wraps in the default colours.
inline void expect_restored(const PtyProgram& run) {
    const termios modes = run.terminal_modes();
    EXPECT_TRUE(is_cooked(modes));
    EXPECT_EQ(modes.c_lflag, run.modes_before().c_lflag);
    EXPECT_EQ(modes.c_iflag, run.modes_before().c_iflag);
    EXPECT_TRUE(run.cursor_visible());
    EXPECT_NE(run.output().rfind("\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h"), std::string::npos);
}

}  // namespace pty_test
