#pragma once
// Checks the terminal tests share.
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal/pty_harness.hpp"

namespace pty_test {

// What an xterm is given back at the end: attributes reset, autowrap on, the cursor in its default
// shape and visible. A terminal whose entry lacks some of these gets the others.
inline constexpr const char* XTERM_RESET = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";

// The terminal is handed back as it was found: the shell's line discipline, the cursor visible,
// attributes reset and autowrap on, so text written now wraps in the default colours.
inline void expect_restored(const PtyProgram& run, const char* reset = XTERM_RESET) {
    const termios modes = run.terminal_modes();
    EXPECT_TRUE(is_cooked(modes));
    EXPECT_EQ(modes.c_lflag, run.modes_before().c_lflag);
    EXPECT_EQ(modes.c_iflag, run.modes_before().c_iflag);
    EXPECT_TRUE(run.cursor_visible());
    EXPECT_NE(run.output().rfind(reset), std::string::npos);
}

}  // namespace pty_test
