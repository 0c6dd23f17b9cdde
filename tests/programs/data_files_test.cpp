// The five programs against what may stand under their files' names: every kind of entry, the case
// rule they share, what a failed creation of the area table reports with and without an old table,
// and the temporary file of a killed converter. Each case checks the exit code, that nothing
// changed that should not, and that no file appeared or vanished (no temporary file is left).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "msgedit/veld_msg.hpp"
#include "qbb_convert/veld_qbb.hpp"
#include "ra_convert/veld_ra.hpp"
#include "ra_fixture.hpp"
#include "support/host_files.hpp"
#include "support/scripted.hpp"
#include "sys_convert/vconvert.hpp"
#include "sysedit/veld_sys.hpp"

namespace {

namespace fs = std::filesystem;
using platform::FileOp;
using scripted::Kind;
using scripted::TestSystem;

// A program, what it needs to run (its source file, its keys), and the data file it writes.
struct Program {
    const char* name;
    std::function<int(TestSystem&)> run;
    std::string source;       // the BBS or old file it reads, "" for none
    std::string data;         // the file it writes
    int refused;              // its exit code when `data` names something it may not use
    std::string backup = "";  // where a converter keeps the `data` it replaces
};

void edit_area_1(TestSystem& t) { t.device.keys(" E").line("kinds").line("1").line("2").line("3").esc(); }
void edit_system_information(TestSystem& t) {
    t.device.keys(" 1e");
    for (int i = 0; i < 5; ++i) t.device.line("kinds");
    t.device.esc().esc().esc();
}

const Program PROGRAMS[] = {
    {"veld-msg",
     [](TestSystem& t) {
         edit_area_1(t);
         return t.run_program<msgedit::VeldMsg>();
     },
     "", "VELDOR2.DAT", 103},
    {"veld-sys",
     [](TestSystem& t) {
         edit_system_information(t);
         return t.run_program<sysedit::VeldSys>();
     },
     "", "VELDINFO.DAT", 5},
    {"veld-ra", [](TestSystem& t) { return t.run_program<ra_convert::VeldRa>(); }, "MESSAGES.RA", "VELDOR2.DAT", 103,
     "VELDOR2.BAK"},
    {"veld-qbb", [](TestSystem& t) { return t.run_program<qbb_convert::VeldQbb>(); }, "MSGCFG.DAT", "VELDOR2.DAT", 5,
     "VELDOR2.BAK"},
    {"vconvert", [](TestSystem& t) { return t.run_program<sys_convert::VConvert>(); }, "SYSVELD.DAT", "VELDINFO.DAT", 5,
     "VELDINFO.BAK"},
};

const Program& program(std::string_view name) {
    for (const Program& p : PROGRAMS)
        if (p.name == name) return p;
    throw std::logic_error("no such program");
}

std::string source_bytes(const std::string& source) {
    if (source == "MESSAGES.RA") return ra_fixture::ra_bytes({"General", 30, 7, 500});
    if (source == "MSGCFG.DAT") return std::string(148, 'Q');
    return std::string(229, '\x03');  // SYSVELD.DAT
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The listing after a run that replaced the data file that was there: a converter's backup added.
std::set<std::string> with_backup(std::set<std::string> names, const Program& p) {
    if (!p.backup.empty()) names.insert(p.backup);
    return names;
}

const Kind ALL_KINDS[] = {Kind::Regular, Kind::ReadOnly, Kind::LinkToRegular, Kind::LinkToDevice,
                          Kind::Device,  Kind::Fifo,     Kind::Directory,     Kind::Socket};

// The data file of each kind: a regular file (or one through a link) is used; anything else stops
// the program before it writes, with its code for a file it may not create or open, leaving the
// entry as it was. No open waits on a FIFO or a device.
TEST(DataFiles, EveryKindOfEntryUnderTheDataFilesName) {
    for (const Program& p : PROGRAMS) {
        for (Kind kind : ALL_KINDS) {
            SCOPED_TRACE(std::string(p.name) + ", " + scripted::kind_name(kind));
            TestSystem t;
            if (!p.source.empty()) t.write_file(p.source, source_bytes(p.source));
            if (!scripted::make_kind(kind, t.board() / p.data, "old", t.root())) continue;
            const std::string before = scripted::describe(t.board() / p.data);
            const std::set<std::string> names = listing(t.board());
            t.redirect_out();
            if (scripted::is_usable(kind)) {
                EXPECT_EQ(p.run(t), 0);
                EXPECT_NE(scripted::describe(t.board() / p.data), before);
                EXPECT_EQ(fs::is_symlink(t.board() / p.data), kind == Kind::LinkToRegular);
                EXPECT_EQ(listing(t.board()), with_backup(names, p));
            } else {
                EXPECT_EQ(p.run(t), p.refused);
                EXPECT_EQ(scripted::describe(t.board() / p.data), before);
                EXPECT_EQ(listing(t.board()), names);
            }
        }
    }
}

// The source file of each kind: only a regular file is read. Anything else is not found: the
// converters end with their message and code 1, VCONVERT says SYSVELD.DAT is missing and ends
// with 0; the data file stays as it was.
TEST(DataFiles, EveryKindOfEntryUnderTheSourceFilesName) {
    for (const Program& p : PROGRAMS) {
        if (p.source.empty()) continue;
        for (Kind kind : ALL_KINDS) {
            if (scripted::is_usable(kind)) continue;
            SCOPED_TRACE(std::string(p.name) + ", " + scripted::kind_name(kind));
            TestSystem t;
            if (!scripted::make_kind(kind, t.board() / p.source, source_bytes(p.source), t.root())) continue;
            t.write_file(p.data, "the old data file");
            const std::set<std::string> names = listing(t.board());
            t.redirect_out();
            EXPECT_EQ(p.run(t), p.source == "SYSVELD.DAT" ? 0 : 1);
            EXPECT_EQ(t.read_file(p.data), "the old data file");
            EXPECT_EQ(listing(t.board()), names);
        }
    }
}

#ifndef _WIN32  // a Windows directory holds one spelling of a name
std::string spelled(const std::string& name, char how) {
    std::string result = name;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const bool up = how == 'U' || (how == 'C' && i == 0);
        result[i] = static_cast<char>(up ? std::toupper(result[i]) : std::tolower(result[i]));
    }
    return result;
}

// With several spellings of a data file in the directory, all five programs use the same one: the
// upper-case spelling, else the first in sorted order. The others stay as they were.
TEST(DataFiles, EveryProgramTakesTheSameSpelling) {
    struct Case {
        const char* on_disk;  // spellings: U upper, L lower, C capitalised
        char used;
    } cases[] = {{"UL", 'U'}, {"LU", 'U'}, {"LC", 'C'}, {"L", 'L'}};
    for (const Program& p : PROGRAMS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " with " + c.on_disk);
            TestSystem t;
            if (!p.source.empty()) t.write_file(p.source, source_bytes(p.source));
            for (const char* how = c.on_disk; *how; ++how) t.write_file(spelled(p.data, *how), "old");
            const std::set<std::string> names = listing(t.board());
            t.redirect_out();
            EXPECT_EQ(p.run(t), 0);
            for (const char* how = c.on_disk; *how; ++how)
                EXPECT_EQ(t.read_file(spelled(p.data, *how)) != "old", *how == c.used) << spelled(p.data, *how);
            EXPECT_EQ(listing(t.board()), with_backup(names, p));
        }
    }
}
#endif

