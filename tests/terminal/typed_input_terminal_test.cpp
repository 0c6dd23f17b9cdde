// What is typed, as the real binaries read it: typed lines on a terminal that cannot place the
// cursor, keys split over a slow link, and text in multibyte locales.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using pty_test::field;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using pty_test::repeated;
using pty_test::word_at;

using Board = scripted::BoardDir;

std::string program(const char* name) { return std::string(VELD_BIN_DIR "/") + name; }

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

// A link that delays and splits what goes through it: the terminal's answer to the start-up
// question comes back 250 ms late and in two pieces 150 ms apart, so the round trip the tools
// measure is some 400 ms.
PtyOptions slow_link(const Board& board) {
    PtyOptions options;
    options.cwd = board.dir.string();
    options.answer_delay_ms = 250;
    options.answer_gap_ms = 150;
    return options;
}

void pause(PtyProgram& run, int ms) {
    run.wait_until([] { return false; }, ms);
}

// `key` in two pieces `gap_ms` apart, cut after `cut` bytes.
void send_split(PtyProgram& run, std::string_view key, std::size_t cut, int gap_ms) {
    run.send(key.substr(0, cut));
    pause(run, gap_ms);
    run.send(key.substr(cut));
}

// Milliseconds from a lone Esc to the editor's end: the wait for the rest of a sequence.
long esc_to_exit_ms(PtyProgram& run) {
    const auto sent = std::chrono::steady_clock::now();
    run.send(pty_test::KEY_ESC);
    EXPECT_TRUE(run.wait_exit());
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count());
}

void start_area_page(PtyProgram& run) {
    ASSERT_TRUE(run.wait_for_text("Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Message area 1"));
}

// Extended keys do nothing on the area page, however their bytes are spread: none ends the editor
// as an Esc or leaves stray text. A lone Esc still ends it, after the wait the link asked for.
TEST(SlowLink, KeysSplitOverTheLinkStayKeys) {
    const std::string_view keys[] = {pty_test::KEY_UP, pty_test::KEY_DOWN, pty_test::KEY_LEFT, pty_test::KEY_RIGHT,
                                     "\x1b[H",         "\x1b[1~",          pty_test::KEY_PGDN, "\x1b[3~",
                                     "\x1bOP",         "\x1b[15~",         "\x1b[24~"};
    for (int gap : {150, 300}) {
        SCOPED_TRACE(gap);
        Board board;
        PtyProgram run(program("veld-msg"), slow_link(board));
        start_area_page(run);
        // Cut after the Esc, or before the final byte.
        for (std::size_t i = 0; i < std::size(keys); ++i) send_split(run, keys[i], i % 2 ? 1 : keys[i].size() - 1, gap);
        run.settle(400);
        ASSERT_FALSE(run.exited());
        EXPECT_EQ(run.row_text(11).substr(0, 43), "                             Message area 1");
        for (const char* stray : {"[", "~", "OP"}) EXPECT_EQ(run.row_text(22).find(stray), std::string::npos);
        run.send("N");
        ASSERT_TRUE(run.wait_for_text("Message area 2"));
        run.settle();
        const long waited = esc_to_exit_ms(run);
        EXPECT_EQ(run.exit_code(), 0);
        RecordProperty("lone_esc_ms_gap_" + std::to_string(gap), std::to_string(waited));
        EXPECT_GT(waited, gap);
        EXPECT_LT(waited, 1500);
    }
}

