// VELD-RA end to end: its window and progress lines at each pause, the area mapping from
// MESSAGES.RA of RemoteAccess 1.x and 2.x, the lookup through RA, and the table kept whole when
// anything fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "converter_checks.hpp"
#include "ra_fixture.hpp"
#include "ra_convert/veld_ra.hpp"
#include "support/scripted.hpp"

namespace {

using namespace converter_checks;
using namespace ra_fixture;
using platform::FileOp;
using scripted::TestSystem;

constexpr std::size_t TABLE = 29600;

int run_ra(TestSystem& t) { return t.run_program<ra_convert::VeldRa>(); }

const Converter VELD_RA{run_ra, "MESSAGES.RA", "RA", "\aError reading file - ", " VELD-RA ", 34, 22};

std::string area_of(const std::string& table, std::size_t n) { return table.substr((n - 1) * 148, 148); }

// The ways a RemoteAccess release stores area k (from 1): 1.x, 2.0x (no area numbers) and 2.5x on.
struct Layout {
    const char* what;
    std::function<std::string(const RaArea&, std::size_t k)> encode;

    std::string file_of(const std::vector<RaArea>& areas) const {
        std::string file;
        for (std::size_t k = 1; k <= areas.size(); ++k) file += encode(areas[k - 1], k);
        return file;
    }
};
const Layout LAYOUTS[] = {
    {"1.x", [](const RaArea& a, std::size_t) { return ra_bytes(a); }},
    {"2.0x", [](const RaArea& a, std::size_t) { return ra2_bytes(a); }},
    {"2.5x", [](const RaArea& a, std::size_t k) { return ra2_bytes(a, static_cast<unsigned>(k)); }},
};

// A screen with text in its first rows, as a shell leaves it, and the cursor after a prompt on row 11.
void fill_screen(TestSystem& t) {
    for (int row = 1; row <= 10; ++row) t.console.write(std::string(80, static_cast<char>('a' + row % 26)));
    t.console.write("C:\\BBS> veld-ra");
}

TEST(VeldRa, ScreenAtEachPauseAndFarewell) {
    const unsigned lengths[] = {1000, 1500, 800, 1000};
    const std::string head = " -=- Veldor/RA Config Converter -=- ";
    const std::string version = " Version : 3.40 ";
    const std::string reading = " \xDC  Reading from : Messages.Ra ";
    const std::string converting = " \xDC  Converting The Message Base Data";
    const std::string writing = " \xDC  Writing to  : VELDOR2.DAT";
    const std::string done = " \xDC  Change over completed !";
    std::vector<platform::Screen> ra1_frames;
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.what);
        TestSystem t;
        fill_screen(t);
        const platform::Screen before = t.console.screen();
        t.write_file("MESSAGES.RA", layout.file_of({{"General", 30, 7, 500}, {"Echo", 1, 2, 3}}));
        ASSERT_EQ(run_ra(t), 0);
        // Nothing tells the layouts apart on screen: every frame is as in a 1.x run.
        if (ra1_frames.empty()) ra1_frames = t.device.frames();
        EXPECT_TRUE(t.device.frames() == ra1_frames);

        const auto& waits = t.device.waits();
        ASSERT_EQ(waits.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("pause " + std::to_string(i));
            EXPECT_EQ(waits[i].ms, lengths[i]);
            const platform::Screen& s = t.device.frames().at(waits[i].frame);
            expect_window(s, " VELD-RA ", 34, 22);
            if (i == 0) expect_lines(s, {{22, 4, head}, {26, 5, version}, {24, 7, reading}, {24, 9, converting}});
            if (i == 1)
                expect_lines(
                    s, {{22, 4, head}, {26, 5, version}, {24, 7, reading}, {24, 9, converting}, {24, 11, writing}});
            if (i >= 2)
                expect_lines(s, {{22, 4, head},
                                 {26, 5, version},
                                 {24, 7, reading},
                                 {24, 9, converting},
                                 {24, 11, writing},
                                 {24, 13, done}});
            // Drawn over the screen as it was: rows 1, 24 and 25 and the characters under the shadow stay.
            for (int row : {1, 24, 25}) EXPECT_EQ(cells(s, 1, row, 80), cells(before, 1, row, 80));
            EXPECT_EQ(cells(s, 1, 11, 1), "C");
            EXPECT_EQ(cells(s, 77, 10, 4), cells(before, 77, 10, 4));
            EXPECT_EQ(attr(s, 79, 10), attr(before, 79, 10));
            EXPECT_EQ(s.cursor_shape, 1);
        }
        expect_farewell(t.device.last_frame());
    }
}

