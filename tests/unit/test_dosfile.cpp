#include "platform/dos/dosfile.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/ending_signals.hpp"
#include "platform/dos/errors.hpp"
#include "platform/terminal/terminal.hpp"
#include "support/host_files.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using scripted::Kind;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The DOS code a call fails with, or 0 when it returns.
int code_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& error) {
        return error.code;
    }
    return 0;
}

// The detail line of the error a call fails with ("" when it has none or returns).
std::string detail_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& error) {
        return error.detail;
    }
    return {};
}

// The (skip + 1)-th next operation `op` fails with `err`; the caller sees DOS code `code`.
struct InjectedFault {
    FileOp op;
    int err;
    int skip;
    int code;
};

class DosFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dosfile.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        aside = dir.string() + ".aside";
        fs::create_directory(aside);
        files = FileSystem(dir.string(), dir.string(), &faults);
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove_all(aside);
    }
    // Empties the directory (and what links pointed to) for the next case.
    void clean() {
        for (const fs::path& where : {dir, aside})
            for (const auto& entry : fs::directory_iterator(where)) fs::remove_all(entry.path());
    }

    void put(const std::string& name, std::string_view content) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    std::string content(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> entries(const fs::path& where) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir;
    fs::path aside;  // what links in `dir` point to
    FaultInjector faults;
    FileSystem files;  // cwd and root are the temporary directory
};

TEST(DosCodeForErrno, MapsEveryKnownErrnoAndOneCodeForTheRest) {
    struct Case {
        int err;
        int read_code;
        int write_code;
    };
    const Case cases[] = {
        {ENOENT, 2, 2},     {ENOTDIR, 3, 3},     {ENAMETOOLONG, 3, 3}, {EMFILE, 4, 4},     {ENFILE, 4, 4},
        {EACCES, 5, 5},     {EPERM, 5, 5},       {EISDIR, 5, 5},       {EEXIST, 5, 5},     {EBUSY, 5, 5},
        {EAGAIN, 5, 5},     {EWOULDBLOCK, 5, 5}, {ELOOP, 5, 5},        {ENOSPC, 162, 101}, {EDQUOT, 162, 101},
        {EFBIG, 162, 101},  {EROFS, 150, 150},   {ENXIO, 152, 152},    {ENODEV, 152, 152}, {EIO, 162, 101},
        {EINVAL, 162, 162}, {12345, 162, 162},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_code_for_errno(c.err, false), c.read_code) << "errno " << c.err;
        EXPECT_EQ(dos_code_for_errno(c.err, true), c.write_code) << "errno " << c.err;
    }
}

