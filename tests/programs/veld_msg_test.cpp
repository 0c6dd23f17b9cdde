// VELD-MSG as a whole program: its opening, area and edit pages row by row, its keys, the bytes it
// writes into VELDOR2.DAT, and what a failing file operation leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/areatable.hpp"
#include "common/boardrecord.hpp"
#include "common/editor_screens.hpp"
#include "common/maker_texts.hpp"
#include "msgedit/veld_msg.hpp"
#include "platform/dos/cp437.hpp"
#include "support/host_files.hpp"
#include "support/scripted.hpp"

namespace {

using common::BOARDRECORD;
using platform::Attr;
using enum platform::Colour;
using platform::FileOp;
using platform::Screen;
using scripted::rows;
using scripted::rtrim;
using scripted::ScriptedDevice;
using scripted::TestSystem;

constexpr const char* TABLE = "VELDOR2.DAT";

int run_msg(TestSystem& t) { return t.run_program<msgedit::VeldMsg>(); }

std::string rep(std::size_t n, std::string_view utf8) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += utf8;
    return s;
}
std::string sp(std::size_t n) { return std::string(n, ' '); }
std::string utf8(std::string_view cp437) { return platform::cp437_to_utf8(cp437); }

// Every cell from column 1 to the end of the row's text has these colours.
void expect_row_colours(const Screen& s, int row, Attr colours) {
    const int len = static_cast<int>(platform::utf8_to_cp437(TestSystem::row(s, row)).bytes.size());
    ASSERT_GT(len, 0) << "row " << row;
    for (int col = 1; col <= len; ++col)
        EXPECT_EQ(TestSystem::attr(s, col, row), colours) << "row " << row << " col " << col;
}

// A full table in which every byte differs from its neighbours, so that a write at the wrong place
// or of the wrong width shows; the names are 20 letters with more letters behind them.
std::string patterned_table() {
    std::string bytes(common::AREA_TABLE_SIZE, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    for (std::size_t area = 0; area < common::MAXMSGAREAS; ++area) {
        const std::size_t at = area * BOARDRECORD::SIZE;
        bytes[at] = 20;
        for (std::size_t i = 1; i <= 40; ++i) bytes[at + i] = static_cast<char>('A' + (area + i) % 26);
    }
    return bytes;
}

BOARDRECORD area_record(std::string_view name, std::uint16_t old_days, std::uint16_t rcvd_days, std::uint16_t keep) {
    BOARDRECORD rec;
    rec.set(BOARDRECORD::NAME, name);
    rec.set(BOARDRECORD::KILLOLD, old_days);
    rec.set(BOARDRECORD::KILLRCVD, rcvd_days);
    rec.set(BOARDRECORD::KEEPCNT, keep);
    rec.set(BOARDRECORD::ORIGINLINE, "An origin");
    rec.set(BOARDRECORD::AKA, 3);
    return rec;
}

std::string bytes_of(const BOARDRECORD& rec) { return std::string(rec.bytes.begin(), rec.bytes.end()); }

BOARDRECORD record_at(const std::string& file, std::size_t index) {
    BOARDRECORD rec;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(index * BOARDRECORD::SIZE), BOARDRECORD::SIZE,
                rec.bytes.begin());
    return rec;
}

const std::string PAGE_TITLE = sp(29) + "Message area ";
const std::string RULE = " " + rep(78, "─");

// The area page, rows 12 to 23, as it must read.
std::vector<std::string> area_page(int area, std::string_view name, int old_days, int rcvd_days, int keep) {
    return {
        PAGE_TITLE + std::to_string(area),
        "",
        rtrim("                Message area name              : " + std::string(name)),
        "                Days to keep old messages      : " + std::to_string(old_days),
        "                Days to keep received messages : " + std::to_string(rcvd_days),
        "                Maximum number of messages     : " + std::to_string(keep),
        "",
        RULE,
        "       <E>dit Current Area,  <N>ext Message Area,  <P>revious Message Area",
        "            <G>oto Another Message Area   or   <Esc> to Save and Exit.",
        "",
        "      Press the Key of your choice NOW :",
    };
}

// The area shown when the n-th key was read, from the page's title row.
std::string area_at_key(const TestSystem& t, std::size_t n) { return TestSystem::row(t.device.frame_at_key(n), 12); }

