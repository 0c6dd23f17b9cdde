// VELD-QBB end to end: its window and progress lines at each pause, the byte-for-byte copy of
// MSGCFG.DAT, the lookup through QUICKBBS, and the table kept whole when anything fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "converter_checks.hpp"
#include "qbb_convert/veld_qbb.hpp"
#include "support/scripted.hpp"

namespace {

using namespace converter_checks;
using platform::FileOp;
using scripted::TestSystem;

constexpr std::size_t TABLE = 29600;

int run_qbb(TestSystem& t) { return t.run_program<qbb_convert::VeldQbb>(); }

const Converter VELD_QBB{run_qbb,      "MSGCFG.DAT", "QUICKBBS", "\a                     Error reading file - ",
                         " VELD-QBB ", 33,           20};

// Bytes of every value, lower-case letters and controls included: nothing may be changed.
std::string pattern(std::size_t n, unsigned seed = 1) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 37 + seed * 11 + i / 148) & 0xFF);
    return bytes;
}

TEST(VeldQbb, ScreenAtEachPauseAndFarewell) {
    TestSystem t;
    t.console.write("C:\\BBS> veld-qbb");
    t.write_file("MSGCFG.DAT", pattern(148));
    ASSERT_EQ(run_qbb(t), 0);

    const auto& waits = t.device.waits();
    ASSERT_EQ(waits.size(), 4u);
    const unsigned lengths[] = {1000, 2000, 1500, 1600};
    const Line head{20, 3, "-=- Veldor/Quickbbs Config Converter -=- "};
    const Line version{32, 4, "VERSION : 3.40 "};
    const Line reading{20, 8, " \xDC  Reading from : MSGCFG.DAT "};
    const Line converting{20, 10, " \xDC  Converting the Message Base Data"};
    const Line writing{20, 12, " \xDC  Writing to  : VELDOR2.DAT "};
    const Line done{20, 14, " \xDC  The Change over has been Completed !"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("pause " + std::to_string(i));
        EXPECT_EQ(waits[i].ms, lengths[i]);
        const platform::Screen& s = t.device.frames().at(waits[i].frame);
        expect_window(s, " VELD-QBB ", 33, 20);
        if (i == 0) expect_lines(s, {head, version, reading});
        if (i == 1) expect_lines(s, {head, version, reading, converting});
        if (i == 2) expect_lines(s, {head, version, reading, converting, writing});
        if (i == 3) expect_lines(s, {head, version, reading, converting, writing, done});
        // The screen was cleared before the window was drawn.
        EXPECT_EQ(cells(s, 1, 1, 80), std::string(80, ' '));
        EXPECT_EQ(attr(s, 1, 1), Attr{});
        EXPECT_EQ(s.cursor_shape, 1);
    }
    expect_farewell(t.device.last_frame());
}

TEST(VeldQbb, CopiesTheFirst29600Bytes) {
    struct Case {
        std::size_t size;
        std::optional<std::size_t> old_table;
    } cases[] = {{0, std::nullopt}, {0, 500}, {148, std::nullopt}, {200, TABLE}, {TABLE, 7}, {TABLE + 777, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TestSystem t;
        const std::string source = pattern(c.size);
        t.write_file("MSGCFG.DAT", source);
        if (c.old_table) t.write_file("VELDOR2.DAT", pattern(*c.old_table, 9));
        ASSERT_EQ(run_qbb(t), 0);
        std::string want = source.substr(0, std::min(c.size, TABLE));
        want.resize(TABLE, '\0');
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), want);
        EXPECT_EQ(t.read_file("MSGCFG.DAT"), source);
    }
}

TEST(VeldQbb, LookupTable) {
    expect_lookups(VELD_QBB,
                   {
                       {std::nullopt, "", "MSGCFG.DAT"},
                       {"C:\\QBB", "", "MSGCFG.DAT"},  // the bare name wins
                       {"C:\\QBB", "qbb/msgcfg.dat", "C:\\QBB\\MSGCFG.DAT"},
                       {"c:\\qbb\\", "QBB/MSGCFG.DAT", "C:\\QBB\\MSGCFG.DAT"},
                       {"/srv/bbs/qbb/", "srv/bbs/qbb/MSGCFG.DAT", "/SRV/BBS/QBB/\\MSGCFG.DAT"},
                       {std::nullopt, "MSGCFG.DAT", "\\MSGCFG.DAT"},
                   },
                   pattern(300), [](const std::string& table) { EXPECT_EQ(table.substr(0, 300), pattern(300)); });
}

TEST(VeldQbb, NotFoundLineStandsInTheWindow) {
    for (bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "redirected" : "console");
        TestSystem t;
        t.write_file("VELDOR2.DAT", "the old table");
        if (redirected) t.redirect_out();
        EXPECT_EQ(run_qbb(t), 1);
        const platform::Screen& s = t.device.last_frame();
        const std::string line = " MSGCFG.DAT not found in current directory or QUICK environment path!";
        expect_window(s, " VELD-QBB ", 33, 20);
        if (redirected) {
            EXPECT_EQ(t.out_text(), line + "\n");
            expect_lines(s, {});
        } else {
            // From the interior's top left, in the window's text colours; the window stays.
            expect_text(s, 3, 3, line, CONVERTER_WINDOW.frame_colours.shown());
            EXPECT_EQ(s.cursor_col, 2);
            EXPECT_EQ(s.cursor_row, 3);
        }
        EXPECT_EQ(s.cursor_shape, 1);
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), "the old table");
        EXPECT_EQ(t.device.waits().size(), 0u);
    }
}

TEST(VeldQbb, ErrorLineAfterTheWindowIsGone) {
    TestSystem t;
    t.console.write("C:\\BBS> veld-qbb");
    t.write_file("MSGCFG.DAT", pattern(148));
    t.write_file("VELDOR2.DAT", "the old table");
    t.faults.fail(FileOp::Open, EACCES, 1);
    EXPECT_EQ(run_qbb(t), 1);
    const platform::Screen& s = t.device.last_frame();
    // The window brought back the cleared screen; the line starts at its top left.
    expect_text(s, 1, 1, "                     Error reading file - MSGCFG.DAT", Attr{});
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(cells(s, 1, row, 80), std::string(80, ' ')) << row;
    EXPECT_EQ(t.device.bells(), 1);
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(s.cursor_shape, 1);
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), "the old table");
}

TEST(VeldQbb, SourcesItCannotReachAreNotCalledMissingByAnotherName) {
    expect_unreachable_sources(VELD_QBB, pattern(TABLE),
                               " MSGCFG.DAT not found in current directory or QUICK environment path!");
}

TEST(VeldQbb, FailuresKeepTheOldTable) {
    expect_old_table_kept(VELD_QBB,
                          // A failed creation stops with the creation's own code.
                          {{FileOp::Write, ENOSPC, 101},
                           {FileOp::Create, EACCES, 5},
                           {FileOp::Create, EROFS, 150},
                           {FileOp::Sync, EIO, 101}},
                          pattern(TABLE));
}

TEST(VeldQbb, AnOldTableThatCannotBeOpenedStopsIt) { expect_unreadable_old_table_stops(VELD_QBB, pattern(TABLE), 2); }

#ifndef _WIN32
TEST(VeldQbb, AnAreaSavedDuringTheReplaceIsKept) { expect_area_saved_meanwhile_kept(VELD_QBB, pattern(TABLE)); }
#endif

}  // namespace