// Typed text around a split key, and a bracketed paste whose markers are split: the text alone.
TEST(SlowLink, SplitKeysInsideAnAnswerAddNoText) {
    Board board;
    PtyProgram run(program("veld-msg"), slow_link(board));
    start_area_page(run);
    // Edits the page's area: the name as `type_name` types it, limits 1 2 3; then the next page.
    int area = 1;
    auto edit = [&](const std::function<void()>& type_name) {
        run.send("e");
        ASSERT_TRUE(run.wait_for_text("                  Message area name              : "));
        type_name();
        run.send("\r1\r2\r3\r");
        ASSERT_TRUE(run.wait_for_text("Maximum number of messages     : 3"));
        run.send("N");
        ASSERT_TRUE(run.wait_for_text("Message area " + std::to_string(++area)));
    };
    edit([&] {
        run.send("ab");
        send_split(run, pty_test::KEY_UP, 1, 300);
        run.send("c");
    });
    edit([&] {
        send_split(run, "\x1b[200~", 1, 150);
        run.send("pasted");
        send_split(run, "\x1b[201~", 3, 300);
    });
    run.settle();
    esc_to_exit_ms(run);
    EXPECT_EQ(run.exit_code(), 0);
    const std::string table = board.read("VELDOR2.DAT");
    ASSERT_EQ(table.size(), 2u * 148u);
    EXPECT_EQ(table.substr(0, 4), std::string("\x03"
                                              "ABC"));
    EXPECT_EQ(table.substr(148, 7), std::string("\x06"
                                                "PASTED"));
}

// The answer to the start-up question split over the link is the answer, not Esc and keys ("1"
// would open the System Information screen).
TEST(SlowLink, AStartUpAnswerInPiecesIsNoKeys) {
    Board board;
    PtyOptions options = slow_link(board);
    options.answer_gap_ms = 300;
    PtyProgram run(program("veld-sys"), options);
    ASSERT_TRUE(run.wait_for_text("Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Choose Now :"));
    run.settle(400);
    EXPECT_EQ(run.screen_text().find("Sysop Name"), std::string::npos);
    EXPECT_EQ(run.screen_text().find(";1R"), std::string::npos);
    ASSERT_FALSE(run.exited());
    esc_to_exit_ms(run);
    EXPECT_EQ(run.exit_code(), 0);
}

// ESCDELAY, when set, is the wait, however slow the link.
TEST(SlowLink, EscdelayWins) {
    Board board;
    PtyOptions options = slow_link(board);
    options.answer_delay_ms = 500;
    options.env = {"ESCDELAY=25"};
    PtyProgram run(program("veld-msg"), options);
    start_area_page(run);
    run.settle();
    EXPECT_LT(esc_to_exit_ms(run), 450);
    EXPECT_EQ(run.exit_code(), 0);
}

// Locales built for these tests: two whose multibyte charsets put ASCII bytes inside characters,
// and an 8-bit one.
class BuiltLocales : public testing::Test {
protected:
    static void SetUpTestSuite() {
        built_ = std::make_unique<Board>();
        for (const char* name : {"zh_CN.GB18030", "zh_HK.BIG5-HKSCS", "de_DE.ISO-8859-1"}) {
            const std::string locale(name);
            const std::string source = locale.substr(0, locale.find('.'));
            const std::string charmap = locale.substr(locale.find('.') + 1);
            const std::string command = "localedef -i " + source + " -f " + charmap + " " +
                                        (built_->dir / locale).string() + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) missing_ = "localedef could not build " + locale;
        }
    }
    static void TearDownTestSuite() { built_.reset(); }

    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << missing_;
    }

    // A tool in `locale` on an 8-bit terminal that sends what is typed in that locale's charset.
    static PtyOptions in_locale(const Board& board, const std::string& locale) {
        PtyOptions options;
        options.cwd = board.dir.string();
        options.utf8 = false;
        options.env = {"LOCPATH=" + built_->dir.string(), "LANG=" + locale};
        return options;
    }

    static std::unique_ptr<Board> built_;
    static std::string missing_;
};
std::unique_ptr<Board> BuiltLocales::built_;
std::string BuiltLocales::missing_;

struct LocaleText {
    const char* locale;
    std::string dai;   // 代, which CP437 lacks
    std::string cafe;  // Café
    std::string path;  // C:\BBS\么
};
const LocaleText LOCALE_TEXTS[] = {
    {"zh_CN.GB18030", "\xB4\xFA", "Caf\xA8\xA6", "C:\\BBS\\\xC3\xB4"},
    {"zh_HK.BIG5-HKSCS", "\xA5\x4E", "Caf\x88\x6D", "C:\\BBS\\\xA4\x5C"},
};