TEST(VeldMsg, OpeningScreenRowsColoursAndThePausePrompt) {
    TestSystem t;
    t.device.keys(" ").esc();
    EXPECT_EQ(run_msg(t), 0);
    const Screen& s = t.device.frame_at_key(0);
    const std::string box = sp(17) + "│";
    const std::string shade = "│▒▒";
    EXPECT_EQ(rows(s, 1, 20), (std::vector<std::string>{
                                  "",
                                  sp(17) + "╔" + rep(39, "═") + "╗",
                                  sp(17) + "║" + sp(9) + "-= V E L D - M S G =-" + sp(9) + "║▒▒",
                                  sp(17) + "╚" + rep(39, "═") + "╝▒▒",
                                  sp(19) + rep(41, "▒"),
                                  "",
                                  "",
                                  sp(17) + "┌" + rep(39, "─") + "┐",
                                  box + sp(4) + "VELDOR MESSAGE BASE CONVERTER" + sp(6) + "│",
                                  box + sp(4) + rep(30, "─") + sp(5) + shade,
                                  box + sp(10) + "Hudson Message Bases" + sp(9) + shade,
                                  box + sp(4) + "Converter to \"VELDOR\" standards" + sp(4) + shade,
                                  box + sp(39) + shade,
                                  box + std::string(common::maker::OPENING_NOTICE) + shade,
                                  box + std::string(common::maker::OPENING_ADDRESS) + shade,
                                  sp(17) + "└" + rep(39, "─") + "┘▒▒",
                                  sp(19) + rep(41, "▒"),
                                  "",
                                  "",
                                  std::string(common::PAUSESTR),
                              }));
    for (int row : {2, 3, 4, 5}) expect_row_colours(s, row, Attr::of(White, Black));
    for (int row = 8; row <= 17; ++row) expect_row_colours(s, row, Attr::of(Yellow, Black));
    expect_row_colours(s, 20, Attr::of(White, Black));
    EXPECT_EQ(s.cursor_row, 19);
    EXPECT_EQ(s.cursor_col, 55);
}

// Whatever key ends the pause, an extended one included, the prompt is blanked over its 55 columns
// and the cursor stands where it began; the key is used up by the pause.
TEST(VeldMsg, PauseBlanksItsPromptWhicheverKeyEndsIt) {
    for (bool extended : {false, true}) {
        TestSystem t;
        if (extended)
            t.device.ext(80);
        else
            t.device.keys("x");
        EXPECT_EQ(t.run([](platform::System& s) {
            s.console().goto_xy(0, 19);
            common::EditorScreens(s, common::VELD_MSG_IDENTITY).PAUSE();
        }),
                  0);
        EXPECT_TRUE(t.device.script_done());
        const Screen& s = t.device.last_frame();
        for (int col = 1; col <= 55; ++col) EXPECT_EQ(s.at(col - 1, 19).ch, ' ') << col;
        EXPECT_EQ(s.cursor_col, 0);
        EXPECT_EQ(s.cursor_row, 19);
    }
}

TEST(VeldMsg, AreaPageShowsTheFirstAreaUnderTheBanner) {
    TestSystem t;
    t.write_file(TABLE, bytes_of(area_record("LOCAL AREA", 30, 14, 500)));
    t.device.keys(" ").esc();
    EXPECT_EQ(run_msg(t), 0);
    const Screen& s = t.device.frame_at_key(1);
    const std::string frame = sp(14) + "█";
    EXPECT_EQ(rows(s, 1, 11), (std::vector<std::string>{
                                  sp(14) + rep(48, "█"),
                                  frame + sp(46) + "█░░",
                                  frame + sp(16) + "V E L D C O N V" + sp(15) + "█░░",
                                  frame + sp(5) + "-=- Veldor Message Base Converter -=-" + sp(4) + "█░░",
                                  frame + std::string(common::maker::BANNER_NOTICE) + "█░░",
                                  frame + sp(46) + "█░░",
                                  sp(14) + rep(48, "█") + "░░",
                                  sp(16) + rep(48, "░"),
                                  "",
                                  "                            VERSION : 3.40",
                                  "",
                              }));
    EXPECT_EQ(rows(s, 12, 23), area_page(1, "LOCAL AREA", 30, 14, 500));
    for (int row = 1; row <= 8; ++row) expect_row_colours(s, row, Attr::of(Yellow, Black));
    for (int row : {10, 12, 14, 15, 16, 17}) expect_row_colours(s, row, common::EDITOR_TEXT);
    expect_row_colours(s, 19, Attr::of(LightMagenta, Black));
    for (int row : {20, 21, 23}) expect_row_colours(s, row, Attr::of(White, Black));
    EXPECT_EQ(s.cursor_row, 22);
    EXPECT_EQ(s.cursor_col, 41);
    EXPECT_EQ(s.attr, common::EDITOR_TEXT);  // the key is read in light grey
}