TEST(VeldRa, AreaMappingTable) {
    const std::vector<RaArea> cases = {
        {"General", 30, 7, 500},
        {"", 14, 3, 100},                            // an empty RemoteAccess slot
        {std::string(40, 'N'), 1, 2, 3},             // a full-length name
        {"Limits", 255, 255, 65535},                 // no sign, no cap
        {"Fido Echo", 60, 10, 1000, 2, 2, 1, true},  // echomail, public, aliases
        {"Private Mail", 5, 5, 50, 1, 1, 0, true},   // netmail, private
        {"Sysops only", 0, 0, 0, 0, 3, 0, true},     // read-only
    };
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.what);
        const std::string source = layout.file_of(cases);
        TestSystem t;
        t.write_file("MESSAGES.RA", source);
        ASSERT_EQ(run_ra(t), 0);
        const std::string table = t.read_file("VELDOR2.DAT").value();
        ASSERT_EQ(table.size(), TABLE);
        for (std::size_t k = 0; k < cases.size(); ++k)
            EXPECT_EQ(area_of(table, k + 1), expected_area(cases[k])) << "area " << k + 1 << " " << cases[k].name;
        EXPECT_EQ(table.substr(cases.size() * 148), std::string(TABLE - cases.size() * 148, '\0'));
        EXPECT_EQ(t.read_file("MESSAGES.RA"), source);
    }
}

TEST(VeldRa, RecordCounts) {
    struct Case {
        std::size_t records;
        std::size_t tail;  // bytes of a cut-off record behind them
        std::optional<std::size_t> old_table;
        std::size_t converted;
    } cases[] = {
        {0, 0, std::nullopt, 0}, {0, 0, 40000, 0},   {1, 0, std::nullopt, 1}, {1, 2, 7, 1},
        {200, 0, TABLE, 200},    {203, 5, 100, 200},
    };
    const auto area = [](std::size_t k) {
        return RaArea{"Area " + std::to_string(k), static_cast<unsigned>(k % 256), 3, static_cast<unsigned>(k * 300)};
    };
    for (const Layout& layout : LAYOUTS)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(layout.what) + ", " + std::to_string(c.records) + " records + " +
                         std::to_string(c.tail));
            TestSystem t;
            std::vector<RaArea> areas;
            for (std::size_t k = 1; k <= c.records; ++k) areas.push_back(area(k));
            t.write_file("MESSAGES.RA", layout.file_of(areas) + std::string(c.tail, '\x55'));
            if (c.old_table) t.write_file("VELDOR2.DAT", std::string(*c.old_table, '\x77'));
            ASSERT_EQ(run_ra(t), 0);
            const std::string table = t.read_file("VELDOR2.DAT").value();
            ASSERT_EQ(table.size(), TABLE);
            for (std::size_t k = 1; k <= 200; ++k)
                EXPECT_EQ(area_of(table, k), k <= c.converted ? expected_area(area(k)) : std::string(148, '\0'))
                    << "area " << k;
        }
}

// Files that are valid but easy to misread: each area where the layout rule and the 2.x area
// numbers put it, and nothing anywhere else; or, where the file does not tell its layout, nothing
// written and exit 65.
TEST(VeldRa, HostileFilesConvertAsTheRuleSays) {
    for (const HostileFile& hostile : hostile_files()) {
        SCOPED_TRACE(hostile.what);
        TestSystem t;
        t.write_file("MESSAGES.RA", hostile.file);
        t.write_file("VELDOR2.DAT", "the old table");
        if (!hostile.layout) {
            EXPECT_EQ(run_ra(t), 65);
            EXPECT_EQ(t.read_file("VELDOR2.DAT"), "the old table");
            EXPECT_FALSE(t.exists("VELDOR2.BAK"));
            continue;
        }
        ASSERT_EQ(run_ra(t), 0);
        const std::string table = t.read_file("VELDOR2.DAT").value();
        const std::string want = expected_table(hostile);
        ASSERT_EQ(table.size(), TABLE);
        for (std::size_t k = 1; k <= 200; ++k) EXPECT_EQ(area_of(table, k), area_of(want, k)) << "area " << k;
    }
}