TEST_F(DosFileTest, FindsEveryPartWithoutRegardToCase) {
    put("VELDOR2.DAT", "");
    put("srv/bbs/ra/messages.ra", "");
    put("ra/MESSAGES.RA", "");
    const std::string root = dir.string();
    FileSystem at_root(root, root);
    FileSystem at_srv(root + "/srv", root);
    struct Case {
        const FileSystem& fs;
        const char* dos_name;
        const char* found;
    };
    const Case cases[] = {
        {at_root, "veldor2.dat", "/VELDOR2.DAT"},
        {at_root, "/srv/bbs/ra/MESSAGES.RA", "/srv/bbs/ra/messages.ra"},
        {at_root, "/srv/bbs/ra\\MESSAGES.RA", "/srv/bbs/ra/messages.ra"},
        {at_root, "\\SRV\\BBS\\RA\\Messages.Ra", "/srv/bbs/ra/messages.ra"},
        {at_srv, "C:\\RA\\MESSAGES.RA", "/ra/MESSAGES.RA"},
        {at_srv, "c:ra/messages.ra", "/ra/MESSAGES.RA"},
        {at_srv, "c:/", ""},
        {at_srv, "BBS\\Ra\\messages.RA", "/srv/bbs/ra/messages.ra"},
        {at_srv, "bbs//ra/", "/srv/bbs/ra"},
        // Parts that do not exist yet come out in upper case, below the part that does.
        {at_srv, "bbs\\ra\\veldor2.dat", "/srv/bbs/ra/VELDOR2.DAT"},
        {at_srv, "bbs\\new\\sub\\file.dat", "/srv/bbs/NEW/SUB/FILE.DAT"},
        {at_root, "C:\\srv\\Bbs\\new.dat", "/srv/bbs/NEW.DAT"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fs.host_path(c.dos_name), root + c.found) << c.dos_name;
}

// Of the names that match without regard to case, every lookup takes the upper-case spelling
// where it exists, else the first in sorted order; directories as files.
TEST_F(DosFileTest, TheUpperCaseSpellingWinsThenTheFirstInSortedOrder) {
    struct Case {
        std::vector<std::string> on_disk;
        const char* asked;
        const char* found;
    } cases[] = {
        {{"VELDOR2.DAT", "veldor2.dat"}, "veldor2.dat", "VELDOR2.DAT"},
        {{"veldor2.dat", "VELDOR2.DAT"}, "Veldor2.Dat", "VELDOR2.DAT"},
        {{"veldor2.dat", "vELDOR2.DAT", "Veldor2.dat"}, "VELDOR2.DAT", "Veldor2.dat"},
        {{"veldor2.dat"}, "VELDOR2.DAT", "veldor2.dat"},
        {{"sub/x.dat", "Sub/x.dat", "SUB/x.dat"}, "sub\\X.DAT", "SUB/x.dat"},
        {{"sub/x.dat", "Sub/X.DAT"}, "SUB\\x.dat", "Sub/X.DAT"},
    };
    for (const Case& c : cases) {
        clean();
        for (const std::string& name : c.on_disk) put(name, name);
        EXPECT_EQ(files.host_path(c.asked), (dir / c.found).string()) << c.asked;
        EXPECT_EQ(content(files.host_path(c.asked).substr(dir.string().size() + 1)), c.found) << c.asked;
    }
}

TEST_F(DosFileTest, CreatesNewNamesInUpperCaseAndReusesExistingOnes) {
    put("Sub/veldor2.dat", "old content");
    for (const char* name : {"veldinfo.dat", "SUB\\newfile.dat", "sub\\VELDOR2.DAT"}) {
        auto created = files.create(name, Share::Compatibility);
        ASSERT_TRUE(created.ok()) << name << ": " << created.error;
        created.file.write(bytes("x"));
        created.file.close();
    }
    EXPECT_EQ(entries(dir), (std::set<std::string>{"Sub", "VELDINFO.DAT"}));
    EXPECT_EQ(entries(dir / "Sub"), (std::set<std::string>{"NEWFILE.DAT", "veldor2.dat"}));
    EXPECT_EQ(content("Sub/veldor2.dat"), "x");
    EXPECT_TRUE(files.open("VELDINFO.dat").ok());
}

TEST_F(DosFileTest, FailedOpensGiveTheDosCodeAndNoFile) {
    put("VELDOR2.DAT", "1234");
    fs::create_directory(dir / "AREA");
    const OpenMode read{Access::Read, Share::DenyNone};
    struct Case {
        std::function<OpenResult()> open;
        int code;
        const char* what;
    };
    const Case cases[] = {
        {[&] { return files.open(""); }, 2, "empty name"},
        {[&] { return files.create("", Share::Compatibility); }, 2, "empty name created"},
        {[&] { return files.open("missing.dat"); }, 2, "missing file"},
        {[&] { return files.open("nodir\\missing.dat"); }, 3, "missing directory"},
        {[&] { return files.create("nodir\\new.dat", Share::Compatibility); }, 3, "created in missing directory"},
        {[&] { return files.open("veldor2.dat\\x.dat"); }, 3, "file used as directory"},
        {[&] { return files.open("area"); }, 5, "directory"},
        {[&] { return files.open("area", read); }, 5, "directory read only"},
        {[&] { return files.create("area", Share::Compatibility); }, 5, "directory created"},
    };
    for (const Case& c : cases) {
        OpenResult result = c.open();
        EXPECT_EQ(result.error, c.code) << c.what;
        EXPECT_FALSE(result.file.is_open()) << c.what;
    }
    EXPECT_EQ(content("VELDOR2.DAT"), "1234");
}

// A name that stands for anything but a regular file (a symlink to one is followed) is neither
// opened nor replaced, and opening it never waits; a file without write bits opens for reading
// only. Whatever is refused stays exactly as it was, and no temporary file is left.
TEST_F(DosFileTest, OnlyRegularFilesOpenAndNothingElseIsReplaced) {
    const std::vector<std::uint8_t> table = bytes("new table");
    struct Op {
        const char* what;
        std::function<int()> run;
        int refused;  // the code for a name that is not a usable file
    } ops[] = {
        {"open", [&] { return files.open("veldor2.dat").error; }, 5},
        {"open for reading",
         [&] {
             return files.open("veldor2.dat", {Access::Read, Share::DenyNone}).error;
         },
         5},
        {"create", [&] { return files.create("veldor2.dat", Share::Compatibility).error; }, 5},
        {"create new",
         [&] {
             return files.create_new("veldor2.dat", {Access::ReadWrite, Share::DenyNone}).error;
         },
         5},
        {"replace", [&] { return code_of([&] { files.replace("veldor2.dat", table); }); }, 103},
        {"replace with its own code",
         [&] { return code_of([&] { files.replace("veldor2.dat", table, CreateFailure::OwnCode); }); }, 5},
    };
    for (Kind kind : {Kind::Regular, Kind::ReadOnly, Kind::LinkToRegular, Kind::LinkToDevice, Kind::Device, Kind::Fifo,
                      Kind::Directory, Kind::Socket}) {
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(scripted::kind_name(kind)) + ", " + op.what);
            clean();
            if (!scripted::make_kind(kind, dir / "VELDOR2.DAT", "old", aside)) {
                std::cout << "cannot make a " << scripted::kind_name(kind) << " here\n";
                break;
            }
            const std::string before = scripted::describe(dir / "VELDOR2.DAT");
            const bool reading_only = op.what == std::string("open for reading");
            const bool usable = scripted::is_usable(kind) || (kind == Kind::ReadOnly && reading_only);
            EXPECT_EQ(op.run(), usable ? 0 : op.refused);
            if (!usable) {
                EXPECT_EQ(scripted::describe(dir / "VELDOR2.DAT"), before);
            }
            EXPECT_EQ(fs::is_symlink(dir / "VELDOR2.DAT"), before.starts_with("link"));
            EXPECT_EQ(entries(dir), std::set<std::string>{"VELDOR2.DAT"});
        }
    }
}

TEST_F(DosFileTest, ReadsAndWritesRecordsAtThePosition) {
    auto created = files.create("table.dat", Share::DenyNone);
    ASSERT_TRUE(created.ok());
    DosFile file = std::move(created.file);
    file.write(bytes("AAAABBBB"));
    file.seek(2);
    file.write(bytes("cc"));
    EXPECT_EQ(file.size(), 8u);

    std::vector<std::uint8_t> record(4);
    file.seek(4);
    file.read_exact(record);
    EXPECT_EQ(record, bytes("BBBB"));
    file.seek(6);
    EXPECT_EQ(file.read_some(record), 2u);
    file.seek(6);
    EXPECT_EQ(code_of([&] { file.read_exact(record); }), 100);

    file.truncate(3);
    EXPECT_EQ(file.size(), 3u);
    file.close();
    EXPECT_EQ(content("TABLE.DAT"), "AAc");
}