// A length byte above 40 counts as 40: the page shows the first 40 characters, wrapped by the screen.
TEST(VeldMsg, NameLengthAbove40ShowsFortyCharacters) {
    TestSystem t;
    std::string record = bytes_of(area_record("", 1, 2, 3));
    record[0] = static_cast<char>(200);
    for (std::size_t i = 1; i <= 40; ++i) record[i] = static_cast<char>('A' + i % 26);
    t.write_file(TABLE, record);
    t.device.keys(" ").esc();
    EXPECT_EQ(run_msg(t), 0);
    const Screen& s = t.device.frame_at_key(1);
    EXPECT_EQ(TestSystem::row_text(s, 13) + TestSystem::row(s, 15),
              "                Message area name              : " + record.substr(1, 40));
    EXPECT_EQ(TestSystem::row(s, 16), "                Days to keep old messages      : 1");
}

// Each script starts on area 1 after the pause and ends with Esc; the page shown at that Esc tells
// where the keys led. Down (scan 80 = "P"), Home (71 = "G"), Alt+E (18) and F1 are one key each.
TEST(VeldMsg, AreaPageKeys) {
    using Script = std::function<void(ScriptedDevice&)>;
    struct Case {
        const char* what;
        Script script;
        int area;
    } cases[] = {
        {"N", [](ScriptedDevice& d) { d.keys("N"); }, 2},
        {"n", [](ScriptedDevice& d) { d.keys("n"); }, 2},
        {"N twice then P", [](ScriptedDevice& d) { d.keys("NnP"); }, 2},
        {"p", [](ScriptedDevice& d) { d.keys("Nnp"); }, 2},
        {"P on area 1", [](ScriptedDevice& d) { d.keys("P"); }, 1},
        {"P on area 2", [](ScriptedDevice& d) { d.keys("NP"); }, 1},
        {"N on area 200", [](ScriptedDevice& d) { d.keys("G").line("200").keys("N"); }, 200},
        {"other keys", [](ScriptedDevice& d) { d.keys("N").keys("x1 \r").key(0x82); }, 2},
        {"extended keys", [](ScriptedDevice& d) { d.keys("N").ext(80).ext(71).ext(18).ext(59).ext(72); }, 2},
        {"g", [](ScriptedDevice& d) { d.keys("g").line("9"); }, 9},
    };
    for (const Case& c : cases) {
        TestSystem t;
        t.device.keys(" ");
        c.script(t.device);
        t.device.esc();
        EXPECT_EQ(run_msg(t), 0) << c.what;
        EXPECT_TRUE(t.device.script_done()) << c.what;
        const Screen& last = t.device.frame_at_key(t.device.keys_read() - 1);
        EXPECT_EQ(rows(last, 12, 23), area_page(c.area, "", 0, 0, 0)) << c.what;
    }
}

// G from area 3: only 1 to 200 moves; what follows the number on the line is passed over.
TEST(VeldMsg, GotoAnswers) {
    struct Case {
        const char* answer;
        int area;
    } cases[] = {{"0", 3},   {"201", 3},   {"-5", 3},         {"200", 200}, {"1", 1},
                 {"abc", 3}, {"99999", 3}, {"7 and more", 7}, {"$A", 10}};
    for (const Case& c : cases) {
        TestSystem t;
        t.device.keys(" NNG").line(c.answer).esc();
        EXPECT_EQ(run_msg(t), 0) << c.answer;
        EXPECT_EQ(area_at_key(t, t.device.keys_read() - 1), PAGE_TITLE + std::to_string(c.area)) << c.answer;
        EXPECT_EQ(t.device.bells(), 0) << c.answer;
    }
}

// The prompt row 23 gives way to the go-to prompt on the row below it.
TEST(VeldMsg, GotoPromptReplacesThePagePrompt) {
    TestSystem t;
    t.device.keys(" G").line("12").esc();
    EXPECT_EQ(run_msg(t), 0);
    const Screen& s = t.device.frame_at_key(4);  // the Enter of "12"
    EXPECT_EQ(rows(s, 21, 25), (std::vector<std::string>{
                                   "            <G>oto Another Message Area   or   <Esc> to Save and Exit.",
                                   "",
                                   "",
                                   "    Chose a Message Area from (1 to 200) : 12",
                                   "",
                               }));
    expect_row_colours(s, 24, common::EDITOR_TEXT);
}

