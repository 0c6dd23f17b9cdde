// VELD-SYS as a whole program: its menu and screens row by row, its keys, the answers it stores in
// VELDINFO.DAT, and what a failing file operation leaves behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/editor_screens.hpp"
#include "common/suserrecord.hpp"
#include "platform/dos/cp437.hpp"
#include "support/host_files.hpp"
#include "support/scripted.hpp"
#include "sysedit/veld_sys.hpp"

namespace {

using common::SUSERRECORD;
using platform::Attr;
using enum platform::Colour;
using platform::FileOp;
using scripted::rows;
using scripted::rtrim;
using scripted::TestSystem;

constexpr const char* FILE_NAME = "VELDINFO.DAT";

int run_sys(TestSystem& t) { return t.run_program<sysedit::VeldSys>(); }

std::string bytes_of(const SUSERRECORD& ur) { return std::string(ur.bytes.begin(), ur.bytes.end()); }

SUSERRECORD record_of(std::string_view bytes) {
    SUSERRECORD ur;
    std::copy_n(bytes.begin(), std::min(bytes.size(), SUSERRECORD::SIZE), ur.bytes.begin());
    return ur;
}

// A record as another run saved it, with older characters left behind some of its strings.
SUSERRECORD stored_record() {
    SUSERRECORD ur;
    ur.set(SUSERRECORD::SYSOPNAME, "Jonathan Longername");
    ur.set(SUSERRECORD::SYSOPNAME, "Jane Sysop");
    ur.set(SUSERRECORD::SYSTEMNAME, "The Harbour BBS");
    ur.set(SUSERRECORD::LOCATION, "Kiel");
    ur.set(SUSERRECORD::FIDONET, "2:240/1234");
    ur.set(SUSERRECORD::PHONE, "+49-431-12345");
    ur.set(SUSERRECORD::BBSPATH, "C:\\BBS\\");
    ur.set(SUSERRECORD::MAILPATH, "C:\\MSGBASE\\");
    common::set_log(ur, common::LOG_CHOICES[2]);
    ur.set(SUSERRECORD::RESERVED, -123456789);
    return ur;
}

const std::string PRESS = "PRESS <E>dit Current Area  or  <Esc> to Save & Exit.";

std::string rule_row() {
    std::string row = " ";
    for (int i = 0; i < 75; ++i) row += "─";
    return row;
}

// The whole screen as one text, so that a line wrapped at the right edge reads on.
std::string screen_text(const platform::Screen& s) {
    std::string text;
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) text += TestSystem::row_text(s, r);
    return text;
}

TEST(VeldSys, MenuRowsColoursAndTheFarewell) {
    TestSystem t;
    t.device.keys(" ").esc();
    EXPECT_EQ(run_sys(t), 0);
    const platform::Screen& menu = t.device.frame_at_key(1);
    EXPECT_EQ(TestSystem::row(menu, 3), "              █                V E L D - S Y S               █░░");
    EXPECT_EQ(TestSystem::row(menu, 5), "              █     -=-  System Configuration Editor  -=-    █░░");
    EXPECT_EQ(TestSystem::row(menu, 10), "                            VERSION : 3.40");
    EXPECT_EQ(rows(menu, 12, 19), (std::vector<std::string>{
                                      "",
                                      "                   < 1 > System Configuration Editor",
                                      "                   < 4 > Path & Log Information Menu",
                                      "",
                                      "                   <Esc> Quit Veldor Configuration Editor",
                                      "               " + std::string(49, '_'),
                                      "",
                                      "                    Choose Now :",
                                  }));
    EXPECT_EQ(TestSystem::attr(menu, 20, 13), common::EDITOR_TEXT);
    EXPECT_EQ(TestSystem::attr(menu, 21, 19), common::EDITOR_TEXT);
    EXPECT_EQ(menu.cursor_row, 18);
    EXPECT_EQ(menu.cursor_col, 33);
    EXPECT_EQ(TestSystem::row(t.device.last_frame(), 5), "                 ║            V  E  L  D  O  R           ║");
    EXPECT_FALSE(t.exists(FILE_NAME));  // the menu alone touches no file
}

