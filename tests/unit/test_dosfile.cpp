#include "platform/dosfile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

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
        files = FileSystem(dir.string(), dir.string(), &faults);
    }
    void TearDown() override { fs::remove_all(dir); }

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
        {ENOENT, 2, 2},         {ENOTDIR, 3, 3},       {ENAMETOOLONG, 3, 3}, {EMFILE, 4, 4},   {ENFILE, 4, 4},
        {EACCES, 5, 5},         {EPERM, 5, 5},         {EISDIR, 5, 5},       {EEXIST, 5, 5},   {EBUSY, 5, 5},
        {EAGAIN, 5, 5},         {EWOULDBLOCK, 5, 5},   {ENOSPC, 162, 101},   {EDQUOT, 162, 101},
        {EFBIG, 162, 101},      {EROFS, 150, 150},     {ENXIO, 152, 152},    {ENODEV, 152, 152},
        {EIO, 162, 101},        {EINVAL, 162, 162},    {ELOOP, 162, 162},    {12345, 162, 162},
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
        [&] { never_opened.seek(0); },
        [&] { never_opened.read_exact(record); },
        [&] { never_opened.read_some(record); },
        [&] { never_opened.write(record); },
        [&] { never_opened.truncate(0); },
        [&] { never_opened.size(); },
        [&] { never_opened.close(); },
    };
    for (const auto& call : calls) EXPECT_EQ(code_of(call), 103);

    auto created = files.create("x.dat", Share::Compatibility);
    created.file.close();
    EXPECT_EQ(code_of([&] { created.file.write(record); }), 103);

    const auto here = platform::SourceLocation::current();
    try {
        never_opened.read_exact(record);
        FAIL() << "no error";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.place.segment, ErrorPlace::of(here).segment);
        EXPECT_EQ(error.place.offset, here.line() + 2);
    }
}

TEST_F(DosFileTest, InjectedFaultsFailLikeTheRealOnes) {
    put("TABLE.DAT", "0123456789");
    const InjectedFault cases[] = {
        {FileOp::Write, ENOSPC, 0, 101}, {FileOp::Write, EIO, 1, 101},   {FileOp::Write, EDQUOT, 0, 101},
        {FileOp::Read, EIO, 0, 162},     {FileOp::Read, EIO, 2, 162},    {FileOp::Seek, EINVAL, 0, 162},
        {FileOp::Truncate, EROFS, 0, 150}, {FileOp::Close, EIO, 0, 101},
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

TEST_F(DosFileTest, AFullDeviceFailsTheWriteWith101) {
    FileSystem host("/", "/");
    auto opened = host.open("/dev/full", OpenMode{Access::ReadWrite, Share::DenyNone});
    if (!opened.ok()) GTEST_SKIP() << "/dev/full cannot be opened here";
    std::vector<std::uint8_t> record(148, 0x41);
    EXPECT_EQ(code_of([&] { opened.file.write(record); }), 101);
}

TEST_F(DosFileTest, SharingModesConflictAmongOurOwnOpens) {
    put("VELDOR2.DAT", "keep");
    struct Case {
        Share first;
        Share second;
        int code;
    };
    const Case cases[] = {
        {Share::Exclusive, Share::DenyNone, 5},       {Share::DenyNone, Share::Exclusive, 5},
        {Share::Exclusive, Share::Exclusive, 5},      {Share::Compatibility, Share::Exclusive, 5},
        {Share::DenyNone, Share::DenyNone, 0},        {Share::Compatibility, Share::DenyNone, 0},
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
}

TEST_F(DosFileTest, AReadOnlyFileCannotBeOpenedForWritingOrReplaced) {
    put("MESSAGES.RA", "areas");
    ::chmod((dir / "MESSAGES.RA").c_str(), 0444);
    if (::access((dir / "MESSAGES.RA").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
    EXPECT_EQ(files.open("messages.ra").error, 5);
    EXPECT_TRUE(files.open("messages.ra", OpenMode{Access::Read, Share::DenyNone}).ok());
    EXPECT_EQ(files.create("messages.ra", Share::Compatibility).error, 5);
    EXPECT_EQ(code_of([&] { files.replace("messages.ra", bytes("new")); }), 103);
    EXPECT_EQ(content("MESSAGES.RA"), "areas");
}

}  // namespace
}  // namespace platform
