// The file layer's Windows binding: the DOS sharing modes as the sharing of two opens, the read-only
// attribute, the safe replace and its temporary file, Windows error codes as DOS codes, and names
// as Windows operators type them (drive letters, UNC paths, names longer than MAX_PATH).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/dosfile.hpp"
#include "support/board_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Access;
using platform::FileSystem;
using platform::Share;

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int replace_code(FileSystem& files, const std::string& name, const std::string& data) {
    try {
        files.replace(name, bytes(data), platform::CreateFailure::OwnCode);
        return 0;
    } catch (const platform::RuntimeError& error) {
        return error.code;
    }
}

TEST(WindowsFiles, SharingModesAreTheSharingOfTwoOpens) {
    struct Case {
        Share held;
        Share second;
        int code;
    } cases[] = {
        {Share::DenyNone, Share::DenyNone, 0},           {Share::DenyNone, Share::Compatibility, 0},
        {Share::Compatibility, Share::Compatibility, 0}, {Share::Exclusive, Share::Compatibility, 5},
        {Share::Exclusive, Share::DenyNone, 5},          {Share::Compatibility, Share::Exclusive, 5},
        {Share::Exclusive, Share::Exclusive, 5},
    };
    for (const Case& c : cases) {
        scripted::BoardDir dir;
        dir.write("VELDOR2.DAT", "table");
        FileSystem files(dir.dir.string(), dir.dir.string());
        platform::OpenResult held = files.open("VELDOR2.DAT", {Access::ReadWrite, c.held});
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(files.open("veldor2.dat", {Access::ReadWrite, c.second}).error, c.code)
            << static_cast<int>(c.held) << " then " << static_cast<int>(c.second);
        EXPECT_EQ(files.create("VELDOR2.DAT", c.second).error, c.code);
        held.file.close();
        EXPECT_EQ(dir.read("VELDOR2.DAT"), c.code ? "table" : "");  // a refused create empties nothing
    }
}

