// Files past 4 GiB, sparse so that no disk fills up: the file layer reaches their far end as on a
// 64-bit system (64-bit file offsets on a 32-bit one too), and a backup of one too large to hold in
// memory is refused, the file left as it was, rather than kept in part.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "common/backup.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t FIVE_GIB = std::uint64_t{5} << 30;
constexpr char TAIL[] = "tail";  // the last bytes of the file

class LargeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "largefiles.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        files = platform::FileSystem(dir.string(), dir.string());
        std::ofstream(dir / "VELDOR2.DAT", std::ios::binary).close();
        fs::resize_file(dir / "VELDOR2.DAT", FIVE_GIB - (sizeof TAIL - 1));
        std::ofstream(dir / "VELDOR2.DAT", std::ios::binary | std::ios::app) << TAIL;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    platform::FileSystem files;
};

TEST_F(LargeFiles, SizeAndBytesAtTheFarEnd) {
    platform::OpenResult opened = files.open("VELDOR2.DAT", {platform::Access::Read, platform::Share::DenyNone});
    ASSERT_TRUE(opened.ok()) << opened.error;
    EXPECT_EQ(opened.file.size(), FIVE_GIB);
    std::vector<std::uint8_t> tail(sizeof TAIL - 1);
    opened.file.seek(FIVE_GIB - tail.size());
    opened.file.read_exact(tail);
    EXPECT_EQ(std::string(tail.begin(), tail.end()), TAIL);
}

TEST_F(LargeFiles, ABackupTooLargeForMemoryIsRefusedAndTheFileKept) {
    if (FIVE_GIB <= std::numeric_limits<std::size_t>::max()) GTEST_SKIP() << "a 64-bit system holds the file in memory";
    const std::vector<std::uint8_t> table(29600, 0);
    int code = 0;
    try {
        common::replace_keeping_backup(files, "VELDOR2.DAT", table, platform::CreateFailure::OwnCode);
    } catch (const platform::RuntimeError& error) {
        code = error.code;
    }
    EXPECT_EQ(code, platform::dos_error::HEAP_OVERFLOW);
    EXPECT_EQ(fs::file_size(dir / "VELDOR2.DAT"), FIVE_GIB);
    EXPECT_FALSE(fs::exists(dir / "VELDOR2.BAK"));
}

}  // namespace