// A file that does not tell its layout: the window says so, naming both readings and how to name
// the layout, under the line of what is read; no pause, no farewell, nothing written.
TEST(VeldRa, UntoldLayoutIsSaidInTheWindow) {
    TestSystem t;
    t.write_file("MESSAGES.RA", std::string(896, '\1'));
    EXPECT_EQ(run_ra(t), 65);
    const platform::Screen& s = t.device.last_frame();
    expect_window(s, " VELD-RA ", 34, 22);
    std::string words;
    for (int row = 9; row <= 12; ++row) {
        const std::string inside = t.row(row).substr(3, 73);  // the window's interior
        words += " " + inside.substr(0, inside.find_last_not_of(' ') + 1);
    }
    for (const char* part :
         {"MESSAGES.RA does not tell which RemoteAccess release wrote it", "1.x: 7", "records of 128 bytes",
          "2.x: 4 records of 224 bytes", "--layout=1.x or --layout=2.x", "VELDOR_RA_LAYOUT", "nothing changed."})
        EXPECT_NE(words.find(part), std::string::npos) << part << " in " << words;
    EXPECT_EQ(t.device.waits().size(), 0u);
    EXPECT_FALSE(t.exists("VELDOR2.DAT"));
}

// What a run found, for the lines that report it: the layout and how it was told (or the one the
// operator named), the records read and the areas left out of the table.
TEST(VeldRa, TellsWhatItRead) {
    using common::LayoutBasis;
    using common::MessagesLayout;
    struct Case {
        std::string what;
        std::optional<MessagesLayout> given;
        MessagesLayout layout;
        LayoutBasis basis;
        std::size_t read, left_out;
    } cases[] = {
        {"Ra2_numbers_out_of_order_above_200_twice", std::nullopt, MessagesLayout::Ra2, LayoutBasis::Size, 7, 4},
        {"Ra2_200_records_no_names", std::nullopt, MessagesLayout::Ra2, LayoutBasis::Content, 200, 0},
        // 350 records of 128 bytes, of which those past the 200th that are not empty are left out
        {"Ra2_200_records_no_names", MessagesLayout::Ra1, MessagesLayout::Ra1, LayoutBasis::Given, 350, 85},
        {"Ra1_1000_records", std::nullopt, MessagesLayout::Ra1, LayoutBasis::Size, 1000, 800},
        {"Ra2_250_numbered_shuffled", std::nullopt, MessagesLayout::Ra2, LayoutBasis::Size, 250, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSystem t;
        for (const HostileFile& hostile : hostile_files())
            if (hostile.what == c.what) t.write_file("MESSAGES.RA", hostile.file);
        std::optional<ra_convert::VeldRa> ran;
        ASSERT_EQ(t.run([&](platform::System& sys) { ran.emplace(sys, c.given).run(); }), 0);
        EXPECT_EQ(ran->layout().layout, c.layout);
        EXPECT_EQ(ran->layout().basis, c.basis);
        EXPECT_EQ(ran->records_read(), c.read);
        EXPECT_EQ(ran->left_out(), c.left_out);
    }
}

// The sample board as RemoteAccess 1.x and as 2.x keeps it: one and the same table, but for area
// 6, an empty record in 1.x (no area) and one with only its group set in 2.x (an area without a
// name).
TEST(VeldRa, SampleBoardsOfBothReleases) {
    std::vector<std::string> tables;
    for (const char* board : {"board", "board-ra2"}) {
        SCOPED_TRACE(board);
        std::ifstream sample(std::filesystem::path(VELD_SAMPLE_BOARD).parent_path() / board / "MESSAGES.RA",
                             std::ios::binary);
        TestSystem t;
        t.write_file("MESSAGES.RA", std::string(std::istreambuf_iterator<char>(sample), {}));
        ASSERT_EQ(run_ra(t), 0);
        tables.push_back(t.read_file("VELDOR2.DAT").value());
    }
    EXPECT_EQ(tables[1].substr(0, 5 * 148), tables[0].substr(0, 5 * 148));
    EXPECT_EQ(tables[1].substr(6 * 148), tables[0].substr(6 * 148));
    EXPECT_EQ(area_of(tables[0], 6), std::string(148, '\0'));
    EXPECT_EQ(area_of(tables[1], 6), expected_area({}));
    EXPECT_EQ(area_of(tables[0], 1), expected_area({"General Discussion", 30, 7, 500}));
}

// Where MESSAGES.RA is looked for, and the name it is opened under (the one the error line shows).
TEST(VeldRa, LookupTable) {
    expect_lookups(VELD_RA,
                   {
                       {std::nullopt, "", "MESSAGES.RA"},
                       {"C:\\RA\\", "", "MESSAGES.RA"},  // the bare name wins
                       {"C:\\RA", "ra/messages.ra", "C:\\RA\\MESSAGES.RA"},
                       {"C:\\RA\\", "ra/messages.ra", "C:\\RA\\MESSAGES.RA"},
                       {"c:\\ra", "RA/MESSAGES.RA", "C:\\RA\\MESSAGES.RA"},
                       {"/srv/bbs/ra", "srv/bbs/ra/MESSAGES.RA", "/SRV/BBS/RA\\MESSAGES.RA"},
                       {"/srv/bbs/ra/", "srv/bbs/ra/MESSAGES.RA", "/SRV/BBS/RA/\\MESSAGES.RA"},
                       {std::nullopt, "MESSAGES.RA", "\\MESSAGES.RA"},  // unset: the root of the drive
                       {"", "MESSAGES.RA", "\\MESSAGES.RA"},
                   },
                   ra_bytes({"Found here", 1, 2, 3}), [](const std::string& table) {
                       EXPECT_EQ(area_of(table, 1), expected_area({"Found here", 1, 2, 3}));
                   });
}

TEST(VeldRa, NotFoundTakesTheWindowOffFirst) {
    struct Case {
        const char* what;
        bool present_but_locked;  // present in both places but not openable for reading and writing
        bool redirected;
    } cases[] = {{"absent", false, false}, {"not openable", true, false}, {"redirected", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSystem t;
        t.env["RA"] = "C:\\RA";
        std::filesystem::create_directory(t.root() / "RA");
        if (c.present_but_locked) {
            t.write_file("MESSAGES.RA", ra_bytes({"General", 1, 1, 1}));
            t.write_file(t.root() / "RA" / "MESSAGES.RA", ra_bytes({"General", 1, 1, 1}));
            t.faults.fail(FileOp::Open, EACCES);
            t.faults.fail(FileOp::Open, EACCES);
        }
        t.write_file("VELDOR2.DAT", "the old table");
        if (c.redirected) t.redirect_out();
        fill_screen(t);
        const platform::Screen before = t.console.screen();
        EXPECT_EQ(run_ra(t), 1);
        const platform::Screen& s = t.device.last_frame();
        const std::string line = "MESSAGES.RA not found in current directory or RA environment path!";
        if (c.redirected) {
            EXPECT_EQ(t.out_text(), line + "\n");
            EXPECT_EQ(s, before);  // the window is gone without a trace
        } else {
            // Where the cursor stood before the window was drawn: after the prompt, wrapping on.
            EXPECT_EQ(cells(s, 1, 11, 80), "C:\\BBS> veld-ra" + line.substr(0, 65));
            EXPECT_EQ(cells(s, 1, 12, 80), "!" + std::string(79, ' '));
            for (int row = 1; row <= 10; ++row) EXPECT_EQ(cells(s, 1, row, 80), cells(before, 1, row, 80));
            EXPECT_EQ(s.cursor_row, 12);
            EXPECT_EQ(attr(s, 20, 11), before.attr);
        }
        EXPECT_EQ(s.cursor_shape, 1);
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), "the old table");
        EXPECT_EQ(t.device.waits().size(), 0u);
    }
}

