// Keys as slow and odd links deliver them, through the demo program in a real pseudo-terminal:
// sequences split in time, reports the terminal sends on its own, Alt with a control key, the
// application keypad, mouse reports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/terminal/pty_harness.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;

// Bytes the terminal sends, `after_ms` after the previous ones.
struct Chunk {
    std::string bytes;
    int after_ms = 0;
};

struct KeyStreamCase {
    const char* name;
    const char* escdelay;  // ESCDELAY, or "" for none
    std::vector<Chunk> stream;
    std::vector<std::string> keys;  // the keys the program gets, as the demo shows them
};

// The demo's key lines from its first one (row 8) up to the marker key's line or a blank row.
std::vector<std::string> key_lines(const PtyProgram& run, const std::string& marker) {
    std::vector<std::string> lines;
    for (int row = 8; row < run.rows(); ++row) {
        std::string text = run.row_text(row);
        text.erase(text.find_last_not_of(' ') + 1);
        if (text == marker || text.empty()) break;
        lines.push_back(text);
    }
    return lines;
}

TEST(OddLinks, KeyStreamsWithTheirTiming) {
    const std::vector<KeyStreamCase> cases = {
        {"arrow split 30 ms", "", {{"\x1b"}, {"[A", 30}}, {"key 0 72"}},
        {"arrow split 90 ms", "", {{"\x1b"}, {"[A", 90}}, {"key 0 72"}},
        {"ESCDELAY 400, split 200 ms", "400", {{"\x1b"}, {"[B", 200}}, {"key 0 80"}},
        {"late cursor position report", "", {{"a"}, {"\x1b[12;40R", 20}, {"b"}}, {"key 97 0", "key 98 0"}},
        {"Alt+Backspace as DEL and ^H", "", {{"\x1b\x7f"}, {"\x1b\b", 20}}, {"key 0 14", "key 0 14"}},
        {"Alt+Enter, Alt+Tab", "", {{"\x1b\r"}, {"\x1b\t", 20}}, {"key 0 28", "key 0 165"}},
        {"application keypad digits",
         "",
         {{"\x1bOp\x1bOq\x1bOy"}, {"\x1bOn\x1bOk\x1bOm\x1bOj\x1bOo", 20}},
         {"key 48 0", "key 49 0", "key 57 0", "key 46 0", "key 43 0", "key 45 0", "key 42 0", "key 47 0"}},
        {"X10 mouse press and release at column 46", "", {{"\x1b[M N%"}, {"\x1b[M#N%", 20}}, {}},
        {"SGR mouse press and release", "", {{"\x1b[<0;46;5M"}, {"\x1b[<0;46;5m", 20}}, {}},
    };
    for (const KeyStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions options;
        options.env.push_back("DEMO_MODE=keys");
        if (*c.escdelay) options.env.push_back(std::string("ESCDELAY=") + c.escdelay);
        PtyProgram run(TERMINAL_DEMO_PATH, options);
        ASSERT_TRUE(run.wait_for_text("Press a key: "));
        run.settle(50);
        for (const Chunk& chunk : c.stream) {
            std::this_thread::sleep_for(std::chrono::milliseconds(chunk.after_ms));
            run.send(chunk.bytes);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past every Esc timeout
        run.send("z");
        EXPECT_TRUE(run.wait_for_text("key 122 0", 2000));
        EXPECT_EQ(key_lines(run, "key 122 0"), c.keys);
        run.send("\x1b");
        EXPECT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 0);
    }
}

}  // namespace