TEST(VeldMsg, EditOfArea5ChangesOnlyItsFourFields) {
    TestSystem t;
    const std::string before = patterned_table();
    t.write_file(TABLE, before);
    t.device.keys(" G").line("5").keys("E").line("my area").line("30").line("14").line("500").esc();
    EXPECT_EQ(run_msg(t), 0);

    std::string expected = before;
    const std::size_t at = 4 * BOARDRECORD::SIZE;
    ASSERT_EQ(at, 592u);
    expected[at] = 7;
    expected.replace(at + 1, 7, "MY AREA");  // the older characters behind the name stay
    expected.replace(at + 106, 6, std::string("\xF4\x01\x0E\x00\x1E\x00", 6));  // KEEPCNT, KILLRCVD, KILLOLD
    EXPECT_EQ(t.read_file(TABLE), expected);

    const std::size_t last_answer = t.device.keys_read() - 2;  // the Enter of "500"
    EXPECT_EQ(rows(t.device.frame_at_key(last_answer), 12, 18),
              (std::vector<std::string>{
                  PAGE_TITLE + "5",
                  "",
                  "",
                  "                  Message area name              : my area",
                  "                  Days to keep old messages      : 30",
                  "                  Days to keep received messages : 14",
                  "                  Maximum number of messages     : 500",
              }));
    EXPECT_EQ(rows(t.device.frame_at_key(t.device.keys_read() - 1), 12, 23), area_page(5, "MY AREA", 30, 14, 500));
}

// Names are cut to 40 characters and upper-cased in a to z only; blanks and accented letters stay.
// The table does not exist yet: it is created, and area 1 is its first record.
TEST(VeldMsg, NamesAsTyped) {
    struct Case {
        const char* what;
        std::string typed;
        std::string stored;
    } cases[] = {
        {"41 characters", "abcdefghijklmnopqrstuvwxyz0123456789ABCDE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD"},
        {"empty", "", ""},
        {"blanks kept", "  local area 1  ", "  LOCAL AREA 1  "},
        {"accents kept",
         "m\x81"
         "de caf\x82",
         "M\x81"
         "DE CAF\x82"},
    };
    for (const Case& c : cases) {
        TestSystem t;
        t.device.keys(" E").line(c.typed).line("1").line("2").line("3").esc();
        EXPECT_EQ(run_msg(t), 0) << c.what;
        BOARDRECORD expected;
        expected.set(BOARDRECORD::NAME, c.stored);
        expected.set(BOARDRECORD::KILLOLD, 1);
        expected.set(BOARDRECORD::KILLRCVD, 2);
        expected.set(BOARDRECORD::KEEPCNT, 3);
        EXPECT_EQ(t.read_file(TABLE), bytes_of(expected)) << c.what;
        EXPECT_EQ(area_at_key(t, t.device.keys_read() - 1), PAGE_TITLE + "1") << c.what;
        // A long name runs on into the next row, as the screen wraps it.
        const Screen& page = t.device.frame_at_key(t.device.keys_read() - 1);
        const std::string expected_row = "                Message area name              : " + utf8(c.stored);
        const std::string shown = expected_row.size() > 80 ? TestSystem::row_text(page, 13) + TestSystem::row(page, 15)
                                                           : TestSystem::row(page, 14);
        EXPECT_EQ(shown, rtrim(expected_row)) << c.what;
    }
}

// Empty lines are passed over; letters and numbers outside 0 to 65535 ring the bell and the prompt
// comes again on the next row.
TEST(VeldMsg, NumberPromptsPassOverEmptyLinesAndRefuseBadAnswers) {
    TestSystem t;
    t.device.keys(" E").line("x").line("").line("abc").line("65536").line("-1").line("65535");
    t.device.line("0").line("$1F4").esc();
    EXPECT_EQ(run_msg(t), 0);
    EXPECT_EQ(t.device.bells(), 3);
    const std::size_t last_answer = t.device.keys_read() - 2;
    const std::string old_prompt = "                  Days to keep old messages      : ";
    EXPECT_EQ(rows(t.device.frame_at_key(last_answer), 16, 22),
              (std::vector<std::string>{
                  "                  Days to keep old messages      :",
                  "abc",
                  old_prompt + "65536",
                  old_prompt + "-1",
                  old_prompt + "65535",
                  "                  Days to keep received messages : 0",
                  "                  Maximum number of messages     : $1F4",
              }));
    EXPECT_EQ(rows(t.device.frame_at_key(t.device.keys_read() - 1), 12, 23), area_page(1, "X", 65535, 0, 500));
}

// Nothing reaches the file before the fourth answer: input that ends at a refused answer leaves it as
// it was.
TEST(VeldMsg, AnEditLeftPartWayWritesNothing) {
    TestSystem t;
    const std::string before = patterned_table();
    t.write_file(TABLE, before);
    t.device.keys(" E").line("new name").line("10").line("abc");
    EXPECT_EQ(run_msg(t), 255);
    EXPECT_EQ(t.read_file(TABLE), before);
}