TEST(VeldSys, SystemInformationScreenShowsTheRecordAndEscWritesNothing) {
    TestSystem t;
    const std::string stored = bytes_of(stored_record()) + "tail of an older record";
    t.write_file(FILE_NAME, stored);
    t.device.keys(" 1").esc().esc();
    EXPECT_EQ(run_sys(t), 0);
    const platform::Screen& screen = t.device.frame_at_key(2);
    EXPECT_EQ(TestSystem::row(screen, 5), "              █     -=-  System Configuration Editor  -=-    █░░");
    EXPECT_EQ(rows(screen, 12, 20), (std::vector<std::string>{
                                        "                Sysop Name         : Jane Sysop",
                                        "                System Name        : The Harbour BBS",
                                        "                Location           : Kiel",
                                        "                Fidonet No         : 2:240/1234",
                                        "                Phone No           : +49-431-12345",
                                        "",
                                        rule_row(),
                                        "",
                                        "             " + PRESS,
                                    }));
    EXPECT_EQ(TestSystem::attr(screen, 17, 12), common::EDITOR_TEXT);
    EXPECT_EQ(TestSystem::attr(screen, 14, 20), Attr::of(White, Black));
    EXPECT_EQ(TestSystem::attr(screen, 65, 20), Attr::of(White, Black));
    EXPECT_EQ(screen.attr, common::EDITOR_TEXT);
    EXPECT_TRUE(t.device.waits().empty());  // no reading line, no pause
    EXPECT_EQ(t.read_file(FILE_NAME), stored);
}

TEST(VeldSys, PathsScreenShowsTheReadingLineForASecondThenTheRecord) {
    TestSystem t;
    t.write_file(FILE_NAME, bytes_of(stored_record()));
    t.device.keys(" 4").esc().esc();
    EXPECT_EQ(run_sys(t), 0);
    ASSERT_EQ(t.device.waits().size(), 1u);
    EXPECT_EQ(t.device.waits()[0].ms, 1000u);
    const platform::Screen& pause = t.device.frames()[t.device.waits()[0].frame];
    EXPECT_EQ(TestSystem::row(pause, 19), "                    Choose Now :");
    EXPECT_EQ(TestSystem::row(pause, 20), "                    ▄  Reading : VELDINFO.DAT");
    const platform::Screen& screen = t.device.frame_at_key(2);
    EXPECT_EQ(TestSystem::row(screen, 5), "              █    -=- Paths and LOG Information  Menu -=-   █░░");
    EXPECT_EQ(rows(screen, 12, 19), (std::vector<std::string>{
                                        "",
                                        "                Message Path              : C:\\MSGBASE\\",
                                        "",
                                        "                Log File Name             : System.log",
                                        "",
                                        rule_row(),
                                        "",
                                        "            " + PRESS,
                                    }));
    EXPECT_EQ(TestSystem::attr(screen, 13, 19), Attr::of(White, Black));
    EXPECT_EQ(TestSystem::attr(screen, 17, 13), common::EDITOR_TEXT);
}

// Keys other than a screen's own only redraw it; Esc on a screen goes back to the menu and only the
// menu's Esc ends the program. Alt+N (0, 49) and Alt+E (0, 18) are one key each, not "1" or "E".
TEST(VeldSys, KeysOfTheMenuAndTheScreens) {
    TestSystem t;
    t.write_file(FILE_NAME, bytes_of(stored_record()));
    t.device.keys(" ").ext(49).keys("x2").ext(72);  // menu: keys 1-4 redraw it
    t.device.keys("1").ext(18).keys("q5").esc();    // system screen: keys 6-8 redraw it
    t.device.keys("4").ext(18).keys("x").esc();     // paths screen: keys 11-12 redraw it
    t.device.esc();
    EXPECT_EQ(run_sys(t), 0);
    EXPECT_TRUE(t.device.script_done());
    EXPECT_EQ(t.device.keys_read(), 15u);
    const std::string menu_row = "                   < 1 > System Configuration Editor";
    const std::string info_row = "                Sysop Name         : Jane Sysop";
    const std::string path_row = "                Log File Name             : System.log";
    struct Shown {
        std::size_t key;
        int row;
        const std::string& text;
    } shown[] = {{1, 13, menu_row},  {2, 13, menu_row},  {3, 13, menu_row},  {4, 13, menu_row}, {5, 13, menu_row},
                 {6, 12, info_row},  {7, 12, info_row},  {8, 12, info_row},  {9, 12, info_row}, {10, 13, menu_row},
                 {11, 15, path_row}, {12, 15, path_row}, {13, 15, path_row}, {14, 13, menu_row}};
    for (const auto& s : shown) EXPECT_EQ(TestSystem::row(t.device.frame_at_key(s.key), s.row), s.text) << s.key;
    EXPECT_EQ(t.read_file(FILE_NAME), bytes_of(stored_record()));
}