TEST_F(DosFileTest, FailuresAreReportedAtTheCallersPlace) {
    DosFile never_opened;
    std::vector<std::uint8_t> record(4);
    const std::function<void()> calls[] = {
        [&] { never_opened.seek(0); },           [&] { never_opened.read_exact(record); },
        [&] { never_opened.read_some(record); }, [&] { never_opened.write(record); },
        [&] { never_opened.truncate(0); },       [&] { never_opened.size(); },
        [&] { never_opened.close(); },
    };
    for (const auto& call : calls) EXPECT_EQ(code_of(call), 103);

    auto created = files.create("x.dat", Share::Compatibility);
    created.file.close();
    EXPECT_EQ(code_of([&] { created.file.write(record); }), 103);

    const platform::CallSite here;
    try {
        never_opened.read_exact(record);
        FAIL() << "no error";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.place.segment, ErrorPlace::of(here).segment);
        EXPECT_EQ(error.place.offset, here.line + 2);
    }
}

TEST_F(DosFileTest, InjectedFaultsFailLikeTheRealOnes) {
    put("TABLE.DAT", "0123456789");
    const InjectedFault cases[] = {
        {FileOp::Write, ENOSPC, 0, 101},   {FileOp::Write, EIO, 1, 101}, {FileOp::Write, EDQUOT, 0, 101},
        {FileOp::Read, EIO, 0, 162},       {FileOp::Read, EIO, 2, 162},  {FileOp::Seek, EINVAL, 0, 162},
        {FileOp::Truncate, EROFS, 0, 150}, {FileOp::Sync, EIO, 0, 101},  {FileOp::Close, EIO, 0, 101},
    };
    for (const InjectedFault& c : cases) {
        auto opened = files.open("table.dat");
        ASSERT_TRUE(opened.ok());
        DosFile& file = opened.file;
        faults.fail(c.op, c.err, c.skip);
        std::vector<std::uint8_t> one(1);
        int code = 0;
        for (int n = 0; n <= c.skip && code == 0; ++n) {
            code = code_of([&] {
                switch (c.op) {
                case FileOp::Write: file.write(one); break;
                case FileOp::Read: file.read_exact(one); break;
                case FileOp::Seek: file.seek(1); break;
                case FileOp::Truncate: file.truncate(10); break;
                case FileOp::Sync: file.sync(); break;
                default: file.close(); break;
                }
            });
            EXPECT_EQ(code, n == c.skip ? c.code : 0) << "errno " << c.err << " at operation " << n;
        }
        // An injected failure of close still releases the file.
        EXPECT_EQ(file.is_open(), c.op != FileOp::Close);
        faults.clear();
    }
    EXPECT_EQ(content("TABLE.DAT"), std::string("\0", 1) + "123456789");

    faults.fail(FileOp::Open, EACCES);
    EXPECT_EQ(files.open("table.dat").error, 5);
    faults.fail(FileOp::Open, ENOENT);
    EXPECT_EQ(files.open("nodir\\table.dat").error, 3);
    faults.fail(FileOp::Create, ENOSPC);
    EXPECT_EQ(files.create("table.dat", Share::Compatibility).error, 101);
    EXPECT_EQ(content("TABLE.DAT"), std::string("\0", 1) + "123456789");
}

// A write that the disk cannot take fails with 101; one that was to make the file longer leaves
// it at the length it had, so a full disk never leaves part of a record behind.
TEST_F(DosFileTest, AWriteTheDiskCannotTakeFailsWith101AndLeavesTheLength) {
    put("VELDOR2.DAT", std::string(148, 'a'));
    auto opened = files.open("veldor2.dat");
    ASSERT_TRUE(opened.ok());
    opened.file.seek(148);
    {
        scripted::FileSizeLimit disk(600);
        EXPECT_EQ(code_of([&] { opened.file.write(std::vector<std::uint8_t>(1000, 'b')); }), 101);
    }
    EXPECT_EQ(content("VELDOR2.DAT"), std::string(148, 'a'));
}

TEST_F(DosFileTest, SharingModesConflictAmongOurOwnOpens) {
    put("VELDOR2.DAT", "keep");
    struct Case {
        Share first;
        Share second;
        int code;
    };
    const Case cases[] = {
        {Share::Exclusive, Share::DenyNone, 5},  {Share::DenyNone, Share::Exclusive, 5},
        {Share::Exclusive, Share::Exclusive, 5}, {Share::Compatibility, Share::Exclusive, 5},
        {Share::DenyNone, Share::DenyNone, 0},   {Share::Compatibility, Share::DenyNone, 0},
    };
    for (const Case& c : cases) {
        auto first = files.open("veldor2.dat", OpenMode{Access::ReadWrite, c.first});
        ASSERT_TRUE(first.ok());
        auto second = files.open("VELDOR2.DAT", OpenMode{Access::ReadWrite, c.second});
        EXPECT_EQ(second.error, c.code);
        EXPECT_EQ(second.file.is_open(), c.code == 0);
        first.file.close();
        // Closing releases the lock.
        EXPECT_TRUE(files.open("VELDOR2.DAT", OpenMode{Access::ReadWrite, c.second}).ok());
    }
}