TEST(VeldMsg, MissingTableIsCreatedEmptyUnderItsUpperCaseName) {
    TestSystem t;
    t.device.keys(" N").esc();
    EXPECT_EQ(run_msg(t), 0);
    EXPECT_EQ(rows(t.device.frame_at_key(1), 12, 23), area_page(1, "", 0, 0, 0));
    EXPECT_EQ(t.read_file(TABLE), "");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(t.board()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{TABLE});
}

// An edit past the end of a short table fills the records between with zero records.
TEST(VeldMsg, EditPastTheEndOfAnEmptyTableFillsTheGapWithZeroRecords) {
    TestSystem t;
    t.write_file("veldor2.dat", "");
    t.device.keys(" G").line("7").keys("E").line("far area").line("5").line("6").line("7").esc();
    EXPECT_EQ(run_msg(t), 0);
#ifndef _WIN32                                                 // a Windows directory holds one spelling of a name
    EXPECT_FALSE(std::filesystem::exists(t.board() / TABLE));  // the lower-case file was found and kept
#endif
    const std::optional<std::string> file = t.read_file("veldor2.dat");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 7 * BOARDRECORD::SIZE);
    EXPECT_EQ(file->substr(0, 6 * BOARDRECORD::SIZE), std::string(6 * BOARDRECORD::SIZE, '\0'));
    BOARDRECORD expected;
    expected.set(BOARDRECORD::NAME, "FAR AREA");
    expected.set(BOARDRECORD::KILLOLD, 5);
    expected.set(BOARDRECORD::KILLRCVD, 6);
    expected.set(BOARDRECORD::KEEPCNT, 7);
    EXPECT_EQ(record_at(*file, 6), expected);
}

// A table that can be neither opened nor created stops at the first read with 103 (file not open),
// and is kept; one whose open alone fails is opened by the creation, never emptied.
TEST(VeldMsg, UnopenableTableStopsAtTheFirstReadWith103) {
    {
        TestSystem t;
        std::filesystem::create_directory(t.board() / TABLE);
        t.device.keys(" ").esc();
        EXPECT_EQ(run_msg(t), 103);
        EXPECT_TRUE(std::filesystem::is_directory(t.board() / TABLE));
        EXPECT_TRUE(std::regex_match(t.row(1), std::regex("Runtime error 103 at [0-9A-F]{4}:[0-9A-F]{4}\\.")));
    }
    {  // an open refused where a creation would succeed and empty the table
        TestSystem t;
        const std::string before = patterned_table();
        t.write_file(TABLE, before);
        t.faults.fail(FileOp::Open, EACCES);
        t.device.keys(" ").esc();
        EXPECT_EQ(run_msg(t), 0);
        EXPECT_EQ(t.read_file(TABLE), before);
    }
    {  // no write bit: read-only for every user, root included
        TestSystem t;
        const std::string before = patterned_table();
        t.write_file(TABLE, before);
        std::filesystem::permissions(t.board() / TABLE, std::filesystem::perms::none);
        t.device.keys(" ").esc();
        EXPECT_EQ(run_msg(t), 103);
        std::filesystem::permissions(t.board() / TABLE, std::filesystem::perms::owner_all);
        EXPECT_EQ(t.read_file(TABLE), before);
    }
    {  // too many open files is said as it is
        TestSystem t;
        t.faults.fail(FileOp::Open, EMFILE);
        t.faults.fail(FileOp::Create, EMFILE);
        t.device.keys(" ").esc();
        EXPECT_EQ(run_msg(t), 4);
    }
}

TEST(VeldMsg, FailedCreationStopsAtTheFirstReadWith103) {
    TestSystem t;
    t.faults.fail(FileOp::Create, EACCES);
    t.device.keys(" ").esc();
    EXPECT_EQ(run_msg(t), 103);
    EXPECT_TRUE(std::regex_match(t.row(1), std::regex("Runtime error 103 at [0-9A-F]{4}:[0-9A-F]{4}\\.")));
    EXPECT_EQ(t.row(2), "");
}