TEST(VeldSys, WithoutTheFileTheInformationScreenCreatesItEmptyWithoutAWord) {
    TestSystem t;
    t.device.keys(" 1").esc().esc();
    EXPECT_EQ(run_sys(t), 0);
    EXPECT_EQ(t.read_file(FILE_NAME), "");
    EXPECT_TRUE(t.device.waits().empty());
    EXPECT_EQ(rows(t.device.frame_at_key(2), 12, 16), (std::vector<std::string>{
                                                          "                Sysop Name         :",
                                                          "                System Name        :",
                                                          "                Location           :",
                                                          "                Fidonet No         :",
                                                          "                Phone No           :",
                                                      }));
}

TEST(VeldSys, WithoutTheFileThePathsScreenSaysCreatingThenReading) {
    TestSystem t;
    t.device.keys(" 4").esc().keys("4").esc().esc();
    EXPECT_EQ(run_sys(t), 0);
    EXPECT_EQ(t.read_file(FILE_NAME), "");
    ASSERT_EQ(t.device.waits().size(), 2u);
    EXPECT_EQ(TestSystem::row(t.device.frames()[t.device.waits()[0].frame], 20),
              "                     ▄  Creating : VELDINFO.DAT");
    EXPECT_EQ(TestSystem::row(t.device.frames()[t.device.waits()[1].frame], 20),
              "                    ▄  Reading : VELDINFO.DAT");
    EXPECT_EQ(TestSystem::row(t.device.frame_at_key(2), 13), "                Message Path              :");
    EXPECT_EQ(TestSystem::row(t.device.frame_at_key(2), 15), "                Log File Name             :");
}

struct InfoCase {
    const char* name;
    std::vector<std::string> answers;
    std::vector<std::string> stored;
};

TEST(VeldSys, SystemInformationEditStoresTheAnswersAsTypedAndKeepsTheRest) {
    const std::string fifty = "Bartholomew Alexander Fitzgerald-Worthington Junio";
    const InfoCase cases[] = {
        {"typed",
         {"  john doe ", "My Board", "Hamburg", "2:240/5", "040-123"},
         {"  john doe ", "My Board", "Hamburg", "2:240/5", "040-123"}},
        {"all empty", {"", "", "", "", ""}, {"", "", "", "", ""}},
        {"cut to capacity",
         {fifty, std::string(45, 'S'), std::string(30, 'L'), std::string(25, 'F'), std::string(20, 'P')},
         {fifty.substr(0, 35), std::string(40, 'S'), std::string(25, 'L'), std::string(20, 'F'), std::string(13, 'P')}},
    };
    const common::StringField fields[] = {SUSERRECORD::SYSOPNAME, SUSERRECORD::SYSTEMNAME, SUSERRECORD::LOCATION,
                                          SUSERRECORD::FIDONET, SUSERRECORD::PHONE};
    for (const auto& c : cases) {
        TestSystem t;
        t.write_file(FILE_NAME, bytes_of(stored_record()));
        t.device.keys(" 1e");
        for (const auto& a : c.answers) t.device.line(a);
        t.device.esc().esc();
        EXPECT_EQ(run_sys(t), 0) << c.name;
        SUSERRECORD expected = stored_record();
        for (std::size_t i = 0; i < 5; ++i) expected.set(fields[i], c.stored[i]);
        EXPECT_EQ(t.read_file(FILE_NAME), bytes_of(expected)) << c.name;
        // The screen drawn after the save shows the new values.
        std::size_t typed = 0;
        for (const auto& a : c.answers) typed += a.size() + 1;
        EXPECT_EQ(TestSystem::row(t.device.frame_at_key(3 + typed), 12),
                  rtrim("                Sysop Name         : " + c.stored[0]))
            << c.name;
    }
}

TEST(VeldSys, SystemInformationEditAsksOnRowsTwelveToSixteen) {
    TestSystem t;
    t.device.keys(" 1e").line("a").line("b").line("c").line("d").line("e").esc().esc();
    EXPECT_EQ(run_sys(t), 0);
    const platform::Screen& asked = t.device.frame_at_key(12);  // the Enter of the fifth answer
    EXPECT_EQ(rows(asked, 12, 16), (std::vector<std::string>{
                                       "                  Sysop Name         : a",
                                       "                  System Name        : b",
                                       "                  Location           : c",
                                       "                  Fidonet No         : d",
                                       "                  Phone No           : e",
                                   }));
    EXPECT_EQ(TestSystem::attr(asked, 19, 12), common::EDITOR_TEXT);
    EXPECT_EQ(t.read_file(FILE_NAME)->size(), 239u);
}

