// VELD-SYS and VCONVERT as built, in a real terminal: a VELD-SYS run through both edits and a
// VCONVERT conversion, with their cells, the record they write, exit codes and the terminal handed back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/converter_window.hpp"
#include "common/editor_screens.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using platform::Attr;
using enum platform::Colour;
using pty_test::cell_in;
using pty_test::expect_restored;
using pty_test::field;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using pty_test::TermCell;

using Board = scripted::BoardDir;

PtyOptions in(const Board& board) {
    PtyOptions options;
    options.cwd = board.dir.string();
    options.shown_before = "C:\\BBS> ";
    return options;
}

std::int32_t long_at(const std::string& record, std::size_t offset) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(record[offset + i]);
    return static_cast<std::int32_t>(v);
}

TEST(SysToolsTerminal, VeldSysEditsBothScreens) {
    Board board;
    PtyProgram run(VELD_BIN_DIR "/veld-sys", in(board));
    ASSERT_TRUE(run.wait_for_text("PAUSE :  Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text("Choose Now :"));
    run.send("1");
    ASSERT_TRUE(run.wait_for_text("Sysop Name         :"));
    run.send("e");
    ASSERT_TRUE(run.wait_for_text("                  Sysop Name         : "));
    for (const char* answer : {"Jane Sysop\r", "Harbour BBS\r", "Kiel\r", "2:240/1\r", "0431-1\r"}) run.send(answer);
    ASSERT_TRUE(run.wait_for_text("Phone No           : 0431-1"));
    ASSERT_TRUE(run.wait_for_text("PRESS <E>dit"));
    run.settle();
    EXPECT_EQ(run.row_text(11).substr(0, 47), "                Sysop Name         : Jane Sysop");
    EXPECT_EQ(run.cell(13, 19), cell_in("P", Attr::of(White, Black)));
    EXPECT_EQ(run.cell(16, 11), cell_in("S", common::EDITOR_TEXT));
    const auto banner = static_cast<int>(run.row_text(2).find_first_not_of(' '));
    EXPECT_EQ(run.cell(banner, 2).fg, 14);  // the banner in yellow
    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_for_text("< 4 > Path & Log Information Menu"));
    run.settle();
    ASSERT_NO_FATAL_FAILURE(pty_test::edit_path_and_log(run, "c:\\msgs", "2"));
    ASSERT_TRUE(run.wait_for_text("Log File Name             : ra.log"));
    run.settle();
    EXPECT_EQ(run.row_text(12).substr(0, 52), "                Message Path              : C:\\MSGS\\");
    EXPECT_EQ(run.cell(12, 18), cell_in("P", Attr::of(White, Black)));
    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_for_text("<Esc> Quit Veldor Configuration Editor"));
    run.settle();
    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_NE(run.screen_text().find("V  E  L  D  O  R"), std::string::npos);
    expect_restored(run);

    const std::string record = board.read("VELDINFO.DAT");
    ASSERT_EQ(record.size(), 239u);
    EXPECT_EQ(field(record, 0), "Jane Sysop");
    EXPECT_EQ(field(record, 124), "0431-1");
    EXPECT_EQ(field(record, 179), "C:\\MSGS\\");
    EXPECT_EQ(field(record, 220), "2");
    EXPECT_EQ(field(record, 222), "ra.log");
}

TEST(SysToolsTerminal, VconvertConverts) {
    Board board;
    std::string old(229, '\0');
    old[0] = 4;
    old.replace(1, 4, "Jane");
    old[179] = 8;
    old.replace(180, 8, "D:\\MSGS\\");
    old[220] = 0x2A;  // RESERVED 42
    old[228] = 1;
    board.write("SYSVELD.DAT", old);
    board.write("VELDINFO.DAT", std::string(500, 'x'));
    PtyProgram run(VELD_BIN_DIR "/vconvert", in(board));
    ASSERT_TRUE(run.wait_for_text(" Writting    : VELDINFO.DAT", 8000));
    run.settle();
    const common::ConverterWindow& w = common::CONVERTER_WINDOW;
    EXPECT_EQ(run.cell(1, 1), cell_in("\u2554", w.frame_colours.shown()));
    EXPECT_EQ(run.cell(33, 1), cell_in("\u2561", w.frame_colours.shown()));
    EXPECT_EQ(run.cell(35, 1), cell_in("V", w.frame_colours.shown()));
    EXPECT_PRED2(pty_test::looks_alike, run.cell(10, 15), cell_in(" ", w.interior.shown()));
    EXPECT_EQ(run.cell(27, 16), cell_in("W", w.text.shown()));
    EXPECT_NE(run.row_text(7).find(" Initalizing : VELDINFO.DAT"), std::string::npos);
    EXPECT_EQ(run.cell(26, 7), cell_in(" ", w.text.shown()));
    EXPECT_EQ(run.cell(27, 7), cell_in("I", w.text.shown()));
    ASSERT_TRUE(run.wait_exit(8000));
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_GE(run.seconds(), 5.5);  // every pause waited out for the reader
    EXPECT_EQ(run.row_text(3).substr(0, 63), "             Thank you for Using one of KNR-Software programs !");
    EXPECT_EQ(run.cell(13, 3), cell_in("T", w.farewell.shown()));
    expect_restored(run);

    const std::string record = board.read("VELDINFO.DAT");
    ASSERT_EQ(record.size(), 239u);
    EXPECT_EQ(field(record, 0), "Jane");
    EXPECT_EQ(field(record, 179), "D:\\MSGS\\");
    EXPECT_EQ(field(record, 220), "1");
    EXPECT_EQ(field(record, 222), "Veldor.log");
    EXPECT_EQ(long_at(record, 235), 42);
}

}  // namespace