// A failing read, write or close stops at once: its error line stands below what the screen
// showed, with no farewell, and its code is the exit code.
TEST(VeldMsg, FailingFileOperationsStopWithTheirRuntimeError) {
    struct Case {
        const char* what;
        FileOp op;
        int err;
        int skip;
        int code;
        int row;               // where the error line stands
        std::string left_row;  // a row of the screen the failure left
        int left_at;
    } cases[] = {
        {"read of area 2", FileOp::Read, EIO, 1, 162, 23, PAGE_TITLE + "1", 12},
        {"write of the edit", FileOp::Write, ENOSPC, 0, 101, 19, "                  Maximum number of messages     : 3",
         18},
        {"sync of the edit", FileOp::Sync, EIO, 0, 101, 19, "                  Maximum number of messages     : 3", 18},
        {"close", FileOp::Close, EIO, 0, 101, 23, PAGE_TITLE + "2", 12},
    };
    for (const Case& c : cases) {
        TestSystem t;
        t.write_file(TABLE, patterned_table());
        t.faults.fail(c.op, c.err, c.skip);
        t.device.keys(" ");
        if (c.op == FileOp::Write || c.op == FileOp::Sync) t.device.keys("E").line("a").line("1").line("2").line("3");
        t.device.keys("N").esc();
        EXPECT_EQ(run_msg(t), c.code) << c.what;
        const Screen& s = t.device.last_frame();
        const std::string line = TestSystem::row(s, c.row);
        const std::regex error(".*Runtime error " + std::to_string(c.code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.");
        EXPECT_TRUE(std::regex_match(line, error)) << c.what << ": " << line;
        EXPECT_EQ(TestSystem::row(s, c.left_at), c.left_row) << c.what;
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(TestSystem::row(s, r).find("V  E  L  D  O  R"), std::string::npos);
        // A failed sync comes after the write: the edit is in the file, whether on the disk or not.
        if (c.op != FileOp::Sync) {
            EXPECT_EQ(t.read_file(TABLE), patterned_table()) << c.what;
        }
    }
}

#ifndef _WIN32  // the full disk is a file size limit (RLIMIT_FSIZE), which Windows has not
// A full disk during an edit that grows the table leaves it at the length it had, a run of whole
// records, not part-way through the new ones.
TEST(VeldMsg, AnEditTheDiskCannotTakeLeavesTheTableAsLongAsItWas) {
    for (std::size_t records : {0, 1}) {
        TestSystem t;
        const std::string before = patterned_table().substr(0, records * BOARDRECORD::SIZE);
        t.write_file(TABLE, before);
        t.device.keys(" G").line("7").keys("E").line("far area").line("5").line("6").line("7").esc();
        int rc = 0;
        {
            scripted::FileSizeLimit disk(500);
            rc = run_msg(t);
        }
        EXPECT_EQ(rc, 101) << records;
        EXPECT_EQ(t.read_file(TABLE), before) << records;
    }
}
#endif

// A table that a converter renames into place between the failed open and the creation is opened,
// never emptied.
TEST(VeldMsg, ATableThatAppearsWhileItIsCreatedIsKept) {
    TestSystem t;
    const std::string table = bytes_of(area_record("ARRIVED", 1, 2, 3));
    t.faults.interrupt(FileOp::Create, [&] { t.write_file(TABLE, table); });
    t.device.keys(" ").esc();
    EXPECT_EQ(run_msg(t), 0);
    EXPECT_EQ(rows(t.device.frame_at_key(1), 12, 23), area_page(1, "ARRIVED", 1, 2, 3));
    EXPECT_EQ(t.read_file(TABLE), table);
}

TEST(VeldMsg, FarewellScreenAndTheStartUpColours) {
    TestSystem t;
    t.device.keys(" N").esc();
    EXPECT_EQ(run_msg(t), 0);
    const Screen& s = t.device.last_frame();
    const std::string frame = sp(17) + "║";
    EXPECT_EQ(rows(s, 1, 13), (std::vector<std::string>{
                                  "",
                                  "",
                                  "",
                                  sp(17) + "╔" + rep(39, "═") + "╗",
                                  frame + sp(12) + "V  E  L  D  O  R" + sp(11) + "║",
                                  frame + sp(10) + rep(20, "─") + sp(9) + "║",
                                  frame + std::string(common::maker::FAREWELL_LINE_1) + "║",
                                  frame + sp(39) + "║",
                                  frame + std::string(common::maker::FAREWELL_LINE_2) + "║",
                                  frame + sp(39) + "║",
                                  frame + std::string(common::maker::FAREWELL_LINE_3) + "║",
                                  sp(17) + "╚" + rep(39, "═") + "╝",
                                  "",
                              }));
    for (int row = 4; row <= 12; ++row) expect_row_colours(s, row, common::EDITOR_TEXT);
    EXPECT_EQ(s.cursor_row, 13);
    EXPECT_EQ(s.cursor_col, 0);
    EXPECT_EQ(s.attr, s.startup_attr);
}

// With standard output redirected the pages go to the file; the console keeps the pause prompt and
// the echo of what is typed.
TEST(VeldMsg, RedirectedOutTakesTheScreens) {
    TestSystem t;
    t.redirect_out();
    t.device.keys(" NE").line("to file").line("1").line("2").line("3").esc();
    EXPECT_EQ(run_msg(t), 0);
    const std::string out = t.out_text();
    for (const std::string& expected :
         std::vector<std::string>{sp(17) + "║" + sp(9) + "-= V E L D - M S G =-" + sp(9) + "║▒▒\n", PAGE_TITLE + "1\n",
                                  PAGE_TITLE + "2\n", "                  Message area name              : ",
                                  "                Message area name              : TO FILE\n",
                                  "      Press the Key of your choice NOW : \n\n\n" + sp(17) + "╔",
                                  sp(17) + "║" + sp(12) + "V  E  L  D  O  R" + sp(11) + "║\n"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected;
    const Screen& s = t.device.last_frame();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(TestSystem::row(s, r).find("Message area"), std::string::npos) << r;
    EXPECT_EQ(record_at(*t.read_file(TABLE), 1).get(BOARDRECORD::NAME), "TO FILE");
}

#ifndef _WIN32  // renaming over a file another program holds open: see POSIX_RENAME_OVER_OPEN_FILES in dosfile_windows.cpp
// A converter replaces the table by renaming a new file over it; the editor follows the name, so the
// page shows the new table and an edit goes into it.
TEST(AreaTable, FollowsATableReplacedUnderItsName) {
    TestSystem t;
    t.write_file(TABLE, bytes_of(area_record("OLD", 1, 1, 1)));
    common::AreaTable table(t.files());
    BOARDRECORD rec;
    EXPECT_EQ(t.run([&](platform::System&) {
        table.open();
        table.read(0, rec);
        EXPECT_EQ(rec.get(BOARDRECORD::NAME), "OLD");
        const std::string replaced = bytes_of(area_record("NEW", 2, 2, 2)) + bytes_of(area_record("TWO", 3, 3, 3));
        t.files().replace(TABLE, std::span(reinterpret_cast<const std::uint8_t*>(replaced.data()), replaced.size()));
        table.read(0, rec);
        EXPECT_EQ(rec.get(BOARDRECORD::NAME), "NEW");
        t.files().replace(TABLE, std::span(reinterpret_cast<const std::uint8_t*>(replaced.data()), replaced.size()));
        table.update(1, [](BOARDRECORD& edited) { edited.set(BOARDRECORD::NAME, "EDITED"); });
        table.close();
    }),
              0);
    const std::optional<std::string> file = t.read_file(TABLE);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 2 * BOARDRECORD::SIZE);
    EXPECT_EQ(record_at(*file, 0).get(BOARDRECORD::NAME), "NEW");
    EXPECT_EQ(record_at(*file, 1).get(BOARDRECORD::NAME), "EDITED");
}
#endif

#ifndef _WIN32  // a file removed while open keeps its name on Windows until it is closed
// A save goes into the table the name refers to at the moment of the save: one written there by
// another program meanwhile keeps its other bytes, and a table removed meanwhile is made anew
// rather than the save going into the removed file.
TEST(AreaTable, SavesIntoTheTableTheNameRefersToThen) {
    TestSystem t;
    t.write_file(TABLE, bytes_of(area_record("OLD", 1, 1, 1)));
    common::AreaTable table(t.files());
    const auto rename = [](BOARDRECORD& rec) { rec.set(BOARDRECORD::NAME, "SAVED"); };
    BOARDRECORD other = area_record("OTHER", 7, 8, 9);
    other.set(BOARDRECORD::TYP, 3);
    std::optional<std::string> beside_other;
    EXPECT_EQ(t.run([&](platform::System&) {
        table.open();
        BOARDRECORD rec;
        table.read(0, rec);
        t.write_file(TABLE, bytes_of(other));  // in place, as another editor's save
        table.update(0, rename);
        beside_other = t.read_file(TABLE);
        std::filesystem::remove(t.board() / TABLE);
        table.update(1, rename);
        table.close();
    }),
              0);
    rename(other);
    EXPECT_EQ(beside_other, bytes_of(other));
    const std::optional<std::string> file = t.read_file(TABLE);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 2 * BOARDRECORD::SIZE);
    EXPECT_EQ(record_at(*file, 0), BOARDRECORD{});
    BOARDRECORD saved;
    saved.set(BOARDRECORD::NAME, "SAVED");
    EXPECT_EQ(record_at(*file, 1), saved);
}
#endif

#ifndef _WIN32  // Windows does not say which process holds a lock
// A save that waits for another program's update lock says so after a second, on the foot of the
// screen, naming the file and the program; once the save is done the screen is as it was, and the
// save has gone into the table.
TEST(VeldMsg, ASaveThatWaitsForAnotherProgramSaysSo) {
    TestSystem t;
    t.write_file(TABLE, patterned_table());
    platform::FileSystem other(t.board().string());
    std::optional<platform::UpdateLock> held(other.lock_for_update(TABLE));
    ASSERT_TRUE(held->held());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        held.reset();
    });
    t.device.keys(" E").line("waited").line("1").line("2").line("3").esc();
    EXPECT_EQ(run_msg(t), 0);
    release.join();
    std::string comm;
    std::getline(std::ifstream("/proc/self/comm"), comm);
    const std::string said = rtrim(
        (" VELDOR2.DAT is being changed by " + comm + " (process " + std::to_string(::getpid()) + ") - Esc gives up")
            .substr(0, 80));
    const auto& frames = t.device.frames();
    const auto shown =
        std::find_if(frames.begin(), frames.end(), [&](const Screen& s) { return TestSystem::row(s, 25) == said; });
    ASSERT_NE(shown, frames.end());
    ASSERT_NE(shown + 1, frames.end());
    EXPECT_EQ(rows(*(shown + 1), 1, 24), rows(*shown, 1, 24));
    EXPECT_EQ(TestSystem::row(*(shown + 1), 25), TestSystem::row(*(shown - 1), 25));
    EXPECT_EQ(record_at(*t.read_file(TABLE), 0).get(BOARDRECORD::NAME), "WAITED");
}
#endif