TEST(WindowsFiles, AReadOnlyFileIsReadButNeverWrittenOrReplaced) {
    scripted::BoardDir dir;
    dir.write("VELDINFO.DAT", "record");
    ASSERT_TRUE(::SetFileAttributesW((dir.dir / "VELDINFO.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
    FileSystem files(dir.dir.string(), dir.dir.string());
    EXPECT_EQ(files.open("VELDINFO.DAT", {Access::Read, Share::DenyNone}).error, 0);
    EXPECT_EQ(files.open("VELDINFO.DAT", {Access::ReadWrite, Share::DenyNone}).error, 5);
    EXPECT_EQ(files.create("VELDINFO.DAT", Share::Compatibility).error, 5);
    EXPECT_EQ(replace_code(files, "VELDINFO.DAT", "new"), 5);
    ::SetFileAttributesW((dir.dir / "VELDINFO.DAT").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(dir.read("VELDINFO.DAT"), "record");
    EXPECT_FALSE(fs::exists(dir.dir / ".VELDINFO.DAT.new"));
}

TEST(WindowsFiles, ReplaceTakesOverALeftTemporaryFileAndRefusesAHeldOne) {
    scripted::BoardDir dir;
    FileSystem files(dir.dir.string(), dir.dir.string());
    dir.write("VELDOR2.DAT", "old");
    dir.write(".VELDOR2.DAT.new", std::string(5000, 'x'));  // a run killed during its write
    EXPECT_EQ(replace_code(files, "veldor2.dat", "new table"), 0);
    EXPECT_EQ(dir.read("VELDOR2.DAT"), "new table");
    EXPECT_FALSE(fs::exists(dir.dir / ".VELDOR2.DAT.new"));

    dir.write(".VELDOR2.DAT.new", "");
    HANDLE other_run = ::CreateFileW((dir.dir / ".VELDOR2.DAT.new").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other_run, INVALID_HANDLE_VALUE);
    EXPECT_EQ(replace_code(files, "VELDOR2.DAT", "second"), 5);
    ::CloseHandle(other_run);
    EXPECT_EQ(dir.read("VELDOR2.DAT"), "new table");

    platform::OpenResult exclusive = files.open("VELDOR2.DAT", {Access::ReadWrite, Share::Exclusive});
    ASSERT_TRUE(exclusive.ok());
    EXPECT_EQ(replace_code(files, "VELDOR2.DAT", "third"), 5);
    exclusive.file.close();
    EXPECT_EQ(dir.read("VELDOR2.DAT"), "new table");
}

// The backup is a step of the table's replace: a replace refused at the table's temporary file
// leaves the table and the older backup as they were; one that goes through keeps the table it
// replaced.
TEST(WindowsFiles, ABackupIsKeptOnlyByAReplaceThatGoesThrough) {
    scripted::BoardDir dir;
    FileSystem files(dir.dir.string(), dir.dir.string());
    dir.write("VELDOR2.DAT", "edited by hand");
    dir.write("VELDOR2.BAK", "an older backup");
    dir.write(".VELDOR2.DAT.new", "");
    HANDLE other_run = ::CreateFileW((dir.dir / ".VELDOR2.DAT.new").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other_run, INVALID_HANDLE_VALUE);
    int code = 0;
    try {
        files.replace_keeping("VELDOR2.DAT", "VELDOR2.BAK", bytes("new table"), platform::CreateFailure::OwnCode);
    } catch (const platform::RuntimeError& error) {
        code = error.code;
    }
    ::CloseHandle(other_run);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(dir.read("VELDOR2.DAT"), "edited by hand");
    EXPECT_EQ(dir.read("VELDOR2.BAK"), "an older backup");

    EXPECT_TRUE(files.replace_keeping("VELDOR2.DAT", "VELDOR2.BAK", bytes("new table")));
    EXPECT_EQ(dir.read("VELDOR2.DAT"), "new table");
    EXPECT_EQ(dir.read("VELDOR2.BAK"), "edited by hand");
    EXPECT_FALSE(fs::exists(dir.dir / ".VELDOR2.BAK.new"));
}

TEST(WindowsFiles, WindowsErrorsAreDosCodes) {
    struct Case {
        DWORD err;
        bool writing;
        int code;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, false, 2}, {ERROR_PATH_NOT_FOUND, false, 3},      {ERROR_BAD_NETPATH, false, 3},
        {ERROR_INVALID_NAME, false, 3},   {ERROR_TOO_MANY_OPEN_FILES, false, 4}, {ERROR_SHARING_VIOLATION, false, 5},
        {ERROR_LOCK_VIOLATION, true, 5},  {ERROR_WRITE_PROTECT, true, 150},      {ERROR_NOT_READY, false, 152},
        {ERROR_DISK_FULL, true, 101},     {ERROR_HANDLE_DISK_FULL, true, 101},   {ERROR_DISK_FULL, false, 162},
        {ERROR_CRC, false, 162},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::dos_code_for_windows_error(c.err, c.writing), c.code) << c.err << " " << c.writing;
}

TEST(WindowsFiles, NamesAsWindowsOperatorsTypeThem) {
    scripted::BoardDir dir;
    fs::create_directory(dir.dir / "Ra");
    FileSystem native(dir.dir.string(), "/");
    const std::string board = dir.dir.string();
    // An existing part as it is (Windows finds it whatever the case), a new one in upper case.
    EXPECT_EQ(native.host_path("ra\\msgcfg.dat"), board + "\\ra\\MSGCFG.DAT");
    EXPECT_EQ(native.host_path("c:/veld-nowhere\\ra/messages.ra"), "C:\\VELD-NOWHERE\\RA\\MESSAGES.RA");
    EXPECT_EQ(native.host_path("\\\\server\\share\\ra\\messages.ra"), "\\\\server\\share\\RA\\MESSAGES.RA");
    // Under a root of its own (the tests'), "C:\" and "\" are that root.
    FileSystem rooted(dir.dir.string(), board);
    EXPECT_EQ(rooted.host_path("C:\\ra\\x.dat"), board + "\\ra\\X.DAT");
    EXPECT_EQ(rooted.host_path("\\RA\\x.dat"), board + "\\RA\\X.DAT");
    EXPECT_EQ(native.open("NOWHERE\\VELDOR2.DAT").error, 3);
    EXPECT_EQ(native.open("MISSING.DAT").error, 2);

    // A board deeper than MAX_PATH: every operation goes through the long form of the name.
    fs::path deep = dir.dir;
    std::string dos_name;
    for (int level = 0; level < 12; ++level) {
        const std::string part = "Message base directory " + std::to_string(level);
        deep /= part;
        dos_name += part + "\\";
    }
    ASSERT_TRUE(fs::create_directories(fs::path(L"\\\\?\\" + deep.wstring())));
    ASSERT_GT(dos_name.size() + board.size(), 300u);
    EXPECT_EQ(replace_code(native, dos_name + "VELDOR2.DAT", "long"), 0);
    platform::OpenResult opened = native.open(dos_name + "veldor2.dat", {Access::Read, Share::DenyNone});
    ASSERT_TRUE(opened.ok());
    std::uint8_t got[4] = {};
    opened.file.read_exact(got);
    EXPECT_EQ(std::string(got, got + 4), "long");
    EXPECT_TRUE(native.still_refers_to(opened.file, dos_name + "VELDOR2.DAT"));
    opened.file.close();
    std::error_code ec;  // what the C++ library cannot remove this deep stays in the Wine prefix's Temp
    fs::remove_all(fs::path(L"\\\\?\\" + (dir.dir / "Message base directory 0").wstring()), ec);
}

}  // namespace