// A table that cannot be created gives one code whether an old table is there or not: 103 from
// VELD-RA (the write finds the file not open), the creation's own code from VELD-QBB; too many
// open files is 4 from both, on every host.
TEST(DataFiles, AFailedCreationGivesTheSameCodeWithAndWithoutAnOldTable) {
    struct Case {
        int err;
        int ra_code;
        int qbb_code;
    } cases[] = {{EROFS, 103, 150}, {EACCES, 103, 5}, {ENOSPC, 103, 101}, {EMFILE, 4, 4}};
    for (const char* name : {"veld-ra", "veld-qbb"}) {
        const Program& p = program(name);
        for (const Case& c : cases) {
            for (bool old_table : {true, false}) {
                SCOPED_TRACE(std::string(name) + " errno " + std::to_string(c.err) + (old_table ? " old table" : ""));
                TestSystem t;
                t.write_file(p.source, source_bytes(p.source));
                if (old_table) t.write_file(p.data, "the old table");
                const std::set<std::string> names = listing(t.board());
                t.faults.fail(FileOp::Create, c.err);
                t.redirect_out();
                EXPECT_EQ(p.run(t), p.refused == 103 ? c.ra_code : c.qbb_code);
                EXPECT_EQ(t.read_file(p.data), old_table ? std::optional<std::string>("the old table") : std::nullopt);
                EXPECT_EQ(listing(t.board()), names);
            }
        }
    }
}

// The temporary file ".VELDOR2.DAT.new" of a converter killed during its write is taken over by
// the next run and gone after it; one that a running converter holds refuses the write, and no
// backup is made.
TEST(DataFiles, TheTemporaryFileOfAKilledConverterIsTakenOver) {
    for (const char* name : {"veld-ra", "veld-qbb"}) {
        for (bool still_held : {false, true}) {
            SCOPED_TRACE(std::string(name) + (still_held ? ", held" : ", left behind"));
            const Program& p = program(name);
            TestSystem t;
            t.write_file(p.source, source_bytes(p.source));
            t.write_file(p.data, "the old table");
            t.write_file(".VELDOR2.DAT.new", std::string(20000, 'h'));
            {
                const scripted::FileHold holder(t.board() / ".VELDOR2.DAT.new", still_held);
                ASSERT_EQ(holder.holds(), still_held);
                t.redirect_out();
                EXPECT_EQ(p.run(t), still_held ? p.refused : 0);
            }
            EXPECT_EQ(t.read_file(p.data)->size(), still_held ? 13u : 29600u);
            std::set<std::string> after{p.source, p.data};
            if (still_held) after.insert(".VELDOR2.DAT.new");
            EXPECT_EQ(listing(t.board()), still_held ? after : with_backup(after, p));
        }
    }
}

}  // namespace