// Typed text is read a whole character at a time and stored as CP437: 代 is no key on the area
// page (in Big5-HKSCS its second byte is N), Café is CP437's Café, and 么 adds nothing to a path.
TEST_F(BuiltLocales, TypedTextIsStoredAsCp437) {
    for (const LocaleText& text : LOCALE_TEXTS) {
        SCOPED_TRACE(text.locale);
        Board board;
        PtyProgram msg(program("veld-msg"), in_locale(board, text.locale));
        start_area_page(msg);
        msg.send(text.dai);
        msg.send("e");
        ASSERT_TRUE(msg.wait_for_text("                  Message area name              : "));
        msg.send(text.cafe + "\r1\r2\r3\r");
        ASSERT_TRUE(msg.wait_for_text("Maximum number of messages     : 3"));
        msg.settle();
        EXPECT_NE(msg.screen_text().find("Message area 1"), std::string::npos);
        msg.send(pty_test::KEY_ESC);
        ASSERT_TRUE(msg.wait_exit());
        EXPECT_EQ(msg.exit_code(), 0);
        const std::string table = board.read("VELDOR2.DAT");
        ASSERT_EQ(table.size(), 148u);
        EXPECT_EQ(table.substr(0, 5), std::string("\x04"
                                                  "CAF\x82"));

        PtyProgram sys(program("veld-sys"), in_locale(board, text.locale));
        ASSERT_TRUE(sys.wait_for_text("Press any KEY to Continue"));
        sys.send(" ");
        ASSERT_TRUE(sys.wait_for_text("Choose Now :"));
        ASSERT_NO_FATAL_FAILURE(pty_test::edit_path_and_log(sys, text.path, "1"));
        sys.send(pty_test::KEY_ESC);
        ASSERT_TRUE(sys.wait_for_text("Choose Now :"));
        sys.settle();
        sys.send(pty_test::KEY_ESC);
        ASSERT_TRUE(sys.wait_exit());
        EXPECT_EQ(sys.exit_code(), 0);
        EXPECT_EQ(field(board.read("VELDINFO.DAT"), 179), "C:\\BBS\\");
    }
}

// Redirected, OUT's screens are in the charset the terminal would get: CP437 as the DOS program
// wrote it (CR LF included) under cp437, the locale's own charset in an 8-bit locale, else UTF-8.
TEST_F(BuiltLocales, RedirectedScreensFollowTheCharset) {
    struct Case {
        std::vector<std::string> env;
        std::string name_row_end;  // the area's name, CAF and CP437's é, and the line end
        std::string box_top;       // the banner's top line
    };
    const std::string top = std::string(17, ' ');
    const Case cases[] = {
        {{"VELDOR_CHARSET=cp437"}, "CAF\x82\r\n", top + "\xC9" + std::string(39, '\xCD') + "\xBB\r\n"},
        {{"LANG=C.UTF-8"}, "CAF\xC3\xA9\n", top + "\u2554" + repeated("\u2550", 39) + "\u2557\n"},
        {{"LANG=C"}, "CAF\xC3\xA9\n", top + "\u2554" + repeated("\u2550", 39) + "\u2557\n"},
        {{"LANG=de_DE.ISO-8859-1"}, "CAF\xE9\n", top + "+" + std::string(39, '-') + "+\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env[0]);
        Board board;
        board.write("VELDOR2.DAT",
                    "\x04"
                    "CAF\x82" +
                        std::string(143, '\0'));
        pty_test::PlainOptions options;
        options.cwd = board.dir.string();
        options.env = c.env;
        options.env.push_back("LOCPATH=" + built_->dir.string());
        options.input = " \x1b";
        const pty_test::PlainRun run = pty_test::run_without_terminal(program("veld-msg"), options);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.stdout_text.find("Message area name              : " + c.name_row_end), std::string::npos);
        EXPECT_NE(run.stdout_text.find(c.box_top), std::string::npos) << run.stdout_text.substr(0, 300);
    }
}

}  // namespace