TEST_F(DosFileTest, CreateNeverTruncatesAnExclusivelyHeldFile) {
    put("VELDINFO.DAT", "system record");
    auto held = files.open("veldinfo.dat", OpenMode{Access::ReadWrite, Share::Exclusive});
    ASSERT_TRUE(held.ok());
    auto created = files.create("VELDINFO.DAT", Share::Compatibility);
    EXPECT_EQ(created.error, 5);
    EXPECT_FALSE(created.file.is_open());
    EXPECT_EQ(content("VELDINFO.DAT"), "system record");
    held.file.close();

    auto again = files.create("VELDINFO.DAT", Share::Exclusive);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.file.size(), 0u);
}

// A new file is made with O_EXCL: one that another program puts under the name between the
// failed open and the creation (a converter renaming its table into place) is opened, not emptied.
TEST_F(DosFileTest, CreatingANewFileNeverEmptiesOneThatAppearedMeanwhile) {
    const OpenMode shared{Access::ReadWrite, Share::DenyNone};
    auto created = files.create_new("veldor2.dat", shared);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.file.size(), 0u);
    created.file.close();
    fs::remove(dir / "VELDOR2.DAT");

    faults.interrupt(FileOp::Create, [&] { put("VELDOR2.DAT", "the converter's table"); });
    auto opened = files.create_new("veldor2.dat", shared);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.file.size(), 21u);
    EXPECT_EQ(content("VELDOR2.DAT"), "the converter's table");
}

TEST_F(DosFileTest, ReplaceWritesTheWholeFileAndKeepsPermissionsAndLinks) {
    put("real/TABLE.DAT", "old");
    ::chmod((dir / "real/TABLE.DAT").c_str(), 0640);
    fs::create_symlink("real/TABLE.DAT", dir / "VELDOR2.DAT");

    files.replace("veldor2.dat", bytes("new table"));
    EXPECT_TRUE(fs::is_symlink(dir / "VELDOR2.DAT"));
    EXPECT_EQ(content("real/TABLE.DAT"), "new table");
    EXPECT_EQ(fs::status(dir / "real/TABLE.DAT").permissions(), fs::perms(0640));
    EXPECT_EQ(entries(dir / "real"), std::set<std::string>{"TABLE.DAT"});

    files.replace("new.dat", bytes("fresh"));
    EXPECT_EQ(content("NEW.DAT"), "fresh");
}

TEST_F(DosFileTest, FailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
    put("VELDOR2.DAT", "old table bytes");
    const InjectedFault cases[] = {
        {FileOp::Create, EACCES, 0, 103}, {FileOp::Write, ENOSPC, 0, 101}, {FileOp::Write, EIO, 0, 101},
        {FileOp::Sync, EIO, 0, 101},      {FileOp::Close, EIO, 0, 101},    {FileOp::Rename, EIO, 0, 101},
        {FileOp::Rename, EROFS, 0, 150},  {FileOp::Rename, EACCES, 0, 5},
    };
    for (const InjectedFault& c : cases) {
        faults.fail(c.op, c.err, c.skip);
        EXPECT_EQ(code_of([&] { files.replace("veldor2.dat", bytes("new")); }), c.code) << "errno " << c.err;
        EXPECT_EQ(content("VELDOR2.DAT"), "old table bytes");
        EXPECT_EQ(entries(dir), std::set<std::string>{"VELDOR2.DAT"});
        faults.clear();
    }
    EXPECT_EQ(code_of([&] { files.replace("nodir\\veldor2.dat", bytes("new")); }), 103);
    EXPECT_EQ(code_of([&] { files.replace("", bytes("new")); }), 103);

    auto held = files.open("VELDOR2.DAT", OpenMode{Access::ReadWrite, Share::Exclusive});
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(code_of([&] { files.replace("veldor2.dat", bytes("new")); }), 103);
    EXPECT_EQ(content("VELDOR2.DAT"), "old table bytes");
}

// A replace that keeps a backup: whatever fails, before or at either rename, the table and the
// older backup (or none) are as they were, and no temporary file is left. The faults count the
// operations of both files: the backup's are first.
TEST_F(DosFileTest, AFailedReplaceKeepingABackupLeavesTheTableAndTheOlderBackup) {
    const InjectedFault cases[] = {
        {FileOp::Create, EACCES, 1, 103}, {FileOp::Write, ENOSPC, 0, 101}, {FileOp::Write, ENOSPC, 1, 101},
        {FileOp::Sync, EIO, 0, 101},      {FileOp::Sync, EIO, 1, 101},     {FileOp::Close, EIO, 1, 101},
        {FileOp::Rename, EIO, 0, 101},    {FileOp::Rename, EROFS, 1, 150},  // the table's: the backup goes back
    };
    for (bool older : {true, false}) {
        for (const InjectedFault& c : cases) {
            SCOPED_TRACE(std::string(older ? "an older backup" : "no backup") + ", errno " + std::to_string(c.err) +
                         " at operation " + std::to_string(static_cast<int>(c.op)) + " after " +
                         std::to_string(c.skip));
            clean();
            put("VELDOR2.DAT", "the table");
            if (older) put("VELDOR2.BAK", "the older backup");
            faults.fail(c.op, c.err, c.skip);
            EXPECT_EQ(code_of([&] { files.replace_keeping("veldor2.dat", "veldor2.bak", bytes("new table")); }),
                      c.code);
            faults.clear();
            EXPECT_EQ(content("VELDOR2.DAT"), "the table");
            const std::set<std::string> names =
                older ? std::set<std::string>{"VELDOR2.BAK", "VELDOR2.DAT"} : std::set<std::string>{"VELDOR2.DAT"};
            EXPECT_EQ(entries(dir), names);
            if (older) {
                EXPECT_EQ(content("VELDOR2.BAK"), "the older backup");
            }
        }
    }
    // Done: the backup is exactly the table replaced, one generation; none for the same bytes.
    EXPECT_TRUE(files.replace_keeping("veldor2.dat", "veldor2.bak", bytes("new table")));
    EXPECT_EQ(content("VELDOR2.BAK"), "the table");
    EXPECT_FALSE(files.replace_keeping("veldor2.dat", "veldor2.bak", bytes("new table")));
    EXPECT_EQ(content("VELDOR2.BAK"), "the table");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"VELDOR2.BAK", "VELDOR2.DAT"}));
}