TEST(VeldRa, SourcesItCannotReachAreNotCalledMissingByAnotherName) {
    expect_unreachable_sources(VELD_RA, ra_bytes({"General", 1, 1, 1}),
                               "MESSAGES.RA not found in current directory or RA environment path!");
}

TEST(VeldRa, ErrorLineStandsInTheWindow) {
    TestSystem t;
    t.write_file("MESSAGES.RA", ra_bytes({"General", 1, 1, 1}));
    t.faults.fail(FileOp::Open, EACCES, 1);
    EXPECT_EQ(run_ra(t), 1);
    const platform::Screen& s = t.device.last_frame();
    expect_window(s, " VELD-RA ", 34, 22);
    // At the interior's top left, in the window's text colours, after the bell.
    expect_text(s, 3, 3, "Error reading file - MESSAGES.RA", CONVERTER_WINDOW.frame_colours.shown());
    EXPECT_EQ(attr(s, 3, 4), CONVERTER_WINDOW.interior.shown());
    EXPECT_EQ(t.device.bells(), 1);
    EXPECT_EQ(s.cursor_col, 2);
    EXPECT_EQ(s.cursor_row, 3);
    EXPECT_EQ(s.cursor_shape, 1);
    EXPECT_FALSE(t.exists("VELDOR2.DAT"));
}