TEST(VeldSys, PathsEditAnswersTable) {
    const std::string forty = "c:\\a\\very\\long\\path\\to\\the\\message\\bases";
    ASSERT_EQ(forty.size(), 40u);
    struct Case {
        std::string path, log;
        std::string mailpath, logs, logname;
    } cases[] = {
        {"c:\\msgs", "1", "C:\\MSGS\\", "1", "veldor.log"},
        {"d:\\hudson\\", "2", "D:\\HUDSON\\", "2", "ra.log"},
        {"", "3", "", "3", "System.log"},
        {"\\", "0", "", "1", "veldor.log"},
        {forty, "4", "C:\\A\\VERY\\LONG\\PATH\\TO\\THE\\MESSAGE\\BASES", "1", "veldor.log"},
        {forty + "\\more", "x", "C:\\A\\VERY\\LONG\\PATH\\TO\\THE\\MESSAGE\\BASES", "1", "veldor.log"},
        {"e:\\über\\", "", "E:\\üBER\\", "1", "veldor.log"},
        {"c:\\x", "23", "C:\\X\\", "2", "ra.log"},
    };
    for (const auto& c : cases) {
        TestSystem t;
        t.write_file(FILE_NAME, bytes_of(stored_record()));
        t.device.keys(" 4e").line(platform::utf8_to_cp437(c.path).bytes).line(c.log).esc().esc();
        EXPECT_EQ(run_sys(t), 0) << c.path;
        SUSERRECORD expected = stored_record();
        expected.set(SUSERRECORD::MAILPATH, platform::utf8_to_cp437(c.mailpath).bytes);
        expected.set(SUSERRECORD::LOGS, c.logs);
        expected.set(SUSERRECORD::LOGNAME, c.logname);
        EXPECT_EQ(t.read_file(FILE_NAME), bytes_of(expected)) << c.path << " / " << c.log;
    }
}

TEST(VeldSys, PathsEditAsksItsTwoQuestions) {
    TestSystem t;
    t.device.keys(" 4e").line("c:\\msgs").line("2").esc().esc();
    EXPECT_EQ(run_sys(t), 0);
    const platform::Screen& asked = t.device.frame_at_key(3 + 8 + 1);  // the Enter of the log answer
    EXPECT_EQ(TestSystem::row(asked, 5), "              █    -=- Paths and LOG Information  Menu -=-   █░░");
    EXPECT_EQ(rows(asked, 12, 16), (std::vector<std::string>{
                                       "                 Message Base Path      : c:\\msgs",
                                       "",
                                       "          1) Veldor.Log  2) Remote Access Log  3) Quickbbs Log",
                                       "",
                                       "                 Which log will you use : 2",
                                   }));
    EXPECT_EQ(TestSystem::row(t.device.frame_at_key(3 + 8 + 2), 13),
              "                Message Path              : C:\\MSGS\\");
    EXPECT_EQ(TestSystem::row(t.device.frame_at_key(3 + 8 + 2), 15),
              "                Log File Name             : ra.log");
}

// Whatever length the file has, its first 239 bytes (zero-filled) are the record, and a save leaves
// exactly one record. A record saved only from the information screen has no path and no log.
TEST(VeldSys, FilesOfAnyLengthAreReadAsOneRecordAndSavedAsOne) {
    std::string content = bytes_of(stored_record());
    content += std::string(61, 'Z');
    for (std::size_t size : {0u, 100u, 239u, 300u}) {
        TestSystem t;
        t.write_file(FILE_NAME, content.substr(0, size));
        t.device.keys(" 1e").line("x").line("").line("").line("").line("").esc().esc();
        EXPECT_EQ(run_sys(t), 0) << size;
        SUSERRECORD expected = record_of(content.substr(0, size));
        expected.set(SUSERRECORD::SYSOPNAME, "x");
        for (auto f : {SUSERRECORD::SYSTEMNAME, SUSERRECORD::LOCATION, SUSERRECORD::FIDONET, SUSERRECORD::PHONE})
            expected.set(f, "");
        EXPECT_EQ(t.read_file(FILE_NAME), bytes_of(expected)) << size;
        if (size == 0) {
            EXPECT_EQ(expected.get(SUSERRECORD::MAILPATH), "");
            EXPECT_EQ(expected.get(SUSERRECORD::LOGS), "");
            EXPECT_EQ(expected.get(SUSERRECORD::RESERVED), 0);
        }
    }
}

