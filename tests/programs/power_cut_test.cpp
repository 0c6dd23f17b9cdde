// A record saved in place and cut short by a power cut (the fault hook writes part of the record and
// stops the run there, as the machine would) is rolled back by the next program that opens the
// file: the file is old again byte for byte, and its journal is gone. A file replaced whole after
// the cut never gets the journal's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backup_pair.hpp"
#include "common/areatable.hpp"
#include "common/suserrecord.hpp"
#include "msgedit/veld_msg.hpp"
#include "support/scripted.hpp"
#include "sysedit/veld_sys.hpp"
#include "table/veld_table.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using scripted::TestSystem;

struct Result {
    int code;
    std::string out, err;
};

Result veld_table(TestSystem& t, std::vector<std::string> args, const std::string& in = "") {
    std::istringstream input(in);
    std::ostringstream out, err;
    table::Io io{t.files(), input, out, err, false};
    const int code = table::run_veld_table(args, io);
    return {code, out.str(), err.str()};
}

// A whole table in which every byte differs from its neighbours, so a mix of two records shows.
std::string patterned_table() {
    std::string bytes(common::AREA_TABLE_SIZE, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

std::string system_record() {
    common::SUSERRECORD ur;
    ur.set(common::SUSERRECORD::SYSOPNAME, "Jane Sysop");
    ur.set(common::SUSERRECORD::SYSTEMNAME, "The Harbour BBS");
    return std::string(ur.bytes.begin(), ur.bytes.end());
}

void run_veld_msg(TestSystem& t) { t.run_program<msgedit::VeldMsg>(); }
void run_veld_sys(TestSystem& t) { t.run_program<sysedit::VeldSys>(); }

// Area 28 lies across a 4 096-byte page of the table: the half-written record a cut leaves there.
void save_area_28(TestSystem& t) {
    t.device.keys(" G").line("28").keys("E").line("cut short").line("1").line("2").line("3").esc();
    run_veld_msg(t);
}

void save_system_names(TestSystem& t) {
    t.device.keys(" 1e");
    for (int i = 0; i < 5; ++i) t.device.line("cut short");
    t.device.esc().esc().esc();
    run_veld_sys(t);
}

void load_system_record(TestSystem& t) {
    std::string json = veld_table(t, {"show", "--json", "VELDINFO.DAT"}).out;
    json.replace(json.find("Jane Sysop"), 10, "Cut  Short");
    veld_table(t, {"load"}, json);
}

TEST(PowerCut, ASaveCutShortIsRolledBackByTheNextProgramThatOpensTheFile) {
    struct Opener {
        const char* what;
        std::function<void(TestSystem&)> open;
    };
    const Opener table_openers[] = {
        {"veld-msg",
         [](TestSystem& t) {
             t.device.keys(" ").esc();
             run_veld_msg(t);
         }},
        {"veld-table show",
         [](TestSystem& t) {
             EXPECT_EQ(veld_table(t, {"show", "VELDOR2.DAT"}).code, 0);
         }},
    };
    const Opener record_openers[] = {
        {"veld-sys",
         [](TestSystem& t) {
             t.device.keys(" 1").esc().esc();
             run_veld_sys(t);
         }},
        {"veld-table show",
         [](TestSystem& t) {
             EXPECT_EQ(veld_table(t, {"show", "VELDINFO.DAT"}).code, 0);
         }},
    };
    struct Case {
        const char* what;
        const char* file;
        std::string before;
        std::function<void(TestSystem&)> save;
        std::span<const Opener> openers;
    } cases[] = {
        {"veld-msg's save of area 28", "VELDOR2.DAT", patterned_table(), save_area_28, table_openers},
        {"veld-sys's save", "VELDINFO.DAT", system_record(), save_system_names, record_openers},
        {"veld-table load of the system record", "VELDINFO.DAT", system_record(), load_system_record, record_openers},
    };
    for (const Case& c : cases) {
        for (const Opener& next : c.openers) {
            SCOPED_TRACE(std::string(c.what) + ", then " + next.what);
            TestSystem t;
            t.write_file(c.file, c.before);
            t.faults.cut_short(60);
            EXPECT_THROW(c.save(t), platform::PowerCut);
            t.device.flush_input();  // the keys the cut run did not read
            const std::string journal = c.file == std::string("VELDOR2.DAT") ? "VELDOR2.JNL" : "VELDINFO.JNL";
            ASSERT_TRUE(t.exists(journal));
            ASSERT_NE(t.read_file(c.file), c.before);  // the cut left part of the new record
            next.open(t);
            EXPECT_EQ(t.read_file(c.file), c.before);
            EXPECT_FALSE(t.exists(journal));
        }
    }
}

// A table replaced whole after the cut (veld-table load, as a converter replaces it) is the new
// table: the journal of the save that did not finish is dropped first, never put into the new file.
TEST(PowerCut, AReplaceAfterTheCutDropsTheJournal) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", patterned_table());
    t.faults.cut_short(60);
    EXPECT_THROW(save_area_28(t), platform::PowerCut);
    t.device.flush_input();
    const Result loaded =
        veld_table(t, {"load", "--clear-others"},
                   R"({"format": "area-table", "version": 1, "records": 200, "areas": [{"area": 5, "NAME": "new"}]})");
    ASSERT_EQ(loaded.code, 0) << loaded.err;
    const std::optional<std::string> table = t.read_file("VELDOR2.DAT");
    EXPECT_FALSE(t.exists("VELDOR2.JNL"));
    t.device.keys(" ").esc();
    run_veld_msg(t);
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), table);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->substr(27 * 148, 148), std::string(148, '\0'));
}

