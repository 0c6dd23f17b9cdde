// VCONVERT end to end: its window and step lines at each pause, the record it makes of SYSVELD.DAT,
// the missing-file path that leaves every file alone, and what a failing file operation leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "backup_pair.hpp"
#include "common/journal.hpp"
#include "common/suserrecord.hpp"
#include "converter_checks.hpp"
#include "support/scripted.hpp"
#include "sys_convert/vconvert.hpp"

namespace {

using namespace converter_checks;
using common::OLDSUSERRECORD;
using common::SUSERRECORD;
using platform::FileOp;
using scripted::TestSystem;

constexpr const char* OLD_NAME = "SYSVELD.DAT";
constexpr const char* NEW_NAME = "VELDINFO.DAT";

int run_vconvert(TestSystem& t) { return t.run_program<sys_convert::VConvert>(); }

template <std::size_t N>
std::string bytes_of(const common::RecordImage<N>& r) {
    return std::string(r.bytes.begin(), r.bytes.end());
}

using Strings = std::array<std::string, 7>;

// What VCONVERT writes: the seven strings on a zeroed record, log "1" "Veldor.log", RESERVED.
std::string converted(const Strings& strings, std::int32_t reserved) {
    SUSERRECORD ur;
    for (std::size_t i = 0; i < 7; ++i) ur.set(common::SYSTEM_STRINGS[i], strings[i]);
    ur.set(SUSERRECORD::LOGS, "1");
    ur.set(SUSERRECORD::LOGNAME, "Veldor.log");
    ur.set(SUSERRECORD::RESERVED, reserved);
    return bytes_of(ur);
}

// An old record whose strings fill their capacities, with every flag set.
const Strings FULL{std::string(35, 'S'), std::string(40, 'N'), std::string(25, 'L'), std::string(20, 'F'),
                   std::string(13, 'P'), std::string(40, 'B'), std::string(40, 'M')};

std::string old_record(const Strings& strings, std::int32_t reserved, std::uint8_t flags) {
    OLDSUSERRECORD our;
    our.bytes.fill(0xEE);  // whatever lies behind the counted characters must not come along
    for (std::size_t i = 0; i < 7; ++i) our.set(common::SYSTEM_STRINGS[i], strings[i]);
    our.set(OLDSUSERRECORD::RESERVED, reserved);
    for (auto f : {OLDSUSERRECORD::VELD, OLDSUSERRECORD::RENUMBER, OLDSUSERRECORD::CLEAN,
                   OLDSUSERRECORD::WRITEINPLACEMODE, OLDSUSERRECORD::LOG})
        our.set(f, flags);
    return bytes_of(our);
}

const Line VERSION{32, 4, " VERSION : 3.40"};
const Line INITIALIZING{27, 8, " Initalizing : VELDINFO.DAT"};
const Line READING{27, 11, " Reading     : SYSVELD.DAT"};
const Line CONVERTING{23, 14, " Converting System Information Now "};
const Line WRITING{27, 17, " Writting    : VELDINFO.DAT"};
const Line MISSING{10, 14, " You Must have the file SYSVELD.DAT in the Same Directory"};

const platform::Screen& frame_of_wait(const TestSystem& t, std::size_t n) {
    return t.device.frames().at(t.device.waits().at(n).frame);
}

std::vector<unsigned> wait_lengths(const TestSystem& t) {
    std::vector<unsigned> ms;
    for (const auto& w : t.device.waits()) ms.push_back(w.ms);
    return ms;
}

TEST(VConvert, ConvertsInItsWindowStepByStep) {
    TestSystem t;
    t.write_file(OLD_NAME, old_record(FULL, -19088744, 1));
    t.write_file(NEW_NAME, std::string(3 * 239, 'x'));  // several records of something older
    EXPECT_EQ(run_vconvert(t), 0);
    EXPECT_EQ(t.read_file(NEW_NAME), converted(FULL, -19088744));
    ASSERT_EQ(wait_lengths(t), (std::vector<unsigned>{1000, 1000, 1000, 1000, 1500}));
    expect_window(frame_of_wait(t, 0), "Vconvert", 34, 22);
    expect_lines(frame_of_wait(t, 0), {VERSION, INITIALIZING});
    expect_lines(frame_of_wait(t, 1), {VERSION, INITIALIZING, READING});
    expect_lines(frame_of_wait(t, 2), {VERSION, INITIALIZING, READING, CONVERTING});
    expect_lines(frame_of_wait(t, 3), {VERSION, INITIALIZING, READING, CONVERTING, WRITING});
    expect_lines(frame_of_wait(t, 4), {VERSION, INITIALIZING, READING, CONVERTING, WRITING});
    expect_farewell(t.device.last_frame());
    EXPECT_EQ(t.read_file(OLD_NAME), old_record(FULL, -19088744, 1));  // read, never changed
}

// Old record contents and what comes of them; the flags never matter.
TEST(VConvert, OldRecordsOfEveryShape) {
    std::string long_old = old_record(FULL, 42, 0) + std::string(71, 'Z');
    std::string overlong = old_record({"Sysop Name", "Board", "", "", "", "", ""}, 0, 1);
    overlong[0] = static_cast<char>(0xFF);  // the name claims 255 characters: cut to 35
    overlong.replace(1, 35, std::string(35, 'Q'));
    overlong[36] = 41;  // one more than the board name's capacity: cut to 40
    overlong.replace(37, 40, std::string(40, 'R'));
    std::string short_old = old_record({"Jane", "Thirteen chars!!!!!!", "", "", "", "", ""}, 0, 0).substr(0, 50);
    struct Case {
        const char* name;
        std::string old;
        Strings strings;
        std::int32_t reserved;
    } cases[] = {
        {"full, flags set", old_record(FULL, 123456789, 1), FULL, 123456789},
        {"short strings, tails behind them",
         old_record({"Bob", "B", "K", "2:1/1", "1", "C:\\", "D:\\M\\"}, -1, 0),
         {"Bob", "B", "K", "2:1/1", "1", "C:\\", "D:\\M\\"},
         -1},
        {"0 bytes", "", {}, 0},
        {"50 bytes: the missing bytes are zero",
         short_old,
         {"Jane", std::string("Thirteen char") + std::string(7, '\0')},
         0},
        {"length bytes above the capacity", overlong, {std::string(35, 'Q'), std::string(40, 'R')}, 0},
        {"longer than one record", long_old, FULL, 42},
    };
    for (const auto& c : cases) {
        TestSystem t;
        t.write_file(OLD_NAME, c.old);
        EXPECT_EQ(run_vconvert(t), 0) << c.name;
        EXPECT_EQ(t.read_file(NEW_NAME), converted(c.strings, c.reserved)) << c.name;
    }
}

// SYSVELD.DAT missing, or held by another program so that it cannot be opened exclusively: only
// the missing-file line, every file left alone, and still the farewell and exit code 0.
TEST(VConvert, WithoutAUsableSysveldNothingIsTouched) {
    for (bool held : {false, true}) {
        for (bool had_new : {false, true}) {
            SCOPED_TRACE(std::string(held ? "held" : "missing") + (had_new ? ", VELDINFO.DAT present" : ""));
            TestSystem t;
            platform::OpenResult holder;
            if (held) {
                t.write_file(OLD_NAME, old_record(FULL, 1, 1));
                holder = t.files().open(OLD_NAME, {platform::Access::Read, platform::Share::DenyNone});
                ASSERT_TRUE(holder.ok());
            }
            const std::string existing = std::string(239, 'k') + "and more";
            if (had_new) t.write_file(NEW_NAME, existing);
            EXPECT_EQ(run_vconvert(t), 0);
            EXPECT_EQ(wait_lengths(t), (std::vector<unsigned>{2000, 1500}));
            expect_window(frame_of_wait(t, 0), "Vconvert", 34, 22);
            expect_lines(frame_of_wait(t, 0), {VERSION, MISSING});
            expect_farewell(t.device.last_frame());
            if (had_new)
                EXPECT_EQ(t.read_file(NEW_NAME), existing);
            else
                EXPECT_FALSE(t.exists(NEW_NAME));
        }
    }
}

// A VELDINFO.DAT that VELD-SYS holds open (deny-none) cannot be taken exclusively: the program
// stops with error 5 before it writes anything, and VELD-SYS's record stays.
TEST(VConvert, AVeldinfoHeldByTheEditorIsLeftAlone) {
    TestSystem t;
    t.write_file(OLD_NAME, old_record(FULL, 1, 1));
    const std::string existing = converted({"Editor's"}, 5);
    t.write_file(NEW_NAME, existing);
    platform::OpenResult editor = t.files().open(NEW_NAME, {platform::Access::ReadWrite, platform::Share::DenyNone});
    ASSERT_TRUE(editor.ok());
    EXPECT_EQ(run_vconvert(t), 5);
    EXPECT_EQ(t.read_file(NEW_NAME), existing);
}

// Each failing operation stops the program with its code, the window still up and no farewell.
// VELDINFO.DAT is written once, at the writing step: a failure before it leaves the file as it
// was, one after the record is written leaves the converted record at its start.
TEST(VConvert, FailingFileOperationsStopWithTheirCodeAndLeaveAWholeRecord) {
    const std::string source = old_record(FULL, 99, 1);
    const std::string before = std::string(239, 'o') + std::string(239, 'p');
    struct Case {
        const char* name;
        FileOp op;
        int err;
        int skip;
        int code;
        std::optional<std::string> left;  // nullopt: no VELDINFO.DAT at all
        bool had_new = true;
        bool backed_up = false;  // VELDINFO.BAK written (a step of the record's replace)
    } cases[] = {
        {"SYSVELD.DAT's open", FileOp::Open, EACCES, 2, 5, before},
        {"SYSVELD.DAT's read", FileOp::Read, EIO, 0, 162, before},
        {"VELDINFO.DAT's open", FileOp::Open, EMFILE, 3, 4, before},
        {"VELDINFO.DAT's create", FileOp::Create, EROFS, 0, 150, std::nullopt, false},
        {"the backup's write", FileOp::Write, ENOSPC, 0, 101, before},
        {"the backup's rename", FileOp::Rename, EIO, 0, 101, before},
        // The backup is renamed into place with the record, so a failure before leaves none.
        {"the record's write", FileOp::Write, ENOSPC, 1, 101, before},
        // A VELDINFO.DAT made for the record and not filled is removed again.
        {"the write into a new file", FileOp::Write, ENOSPC, 0, 101, std::nullopt, false},
        {"the sync of a new file", FileOp::Sync, EIO, 0, 101, std::nullopt, false},
        // A VELDINFO.DAT of another length than a record's is replaced whole.
        {"the record's rename", FileOp::Rename, EIO, 1, 101, before},
        {"the sync", FileOp::Sync, EIO, 3, 101, converted(FULL, 99), true, true},
        // A failed close of an existence check's trial open is a failure, never "not found".
        {"the first existence check's close", FileOp::Close, EIO, 0, 101, before},
        {"VELDINFO.DAT's close before it is replaced", FileOp::Close, EIO, 1, 101, before},
        {"VELDINFO.DAT's close", FileOp::Close, EIO, 6, 101, converted(FULL, 99), true, true},
        {"SYSVELD.DAT's close", FileOp::Close, EIO, 7, 101, converted(FULL, 99), true, true},
        {"the last existence check's close", FileOp::Close, EIO, 8, 101, converted(FULL, 99), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSystem t;
        t.write_file(OLD_NAME, source);
        if (c.had_new) t.write_file(NEW_NAME, before);
        t.faults.fail(c.op, c.err, c.skip);
        t.redirect_out();
        EXPECT_EQ(run_vconvert(t), c.code);
        char lead[32];
        std::snprintf(lead, sizeof lead, "Runtime error %03d at ", c.code);
        // After the record's rename, a line says the file is in place but not confirmed by the disk.
        EXPECT_TRUE(std::regex_match(
            t.out_text(), std::regex("(.* is in place .*\n)?" + std::string(lead) + "[0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << t.out_text();
        EXPECT_EQ(t.read_file(NEW_NAME), c.left);
        expect_window(t.device.last_frame(), "Vconvert", 34, 22);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(t.board()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected_names{OLD_NAME};
        if (c.left) expected_names.push_back(NEW_NAME);
        if (c.backed_up) expected_names.insert(expected_names.begin() + 1, "VELDINFO.BAK");
        EXPECT_EQ(names, expected_names);
        if (c.backed_up) {
            EXPECT_EQ(t.read_file("VELDINFO.BAK"), before);
        }
    }
}

// A record of one record's length is converted in place, its backup kept in one step with the
// save: whatever stops the run, VELDINFO.DAT and VELDINFO.BAK are the old record with the older
// backup, or the converted record with the old one as its backup.
TEST(VConvert, ARecordSavedInPlaceKeepsItsBackupInOneStepWithTheSave) {
    backup_pair::expect_every_stop_leaves_a_pair(
        {NEW_NAME, "VELDINFO.BAK", "VELDINFO.JNL", converted({"Old"}, 5), "the older backup", converted(FULL, 99),
         [](TestSystem& t) {
             t.write_file(OLD_NAME, old_record(FULL, 99, 1));
             t.redirect_out();
             run_vconvert(t);
         },
         [](TestSystem& t) { common::roll_back_unfinished_save(t.files(), NEW_NAME); }});
}

}  // namespace