TEST(VeldSys, ALengthByteAboveTheCapacityShowsTheCapacity) {
    TestSystem t;
    SUSERRECORD ur = stored_record();
    ur.set(SUSERRECORD::PHONE, "0123456789ABC");
    ur.bytes[SUSERRECORD::PHONE.offset] = 200;
    t.write_file(FILE_NAME, bytes_of(ur));
    t.device.keys(" 1").esc().esc();
    EXPECT_EQ(run_sys(t), 0);
    EXPECT_EQ(TestSystem::row(t.device.frame_at_key(2), 16), "                Phone No           : 0123456789ABC");
}

// Each failing file operation stops the program with its code; the file holds a whole record, the
// one saved last (or the new one, when only what follows its sync failed). A file one record long is
// saved in place through its journal, which a failure leaves behind nowhere; a longer one is
// replaced whole.
TEST(VeldSys, FailingFileOperationsStopWithTheirCodeAndLoseNoRecord) {
    enum class Left { Old, New };
    struct Case {
        const char* name;
        FileOp op;
        int err;
        int skip;
        std::string keys;
        int code;
        Left left;
        bool one_record = false;
    } cases[] = {
        {"write of a save", FileOp::Write, ENOSPC, 0, " 1e", 101, Left::Old},
        {"write of a paths save", FileOp::Write, EIO, 0, " 4e", 101, Left::Old},
        {"rename of a save", FileOp::Rename, EIO, 0, " 1e", 101, Left::Old},
        {"sync of a save", FileOp::Sync, EIO, 0, " 1e", 101, Left::Old},
        {"directory sync of a save", FileOp::Sync, EIO, 1, " 1e", 101, Left::New},
        {"write of the journal", FileOp::Write, ENOSPC, 0, " 1e", 101, Left::Old, true},
        {"write in place", FileOp::Write, ENOSPC, 1, " 1e", 101, Left::Old, true},
        {"sync in place", FileOp::Sync, EIO, 2, " 1e", 101, Left::Old, true},
#ifndef _WIN32  // the directory's sync after the journal's removal: Windows syncs no directory
        {"removal of the journal", FileOp::Sync, EIO, 3, " 1e", 101, Left::New, true},
#endif
        {"read on entry", FileOp::Read, EIO, 0, " 1", 162, Left::Old},
        {"open on entry", FileOp::Open, EACCES, 1, " 4", 5, Left::Old},
        {"reopen of an edit", FileOp::Open, EMFILE, 2, " 1e", 4, Left::Old},
        {"close on Esc", FileOp::Close, EIO, 0, " 1", 101, Left::Old},
    };
    for (const auto& c : cases) {
        TestSystem t;
        const std::string old = bytes_of(stored_record()) + (c.one_record ? "" : "older tail");
        t.write_file(FILE_NAME, old);
        t.faults.fail(c.op, c.err, c.skip);
        t.device.keys(c.keys);
        if (c.keys.ends_with('e'))
            for (int i = 0; i < 5; ++i) t.device.line("new");
        t.device.esc().esc().esc();
        EXPECT_EQ(run_sys(t), c.code) << c.name;
        char expected_line[40];
        std::snprintf(expected_line, sizeof expected_line, "Runtime error %03d at ", c.code);
        EXPECT_NE(screen_text(t.device.last_frame()).find(expected_line), std::string::npos) << c.name;
        if (c.left == Left::Old) {
            EXPECT_EQ(t.read_file(FILE_NAME), old) << c.name;
        } else {
            const std::string now = *t.read_file(FILE_NAME);
            EXPECT_EQ(record_of(now).get(SUSERRECORD::SYSOPNAME), "new") << c.name;
        }
        EXPECT_FALSE(t.exists("VELDINFO.JNL")) << c.name;
    }
}