TEST(VeldRa, FailuresKeepTheOldTable) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.what);
        expect_old_table_kept(VELD_RA,
                              {
                                  {FileOp::Write, ENOSPC, 101},   // a full disk
                                  {FileOp::Create, EACCES, 103},  // the table cannot be created
                                  {FileOp::Rename, EIO, 101},
                                  {FileOp::Read, EIO, 162},  // MESSAGES.RA cannot be read
                              },
                              layout.file_of({{"General", 30, 7, 500}}));
    }
}

// A file operation that a signal cuts short fails; when the signal was Ctrl-C (a read on a hung
// file system, say), the error report takes the break instead: "^C" and 255, the old table kept.
TEST(VeldRa, ReadCutShortByCtrlCEndsAsTheBreak) {
    for (bool ctrl_c : {true, false}) {
        SCOPED_TRACE(ctrl_c ? "Ctrl-C" : "another signal");
        TestSystem t;
        t.write_file("MESSAGES.RA", ra_bytes({"General", 30, 7, 500}));
        t.write_file("VELDOR2.DAT", "the old table");
        if (ctrl_c) t.faults.interrupt(FileOp::Read, [&] { t.device.ctrl_c(); });
        t.faults.fail(FileOp::Read, EINTR);
        EXPECT_EQ(run_ra(t), ctrl_c ? 255 : 162);
        std::string shown;
        for (int row = 1; row <= 25; ++row) shown += t.row(row) + "\n";
        EXPECT_NE(shown.find(ctrl_c ? "^C" : "Runtime error 162 at "), std::string::npos) << shown;
        EXPECT_EQ(shown.find(ctrl_c ? "Runtime error" : "^C"), std::string::npos) << shown;
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), "the old table");
    }
}

TEST(VeldRa, AnOldTableThatCannotBeOpenedStopsIt) {
    expect_unreadable_old_table_stops(VELD_RA, ra_bytes({"General", 30, 7, 500}), 2);
}

#ifndef _WIN32
TEST(VeldRa, AnAreaSavedDuringTheReplaceIsKept) {
    expect_area_saved_meanwhile_kept(VELD_RA, ra_bytes({"General", 30, 7, 500}));
}
#endif

// A failure after the table is renamed into place (the sync of its directory) says that the new
// table is in place and the disk has not confirmed it, and stops with the failure's code; the files
// hold what the line says.
TEST(VeldRa, AFailureAfterTheRenameSaysTheTableIsInPlace) {
    const std::string confirmed = ", but the disk has not confirmed them: a power cut may still undo the change\n";
    struct Case {
        bool old_table;
        int syncs_before;  // the syncs of the temporary files, and of a directory before
        std::string line;
    } cases[] = {
        {false, 1, "VELDOR2.DAT is in place with its new contents" + confirmed},
        {true, 2, "VELDOR2.DAT is in place with its new contents and VELDOR2.BAK with the old" + confirmed},
        {true, 3, "VELDOR2.DAT is in place with its new contents and VELDOR2.BAK with the old" + confirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syncs_before);
        TestSystem t;
        t.write_file("MESSAGES.RA", ra_bytes({"General", 30, 7, 500}));
        if (c.old_table) t.write_file("VELDOR2.DAT", "edited by hand");
        t.faults.fail(FileOp::Sync, EIO, c.syncs_before);
        t.redirect_out();
        EXPECT_EQ(run_ra(t), 101);
        const std::string out = t.out_text();
        EXPECT_EQ(out.substr(0, c.line.size()), c.line);
        EXPECT_TRUE(std::regex_match(out.substr(c.line.size()),
                                     std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << out;
        EXPECT_EQ(t.read_file("VELDOR2.DAT").value_or("").size(), TABLE);
        EXPECT_EQ(t.read_file("VELDOR2.BAK"),
                  c.old_table ? std::optional<std::string>("edited by hand") : std::nullopt);
    }
}

}  // namespace
