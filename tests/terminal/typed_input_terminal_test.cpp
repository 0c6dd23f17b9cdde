// What is typed, as the real binaries read it: typed lines on a terminal that cannot place the
// cursor, keys split over a slow link, and text in multibyte locales.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;

using Board = scripted::BoardDir;

std::string program(const char* name) { return std::string(VELD_BIN_DIR "/") + name; }

// string[N] at `offset` of a record: the counted characters.
std::string field(const std::string& record, std::size_t offset) {
    return record.substr(offset + 1, static_cast<unsigned char>(record[offset]));
}

std::uint16_t word_at(const std::string& record, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(record[offset]) |
                                      static_cast<unsigned char>(record[offset + 1]) << 8);
}

// Each line typed as on a terminal in its line mode: the line, then Enter.
void type_lines(PtyProgram& run, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) run.send(line + "\r");
}

// Without cursor addressing the editors read typed lines. A command key is its line whole, so the
// Enter after it is no answer; the answers after it each take their own line.
TEST(TypedLines, ACommandLineIsOneKeyAndEachAnswerItsOwnLine) {
    for (const char* term : {"TERM=dumb", "TERM"}) {
        SCOPED_TRACE(term);
        Board board;
        PtyOptions options;
        options.cwd = board.dir.string();
        options.env = {term};

        PtyProgram sys(program("veld-sys"), options);
        ASSERT_TRUE(sys.wait_for_text("Hudson Message Bases"));
        type_lines(sys, {""});
        ASSERT_TRUE(sys.wait_for_text("Choose Now :"));
        type_lines(sys, {"1", "e", "New Sysop", "New Board", "Town", "1:2/3", "555"});
        ASSERT_TRUE(sys.wait_for_text("Phone No           : 555"));
        type_lines(sys, {"\x1b", "\x1b"});
        ASSERT_TRUE(sys.wait_exit());
        EXPECT_EQ(sys.exit_code(), 0);
        const std::string record = board.read("VELDINFO.DAT");
        ASSERT_EQ(record.size(), 239u);
        const std::pair<std::size_t, const char*> fields[] = {
            {0, "New Sysop"}, {36, "New Board"}, {77, "Town"}, {103, "1:2/3"}, {124, "555"}};
        for (const auto& [offset, text] : fields) EXPECT_EQ(field(record, offset), text) << offset;

        // A command typed with more after it is still one key: "next" is N, the page moves once.
        PtyProgram msg(program("veld-msg"), options);
        ASSERT_TRUE(msg.wait_for_text("Hudson Message Bases"));
        type_lines(msg, {"go on"});
        ASSERT_TRUE(msg.wait_for_text("Message area 1"));
        type_lines(msg, {"next", "e", "Typed Area", "30", "14", "500", "\x1b"});
        ASSERT_TRUE(msg.wait_exit());
        EXPECT_EQ(msg.exit_code(), 0);
        const std::string table = board.read("VELDOR2.DAT");
        ASSERT_EQ(table.size(), 2u * 148u);
        EXPECT_EQ(table.substr(0, 148), std::string(148, '\0'));
        const std::string area = table.substr(148);
        EXPECT_EQ(area.substr(0, 11), std::string("\x0ATYPED AREA"));
        EXPECT_EQ(word_at(area, 106), 500u);
        EXPECT_EQ(word_at(area, 108), 14u);
        EXPECT_EQ(word_at(area, 110), 30u);
    }
}

}  // namespace