// Esc while a save waits for another program's update lock gives the save up, after other keys
// too: the program stops with 5, saying what it waited for, and the table is as the other program
// leaves it. A key typed during the wait that is not Esc is kept for the page after the save.
TEST(VeldMsg, EscWhileASaveWaitsGivesTheSaveUpAndOtherKeysWaitForThePage) {
    struct Case {
        const char* name;
        std::string typed_while_waiting;
        bool released;  // the other program lets go after 1.5 s, and the page's Esc follows
        int code;
        const char* shown;  // on the screen of the last key read, or the last one when none ends it
    } cases[] = {
        {"Esc", "\x1b", false, 5, " is being changed by "},
        {"N, then Esc", "N\x1b", false, 5, " is being changed by "},
        {"N", "N", true, 0, "Message area 2"},
    };
    for (const Case& c : cases) {
        TestSystem t;
        t.write_file(TABLE, patterned_table());
        platform::FileSystem other(t.board().string());
        std::optional<platform::UpdateLock> held(other.lock_for_update(TABLE));
        std::thread release([&] {
            if (!c.released) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            held.reset();
        });
        t.device.keys(" E").line("waited").line("1").line("2").line("3").while_waiting(c.typed_while_waiting);
        if (c.released) t.device.esc();
        EXPECT_EQ(run_msg(t), c.code) << c.name;
        release.join();
        const Screen& seen = c.released ? t.device.frame_at_key(t.device.keys_read() - 1) : t.device.last_frame();
        std::string screen;
        for (const std::string& row : rows(seen, 1, 25)) screen += row + "\n";
        EXPECT_NE(screen.find(c.shown), std::string::npos) << c.name << screen;
        if (c.released) {
            EXPECT_EQ(record_at(*t.read_file(TABLE), 0).get(BOARDRECORD::NAME), "WAITED") << c.name;
            continue;
        }
        EXPECT_NE(screen.find("gave up waiting"), std::string::npos) << c.name;
        EXPECT_NE(screen.find("Runtime error 005 at "), std::string::npos) << c.name;
        EXPECT_EQ(t.read_file(TABLE), patterned_table()) << c.name;
    }
}

// A record cut short at the end of the file shows the bytes it has, the rest as zeros.
TEST(AreaTable, ShortLastRecordReadsWithAZeroTail) {
    TestSystem t;
    const std::string whole = bytes_of(area_record("CUT", 9, 8, 7));
    t.write_file(TABLE, whole.substr(0, 108));
    BOARDRECORD rec;
    EXPECT_EQ(t.run([&](platform::System&) {
        common::AreaTable table(t.files());
        table.open();
        table.read(0, rec);
        table.close();
    }),
              0);
    EXPECT_EQ(rec.get(BOARDRECORD::NAME), "CUT");
    EXPECT_EQ(rec.get(BOARDRECORD::KEEPCNT), 7);
    EXPECT_EQ(rec.get(BOARDRECORD::KILLRCVD), 0);
    EXPECT_EQ(rec.get(BOARDRECORD::KILLOLD), 0);
}

}  // namespace