// Esc while a save waits for another program's update lock gives the save up, in place or
// replaced whole: the program stops with 5, saying what it waited for, and the file is as the other
// program leaves it.
TEST(VeldSys, EscWhileASaveWaitsGivesTheSaveUp) {
    struct Case {
        const char* name;
        std::string keys;
        int answers;
        std::string tail;  // behind the record: a file longer than one is replaced whole
    } cases[] = {
        {"information, in place", " 1e", 5, ""},
        {"paths, replaced", " 4e", 2, "older tail"},
    };
    for (const auto& c : cases) {
        TestSystem t;
        const std::string old = bytes_of(stored_record()) + c.tail;
        t.write_file(FILE_NAME, old);
        platform::FileSystem other(t.board().string());
        const platform::UpdateLock held = other.lock_for_update(FILE_NAME);
        t.device.keys(c.keys);
        for (int i = 0; i < c.answers; ++i) t.device.line("new");
        t.device.while_waiting("\x1b");
        EXPECT_EQ(run_sys(t), 5) << c.name;
        const std::string screen = screen_text(t.device.last_frame());
        EXPECT_NE(screen.find("VELDINFO.DAT is being changed by "), std::string::npos) << c.name << screen;
        EXPECT_NE(screen.find("gave up waiting"), std::string::npos) << c.name;
        EXPECT_NE(screen.find("Runtime error 005 at "), std::string::npos) << c.name;
        EXPECT_EQ(t.read_file(FILE_NAME), old) << c.name;
        EXPECT_FALSE(t.exists("VELDINFO.JNL")) << c.name;
    }
}

// A failed open or create is reported by the next screen output, not at once: the line that would
// follow (the reading line, the banner of the edit) never appears.
TEST(VeldSys, AFailedOpenStopsAtTheNextScreenOutput) {
    TestSystem t;
    t.write_file(FILE_NAME, bytes_of(stored_record()));
    t.faults.fail(FileOp::Open, EACCES, 1);
    t.redirect_out();
    t.device.keys(" 4").esc().esc();
    EXPECT_EQ(run_sys(t), 5);
    const std::string out = t.out_text();
    EXPECT_EQ(out.find("Reading"), std::string::npos);
    EXPECT_NE(out.find("Choose Now : Runtime error 005 at "), std::string::npos) << out;
}

// The edit's banner clears the screen before its first row reports the failed reopen.
TEST(VeldSys, AFailedReopenStopsAtTheBannersFirstRow) {
    TestSystem t;
    t.write_file(FILE_NAME, bytes_of(stored_record()));
    t.faults.fail(FileOp::Open, EMFILE, 2);
    t.device.keys(" 1e").esc().esc();
    EXPECT_EQ(run_sys(t), 4);
    const platform::Screen& s = t.device.last_frame();
    EXPECT_TRUE(TestSystem::row(s, 1).starts_with("Runtime error 004 at ")) << TestSystem::row(s, 1);
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(TestSystem::row(s, row), "") << row;
}

TEST(VeldSys, AFileHeldExclusivelyIsNeitherOpenedNorEmptied) {
    TestSystem t;
    const std::string old = bytes_of(stored_record());
    t.write_file(FILE_NAME, old);
    platform::OpenResult held = t.files().open(FILE_NAME, {platform::Access::ReadWrite, platform::Share::Exclusive});
    ASSERT_TRUE(held.ok());
    t.device.keys(" 1").esc().esc();
    EXPECT_EQ(run_sys(t), 5);
    held.file.close();  // Windows lets nothing else read the file while it is held
    EXPECT_EQ(t.read_file(FILE_NAME), old);
}

TEST(VeldSys, AFailedCreateStopsTheProgramAndLeavesNoFile) {
    TestSystem t;
    t.faults.fail(FileOp::Create, EROFS);
    t.device.keys(" 1").esc().esc();
    EXPECT_EQ(run_sys(t), 150);
    EXPECT_FALSE(t.exists(FILE_NAME));
}

#ifndef _WIN32  // the full disk is a file size limit (RLIMIT_FSIZE), which Windows has not
// A disk that takes only part of the first save leaves the new file empty, not half a record.
TEST(VeldSys, AShortFirstSaveLeavesTheNewFileEmpty) {
    TestSystem t;
    t.device.keys(" 1e").line("a").line("b").line("c").line("d").line("e").esc().esc();
    int rc = 0;
    {
        scripted::FileSizeLimit disk(100);
        rc = run_sys(t);
    }
    EXPECT_EQ(rc, 101);
    EXPECT_EQ(t.read_file(FILE_NAME), "");
}
#endif

TEST(VeldSys, CKPATH) {
    EXPECT_EQ(sysedit::VeldSys::CKPATH("C:\\MSGS"), "C:\\MSGS\\");
    EXPECT_EQ(sysedit::VeldSys::CKPATH("C:\\MSGS\\"), "C:\\MSGS\\");
    EXPECT_EQ(sysedit::VeldSys::CKPATH(""), "");
    EXPECT_EQ(sysedit::VeldSys::CKPATH("\\"), "");
}

}  // namespace