// The system record's backup is kept in one step with its save in place: whatever stops the load,
// the record and VELDINFO.BAK are the old record with the older backup, or the new record with the
// old one as its backup.
TEST(PowerCut, ALoadOfTheSystemRecordKeepsItsBackupInOneStepWithTheSave) {
    const std::string old = system_record();
    TestSystem shown;
    shown.write_file("VELDINFO.DAT", old);
    std::string json = veld_table(shown, {"show", "--json", "VELDINFO.DAT"}).out;
    json.replace(json.find("Jane Sysop"), 10, "Jo Newsysop");
    std::string changed = old;
    changed.replace(1, 11, "Jo Newsysop");
    changed[0] = 11;
    backup_pair::expect_every_stop_leaves_a_pair({"VELDINFO.DAT", "VELDINFO.BAK", "VELDINFO.JNL", old,
                                                  "the older backup", changed,
                                                  [&](TestSystem& t) { veld_table(t, {"load"}, json); },
                                                  [](TestSystem& t) {
                                                      veld_table(t, {"show", "VELDINFO.DAT"});
                                                  }});
}

// A load that is refused leaves the record and the older backup as they were.
TEST(PowerCut, ARefusedLoadOfTheSystemRecordLeavesTheOlderBackup) {
    struct Case {
        const char* what;
        std::function<std::optional<platform::UpdateLock>(TestSystem&, platform::FileSystem&)> refuse;
        std::vector<std::string> args;
        int code;
    };
    std::vector<Case> cases = {
        {"a read-only record",
         [](TestSystem& t, platform::FileSystem&) {
             std::filesystem::permissions(t.board() / "VELDINFO.DAT", std::filesystem::perms::owner_read);
             return std::nullopt;
         },
         {"load"},
         2},
        {"the record held by another program past --wait",
         [](TestSystem&, platform::FileSystem& other) {
             return std::optional<platform::UpdateLock>(other.lock_for_update("VELDINFO.DAT"));
         },
         {"load", "--wait", "0"},
         4},
    };
#ifndef _WIN32
    // A FIFO under the temporary name of the backup, or of the journal: neither is written.
    for (const char* temporary : {".VELDINFO.BAK.new", ".VELDINFO.JNL.new"})
        cases.push_back({temporary,
                         [temporary](TestSystem& t, platform::FileSystem&) {
                             EXPECT_EQ(::mkfifo((t.board() / temporary).c_str(), 0600), 0);
                             return std::nullopt;
                         },
                         {"load"},
                         2});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSystem t;
        t.write_file("VELDINFO.DAT", system_record());
        t.write_file("VELDINFO.BAK", "the older backup");
        std::string json = veld_table(t, {"show", "--json", "VELDINFO.DAT"}).out;
        json.replace(json.find("Jane Sysop"), 10, "Jo Newsysop");
        platform::FileSystem other(t.board().string());
        const std::optional<platform::UpdateLock> held = c.refuse(t, other);
        const Result refused = veld_table(t, c.args, json);
        EXPECT_EQ(refused.code, c.code) << refused.err;
        EXPECT_EQ(t.read_file("VELDINFO.DAT"), system_record());
        EXPECT_EQ(t.read_file("VELDINFO.BAK"), "the older backup");
        EXPECT_FALSE(t.exists("VELDINFO.JNL"));
    }
}

}  // namespace