// Two replaces of one table at once: the second waits for the first to end, and its backup is the
// first one's table, so neither run's table is lost.
TEST_F(DosFileTest, ASecondReplaceKeepingABackupWaitsForTheFirst) {
    put("VELDOR2.DAT", "the table");
    FileSystem other(dir.string(), dir.string());
    std::thread second;
    faults.interrupt(FileOp::Rename, [&] {
        second = std::thread([&] { other.replace_keeping("VELDOR2.DAT", "VELDOR2.BAK", bytes("second table")); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    EXPECT_TRUE(files.replace_keeping("veldor2.dat", "veldor2.bak", bytes("first table")));
    second.join();
    EXPECT_EQ(content("VELDOR2.DAT"), "second table");
    EXPECT_EQ(content("VELDOR2.BAK"), "first table");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"VELDOR2.BAK", "VELDOR2.DAT"}));
}

// An old table that is there but cannot be opened is not taken for none: the replace stops with its
// code and changes nothing.
TEST_F(DosFileTest, AReplaceKeepingABackupStopsAtAnOldTableItCannotOpen) {
    for (int err : {EIO, EINTR, ENOLCK, EMFILE}) {
        SCOPED_TRACE(err);
        clean();
        put("VELDOR2.DAT", "the table");
        faults.fail(FileOp::Open, err);
        EXPECT_EQ(code_of([&] { files.replace_keeping("veldor2.dat", "veldor2.bak", bytes("new")); }),
                  dos_code_for_errno(err, false));
        faults.clear();
        EXPECT_EQ(content("VELDOR2.DAT"), "the table");
        EXPECT_EQ(entries(dir), std::set<std::string>{"VELDOR2.DAT"});
    }
}

// The temporary file is ".VELDOR2.DAT.new" beside the table. One that a killed run left behind is
// taken over and gone after the next replace; one that another run holds now, or anything under
// that name that is not a plain file of its own, refuses the replace and is left alone.
// A temporary file left behind is taken over only when it is a plain file of the runner's with one
// link that no run holds; anything else is left as it is, the replace refused with a line that
// names it and its owner.
TEST_F(DosFileTest, TheTemporaryFileHasAFixedNameThatTheNextRunTakesOver) {
    const fs::path temp = dir / ".VELDOR2.DAT.new";
    const std::string me = std::string(::getpwuid(::geteuid()) ? ::getpwuid(::geteuid())->pw_name : "");
    int holder = -1;
    bool set_up = true;
    struct Case {
        const char* what;
        std::function<void()> leave;
        std::string says;  // empty: taken over
    } cases[] = {
        {"left by a killed run", [&] { put(".VELDOR2.DAT.new", std::string(40000, 'k')); }, ""},
        {"held by a run now",
         [&] {
             put(".VELDOR2.DAT.new", "half written");
             holder = ::open(temp.c_str(), O_RDWR);
             struct flock lock {};
             lock.l_type = F_WRLCK;
             ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
         },
         ".VELDOR2.DAT.new is being written by another run of " + me},
        {"a symlink", [&] { scripted::make_kind(Kind::LinkToRegular, temp, "elsewhere", aside); },
         ".VELDOR2.DAT.new (a symbolic link of " + me + ") is in the way"},
        {"a hard link",
         [&] {
             put(".VELDOR2.DAT.new", "x");
             fs::create_hard_link(temp, aside / "other");
         },
         ".VELDOR2.DAT.new (a file of " + me + " with 2 links) is in the way"},
        {"a FIFO", [&] { scripted::make_kind(Kind::Fifo, temp, "", aside); },
         ".VELDOR2.DAT.new (a FIFO of " + me + ") is in the way"},
        {"a directory", [&] { fs::create_directory(temp); },
         ".VELDOR2.DAT.new (a directory of " + me + ") is in the way"},
        {"another user's file",
         [&] {
             put(".VELDOR2.DAT.new", "theirs");
             set_up = ::chown(temp.c_str(), ::geteuid() + 4242, ::getegid()) == 0;  // root only
         },
         ".VELDOR2.DAT.new (a file of user " + std::to_string(::geteuid() + 4242) + ") is in the way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        put("VELDOR2.DAT", "old table");
        set_up = true;
        c.leave();
        if (!set_up) {
            std::cout << "[ SKIPPED  ] " << c.what << ": cannot be set up by this user\n";
            continue;
        }
        const std::string left = scripted::describe(temp);
        const bool refused = !c.says.empty();
        const auto replace = [&] { files.replace("veldor2.dat", bytes("new table")); };
        EXPECT_EQ(code_of(replace), refused ? 103 : 0);
        EXPECT_EQ(content("VELDOR2.DAT"), refused ? "old table" : "new table");
        EXPECT_EQ(scripted::describe(temp), refused ? left : "nothing");
        if (refused) {
            EXPECT_NE(detail_of(replace).find(c.says), std::string::npos) << detail_of(replace);
        }
        if (holder >= 0) ::close(holder);
        holder = -1;
    }
}

// The update lock: one per file among FileSystems (as among programs), shared within one, and
// granted on the file the name refers to when it is granted.
TEST_F(DosFileTest, TheUpdateLockIsWaitedForAndFollowsAReplace) {
    put("VELDOR2.DAT", "old table");
    FileSystem other(dir.string(), dir.string());
    UpdateLock held = files.lock_for_update("veldor2.dat");
    ASSERT_TRUE(held.held());
    EXPECT_TRUE(files.lock_for_update("VELDOR2.DAT").held());  // shared, and let go again
    std::atomic<bool> granted{false};
    std::atomic<bool> follows{false};
    std::thread waiter([&] {
        UpdateLock mine = other.lock_for_update("VELDOR2.DAT");
        granted = true;
        OpenResult now = other.open("VELDOR2.DAT");
        follows = mine.holds(now.file);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(granted);
    files.replace("VELDOR2.DAT", bytes("new table"));  // under the lock held already
    EXPECT_FALSE(granted);
    held = UpdateLock{};
    waiter.join();
    EXPECT_TRUE(granted);
    EXPECT_TRUE(follows);
    EXPECT_EQ(content("VELDOR2.DAT"), "new table");
    EXPECT_FALSE(files.lock_for_update("NOTHERE.DAT").held());

    // Holding one file's lock, a run does not wait for another's: 5 at once, no deadlock.
    put("MSGCFG.DAT", "areas");
    UpdateLock table = files.lock_for_update("VELDOR2.DAT");
    UpdateLock theirs = other.lock_for_update("MSGCFG.DAT");
    EXPECT_EQ(code_of([&] { files.lock_for_update("MSGCFG.DAT"); }), 5);
    EXPECT_NE(detail_of([&] { files.lock_for_update("MSGCFG.DAT"); }).find("MSGCFG.DAT is being changed by another"),
              std::string::npos);
}

// A file made by create_new and not filled is removed again; one that was there is not.
TEST_F(DosFileTest, AFileMadeAndNotFilledIsRemovedAgain) {
    OpenResult made = files.create_new("VELDINFO.DAT", {});
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(made.created);
    files.remove_created(made.file, "VELDINFO.DAT");
    EXPECT_FALSE(fs::exists(dir / "VELDINFO.DAT"));
    put("VELDINFO.DAT", "there");
    OpenResult existing = files.create_new("veldinfo.dat", {});
    ASSERT_TRUE(existing.ok());
    EXPECT_FALSE(existing.created);
}

// A file is made together with a sync of its directory, so a power cut cannot take a made file
// away again; where the directory cannot be synced the file is not made (and one there is kept).
TEST_F(DosFileTest, AFileIsMadeWithItsDirectorySynced) {
    faults.fail(FileOp::Sync, EIO);
    EXPECT_EQ(files.create_new("VELDOR2.DAT", {}).error, 101);
    EXPECT_FALSE(fs::exists(dir / "VELDOR2.DAT"));
    faults.fail(FileOp::Sync, EIO);
    EXPECT_EQ(files.create("VELDOR2.DAT", Share::Compatibility).error, 101);
    EXPECT_FALSE(fs::exists(dir / "VELDOR2.DAT"));
    put("VELDOR2.DAT", "there");
    faults.fail(FileOp::Sync, EIO);
    EXPECT_TRUE(files.create_new("veldor2.dat", {}).ok());
    EXPECT_EQ(content("VELDOR2.DAT"), "there");
}

// remove takes away the name itself: a link there goes, the file it points to stays.
TEST_F(DosFileTest, RemoveTakesAwayTheNameNeverALinksTarget) {
    put("TARGET.DAT", "kept");
    fs::create_symlink(dir / "TARGET.DAT", dir / "VELDOR2.JNL");
    files.remove("veldor2.jnl");
    EXPECT_FALSE(fs::is_symlink(dir / "VELDOR2.JNL"));
    EXPECT_EQ(content("TARGET.DAT"), "kept");
    files.remove("veldor2.jnl");  // gone already: nothing to do
    faults.fail(FileOp::Sync, EIO);
    EXPECT_EQ(code_of([&] { files.remove("target.dat"); }), 101);
}

// Links in a sticky directory that everyone may write to are followed as the kernel's
// protected_symlinks rule follows them: the runner's own, or the directory owner's; for writing,
// the directory owner's only to a file that owner may write (root's file here may not).
TEST_F(DosFileTest, LinksInASharedDirectoryAreFollowedOnlyAsTheKernelWould) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    fs::permissions(dir, fs::perms(01777));
    put("victim", "precious");
    struct Case {
        uid_t link_owner;
        uid_t dir_owner;
        bool read;
        bool written;
    } cases[] = {{0, 0, true, true}, {4242, 0, false, false}, {4242, 4242, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("link of " + std::to_string(c.link_owner) + " in a directory of " + std::to_string(c.dir_owner));
        fs::remove(dir / "VELDOR2.DAT");
        fs::create_symlink(dir / "victim", dir / "VELDOR2.DAT");
        ASSERT_EQ(::lchown((dir / "VELDOR2.DAT").c_str(), c.link_owner, c.link_owner), 0);
        ASSERT_EQ(::chown(dir.c_str(), c.dir_owner, c.dir_owner), 0);
        EXPECT_EQ(files.open("VELDOR2.DAT", {Access::Read, Share::DenyNone}).error, c.read ? 0 : 5);
        OpenResult opened = files.open("VELDOR2.DAT");
        EXPECT_EQ(opened.error, c.written ? 0 : 5);
        EXPECT_EQ(opened.detail.empty(), c.written);
        EXPECT_EQ(code_of([&] { files.replace("VELDOR2.DAT", bytes("table"), CreateFailure::OwnCode); }),
                  c.written ? 0 : 5);
        EXPECT_EQ(content("victim"), c.written ? "table" : "precious");
        put("victim", "precious");
    }
    ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
    fs::permissions(dir, fs::perms(0700));
}

// In any directory, a link of another user's is followed for writing only to a file that user could
// write without it: their own, or one its mode lets them write (by their groups, or everyone's).
// Any other is refused with 5 and a line naming the link, its owner and its target, and nothing is
// written; reading through it stays as it was. Links of the runner's own and of root are followed.
TEST_F(DosFileTest, ALinkOfAnotherUserIsWrittenThroughOnlyToAFileThatUserMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link and a file to other users";
    const passwd* daemon = ::getpwnam("daemon");
    if (!daemon) GTEST_SKIP() << "needs the daemon user";
    const uid_t other = daemon->pw_uid;
    const fs::path victim = aside / "victim";
    struct Case {
        const char* what;
        uid_t link_owner;
        uid_t file_owner;
        gid_t file_group;
        fs::perms mode;
        bool written;
    } cases[] = {
        {"root's file, mode 600", other, 0, 0, fs::perms(0600), false},
        {"root's file, mode 644", other, 0, 0, fs::perms(0644), false},
        {"root's file in the link owner's group, group-writable", other, 0, daemon->pw_gid, fs::perms(0664), true},
        {"root's file, writable by everyone", other, 0, 0, fs::perms(0666), true},
        {"the link owner's own file", other, other, 0, fs::perms(0600), true},
        {"root's link", 0, 4242, 4242, fs::perms(0600), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        std::ofstream(victim, std::ios::binary) << "precious";
        ASSERT_EQ(::chown(victim.c_str(), c.file_owner, c.file_group), 0);
        fs::permissions(victim, c.mode);
        fs::create_symlink(victim, dir / "VELDOR2.DAT");
        ASSERT_EQ(::lchown((dir / "VELDOR2.DAT").c_str(), c.link_owner, c.link_owner), 0);

        EXPECT_TRUE(files.open("veldor2.dat", {Access::Read, Share::DenyNone}).ok());
        OpenResult opened = files.open("veldor2.dat", {Access::ReadWrite, Share::DenyNone});
        EXPECT_EQ(opened.error, c.written ? 0 : 5);
        if (!c.written) {
            EXPECT_EQ(opened.detail, (dir / "VELDOR2.DAT").string() + " is a symbolic link of daemon to " +
                                         victim.string() + ", which daemon may not write: not followed");
        }
        EXPECT_EQ(code_of([&] { files.replace("VELDOR2.DAT", bytes("table"), CreateFailure::NotOpen); }),
                  c.written ? 0 : 5);
        EXPECT_EQ(code_of([&] { (void)files.lock_for_update("VELDOR2.DAT"); }), c.written ? 0 : 5);
        std::ifstream written(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), c.written ? "table" : "precious");
        EXPECT_TRUE(fs::is_symlink(dir / "VELDOR2.DAT"));
    }
}

// SIGTERM, SIGHUP or another signal that ends the program, at any point of a replace, ends it
// (through the handlers the terminal device installs: SIGTERM by the signal, a hang-up with the
// break's 255) with the old table in place and no temporary file left.
TEST_F(DosFileTest, ASignalDuringAReplaceLeavesNoTemporaryFile) {
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGVTALRM}) {
        const std::function<bool(int)> ended_by_it = [sig](int status) {
            if (sig == SIGHUP) return WIFEXITED(status) && WEXITSTATUS(status) == platform::BREAK_EXIT_CODE;
            return WIFSIGNALED(status) && WTERMSIG(status) == sig;
        };
        for (FileOp op : {FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
            SCOPED_TRACE(std::to_string(sig) + " at operation " + std::to_string(static_cast<int>(op)));
            clean();
            put("VELDOR2.DAT", "old table");
            EXPECT_EXIT(
                {
                    ::setsid();  // no controlling terminal: the device only installs its handlers
                    TerminalDevice device;
                    faults.interrupt(op, [sig] { ::raise(sig); });
                    files.replace("veldor2.dat", bytes("new table"));
                    std::exit(0);
                },
                ended_by_it, "");
            EXPECT_EQ(content("VELDOR2.DAT"), "old table");
            EXPECT_EQ(entries(dir), std::set<std::string>{"VELDOR2.DAT"});
        }
    }
}

// A signal that ends the program at any step of a replace keeping a backup (the backup's step or
// the table's: each operation comes first for the backup) leaves the table and the older backup as
// they were, and no temporary file: between the two renames, the older backup is put back.
TEST_F(DosFileTest, ASignalAtAnyStepOfAReplaceKeepingABackupLeavesBothAsTheyWere) {
    // Runs `action` as the (skip + 1)-th next operation `op` starts.
    const std::function<void(FileOp, int, std::function<void()>)> at = [&](FileOp op, int skip,
                                                                           std::function<void()> action) {
        if (skip == 0) return faults.interrupt(op, std::move(action));
        faults.interrupt(op, [=, &at] { at(op, skip - 1, action); });
    };
    for (bool older : {true, false}) {
        for (FileOp op : {FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
            for (int skip : {0, 1}) {
                SCOPED_TRACE(std::string(older ? "an older backup" : "no backup") + ", operation " +
                             std::to_string(static_cast<int>(op)) + " after " + std::to_string(skip));
                clean();
                put("VELDOR2.DAT", "the table");
                if (older) put("VELDOR2.BAK", "the older backup");
                EXPECT_EXIT(
                    {
                        platform::install_signal_handlers(platform::SignalPolicy::Command);
                        at(op, skip, [] { ::raise(SIGTERM); });
                        files.replace_keeping("veldor2.dat", "veldor2.bak", bytes("new table"));
                        std::exit(0);
                    },
                    ::testing::KilledBySignal(SIGTERM), "");
                EXPECT_EQ(content("VELDOR2.DAT"), "the table");
                if (older) {
                    EXPECT_EQ(content("VELDOR2.BAK"), "the older backup");
                }
                const std::set<std::string> names =
                    older ? std::set<std::string>{"VELDOR2.BAK", "VELDOR2.DAT"} : std::set<std::string>{"VELDOR2.DAT"};
                EXPECT_EQ(entries(dir), names);
            }
        }
    }
}

// A program without the terminal device: SIGINT, SIGTERM, SIGHUP or another ending signal (SIGPIPE
// too) at any point of a replace ends it by that signal, the old table in place and no temporary file left; a signal ignored at start
// stays ignored and the replace goes through.
TEST_F(DosFileTest, ASignalDuringAReplaceWithoutTheTerminalDeviceEndsByIt) {
    struct Case {
        int sig;
        bool ignored_at_start;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
                 {SIGHUP, true},  {SIGUSR2, false}, {SIGPIPE, false}};
    for (const Case& c : cases) {
        const std::function<bool(int)> ended_as_expected = [c](int status) {
            if (c.ignored_at_start) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return WIFSIGNALED(status) && WTERMSIG(status) == c.sig;
        };
        for (FileOp op : {FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
            SCOPED_TRACE(std::to_string(c.sig) + (c.ignored_at_start ? " ignored" : "") + " at operation " +
                         std::to_string(static_cast<int>(op)));
            clean();
            put("VELDOR2.DAT", "old table");
            EXPECT_EXIT(
                {
                    ::signal(c.sig, c.ignored_at_start ? SIG_IGN : SIG_DFL);
                    platform::install_signal_handlers(platform::SignalPolicy::Command);
                    faults.interrupt(op, [&c] { ::raise(c.sig); });
                    files.replace("veldor2.dat", bytes("new table"));
                    std::exit(0);
                },
                ended_as_expected, "");
            EXPECT_EQ(content("VELDOR2.DAT"), c.ignored_at_start ? "new table" : "old table");
            EXPECT_EQ(entries(dir), std::set<std::string>{"VELDOR2.DAT"});
        }
    }
}

// Past the file size limit (SIGXFSZ ignored, as the tools do) a write fails with 101 and leaves
// the file byte for byte as it was: the old bytes it overwrote are put back, what it added is cut.
TEST_F(DosFileTest, AWriteCutShortByTheFileSizeLimitLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::size_t old_size;
        std::uint64_t at;
        std::size_t written;
    } cases[] = {
        {"a record overwritten across the limit", 239, 0, 239},
        {"a record overwritten and the file made longer", 200, 148, 148},
        {"a record added at the end", 148, 148, 148},
    };
    constexpr rlim_t LIMIT = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        const std::string old(c.old_size, 'o');
        put("VELDINFO.DAT", old);
        const auto write_under_the_limit = [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{LIMIT, LIMIT};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto opened = files.open("veldinfo.dat");
            if (!opened.ok()) std::exit(1);
            opened.file.seek(c.at);
            std::exit(code_of([&] { opened.file.write(std::vector<std::uint8_t>(c.written, 'n')); }));
        };
        EXPECT_EXIT(write_under_the_limit(), ::testing::ExitedWithCode(101), "");
        EXPECT_EQ(content("VELDINFO.DAT"), old);
    }
}

TEST_F(DosFileTest, AnOpenFileNoLongerRefersToTheNameAfterAReplace) {
    put("VELDINFO.DAT", "one");
    auto opened = files.open("veldinfo.dat", OpenMode{Access::ReadWrite, Share::DenyNone});
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(files.still_refers_to(opened.file, "VELDINFO.DAT"));
    files.replace("VELDINFO.DAT", bytes("two"));
    EXPECT_FALSE(files.still_refers_to(opened.file, "VELDINFO.DAT"));

    auto reopened = files.open("veldinfo.dat");
    ASSERT_TRUE(reopened.ok());
    fs::remove(dir / "VELDINFO.DAT");
    EXPECT_FALSE(files.still_refers_to(reopened.file, "VELDINFO.DAT"));

    // Found under a lower-case name: it stands until the upper-case spelling appears beside it.
    put("veldinfo.dat", "lower");
    auto lower = files.open("VELDINFO.DAT");
    ASSERT_TRUE(lower.ok());
    EXPECT_TRUE(files.still_refers_to(lower.file, "VELDINFO.DAT"));
    put("VELDINFO.DAT", "upper");
    EXPECT_FALSE(files.still_refers_to(lower.file, "veldinfo.dat"));
    fs::remove(dir / "VELDINFO.DAT");
    EXPECT_TRUE(files.still_refers_to(lower.file, "veldinfo.dat"));
}

// No write bit in the mode is the DOS read-only attribute: it binds every user, root included.
TEST_F(DosFileTest, AReadOnlyFileCannotBeOpenedForWritingOrReplaced) {
    put("MESSAGES.RA", "areas");
    ::chmod((dir / "MESSAGES.RA").c_str(), 0444);
    EXPECT_EQ(files.open("messages.ra").error, 5);
    EXPECT_EQ(files.create_new("messages.ra", {Access::ReadWrite, Share::DenyNone}).error, 5);
    EXPECT_TRUE(files.open("messages.ra", OpenMode{Access::Read, Share::DenyNone}).ok());
    EXPECT_EQ(files.create("messages.ra", Share::Compatibility).error, 5);
    EXPECT_EQ(code_of([&] { files.replace("messages.ra", bytes("new")); }), 103);
    EXPECT_EQ(content("MESSAGES.RA"), "areas");
}

}  // namespace
}  // namespace platform
