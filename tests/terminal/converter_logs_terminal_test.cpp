// The converters as built, run as from cron (no terminal): what they did, a plain line a step on
// standard error, with no pause and the input left unread; with a terminal, nothing there. And the
// backup each keeps of the file it replaces (VELDOR2.BAK, VELDINFO.BAK): only when there was one
// and it differs, one generation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

namespace fs = std::filesystem;
using scripted::BoardDir;

struct Logged {
    int exit_code;
    std::string out, err;
    std::string left;  // what the command after it read of the standard input they share
    double seconds;
};

// The converter run without a terminal in `board`, with RA and QUICKBBS naming nowhere, as
// `printf abc | (veld-ra; cat)` runs it.
Logged run_logged(const BoardDir& board, const std::string& tool) {
    BoardDir streams;
    pty_test::PlainOptions options;
    options.cwd = board.dir.string();
    options.env = {"RA=" + (board.dir / "nowhere").string(), "QUICKBBS=" + (board.dir / "nowhere").string()};
    options.stderr_path = (streams.dir / "err").string();
    options.input = "for the next command";
    options.args = {"-c", "\"$0\"; status=$?; cat > \"$1\"; exit $status", std::string(VELD_BIN_DIR) + "/" + tool,
                    (streams.dir / "left").string()};
    const pty_test::PlainRun run = pty_test::run_without_terminal("/bin/sh", options);
    return {run.exit_code, run.stdout_text, streams.read("err"), streams.read("left"), run.seconds};
}

void copy_sample(const BoardDir& board, const char* name) {
    fs::copy_file(fs::path(VELD_SAMPLE_BOARD) / name, board.dir / name);
}

struct LogCase {
    std::string label;
    std::string tool;
    const char* source;  // the sample file put in the board, or none
    int exit_code;
    std::string err;
    std::string out;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.label; }

const LogCase LOG_CASES[] = {
    {"VeldRaConverts", "veld-ra", "MESSAGES.RA", 0,
     "veld-ra: reading MESSAGES.RA: RemoteAccess 1.x (told by its size), 12 records, 11 areas\n"
     "veld-ra: VELDOR2.DAT kept as VELDOR2.BAK\n"
     "veld-ra: VELDOR2.DAT written\n",
     ""},
    {"VeldRaNotFound", "veld-ra", nullptr, 1, "veld-ra: MESSAGES.RA not found here or in $RA; nothing changed\n",
     "MESSAGES.RA not found in current directory or RA environment path!\n"},
    {"VeldQbbConverts", "veld-qbb", "MSGCFG.DAT", 0,
     "veld-qbb: reading MSGCFG.DAT\n"
     "veld-qbb: VELDOR2.DAT kept as VELDOR2.BAK\n"
     "veld-qbb: VELDOR2.DAT written\n",
     ""},
    {"VeldQbbNotFound", "veld-qbb", nullptr, 1,
     "veld-qbb: MSGCFG.DAT not found here or in $QUICKBBS; nothing changed\n",
     " MSGCFG.DAT not found in current directory or QUICK environment path!\n"},
    {"VconvertConverts", "vconvert", "SYSVELD.DAT", 0,
     "vconvert: reading SYSVELD.DAT\n"
     "vconvert: VELDINFO.DAT kept as VELDINFO.BAK\n"
     "vconvert: VELDINFO.DAT written\n",
     ""},
    {"VconvertNotFound", "vconvert", nullptr, 0, "vconvert: SYSVELD.DAT not found; nothing changed\n", ""},
};

class ConverterLog : public testing::TestWithParam<LogCase> {};

// On a board whose two data files hold something else: the lines, the exit code, and the data
// files changed only where the lines say so.
TEST_P(ConverterLog, SaysWhatItDidOnStandardError) {
    const LogCase& c = GetParam();
    BoardDir board;
    if (c.source) copy_sample(board, c.source);
    board.write("VELDOR2.DAT", "the old table");
    board.write("VELDINFO.DAT", "the old record");
    const Logged logged = run_logged(board, c.tool);
    EXPECT_EQ(logged.exit_code, c.exit_code);
    EXPECT_EQ(logged.err, c.err);
    EXPECT_EQ(logged.out, c.out);
    EXPECT_EQ(logged.left, "for the next command");
    EXPECT_LT(logged.seconds, 0.5);  // no pause where no one sees the window
    const bool table_kept = c.err.find("VELDOR2.BAK") != std::string::npos;
    const bool record_kept = c.err.find("VELDINFO.BAK") != std::string::npos;
    EXPECT_EQ(fs::exists(board.dir / "VELDOR2.BAK"), table_kept);
    EXPECT_EQ(fs::exists(board.dir / "VELDINFO.BAK"), record_kept);
    if (table_kept) {
        EXPECT_EQ(board.read("VELDOR2.BAK"), "the old table");
    }
    if (record_kept) {
        EXPECT_EQ(board.read("VELDINFO.BAK"), "the old record");
    }
    if (c.exit_code != 0 || !c.source) {
        EXPECT_EQ(board.read("VELDOR2.DAT"), "the old table");
        EXPECT_EQ(board.read("VELDINFO.DAT"), "the old record");
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterLog, testing::ValuesIn(LOG_CASES),
                         [](const auto& test) { return test.param.label; });

// With a terminal the window tells it all: nothing goes to standard error.
// A converter that waits for another program changing the table (one stopped while it holds the
// table's update lock) says so on standard error once a second has passed, and meanwhile leaves the
// table as it is.
TEST(ConverterLog, AWaitForAnotherProgramIsSaidOnStandardError) {
    BoardDir board;
    copy_sample(board, "MESSAGES.RA");
    board.write("VELDOR2.DAT", std::string(148, '\0'));
    const pty_test::StoppedLockHolder holder(board.dir / "VELDOR2.DAT");
    ASSERT_TRUE(holder.stopped());
    BoardDir streams;
    pty_test::PlainOptions options;
    options.cwd = board.dir.string();
    options.stderr_path = (streams.dir / "err").string();
    options.timeout_ms = 2500;
    const pty_test::PlainRun run = pty_test::run_without_terminal(VELD_BIN_DIR "/veld-ra", options);
    EXPECT_EQ(run.exit_code, -1);  // still waiting when it was killed
    const std::string said = "\nveld-ra: VELDOR2.DAT is being changed by " + holder.named() + ": waiting\n";
    EXPECT_NE(("\n" + streams.read("err")).find(said), std::string::npos) << streams.read("err");
    EXPECT_EQ(board.read("VELDOR2.DAT"), std::string(148, '\0'));
}

TEST(ConverterLogInATerminal, NothingOnStandardError) {
    BoardDir board;
    BoardDir streams;
    copy_sample(board, "MESSAGES.RA");
    board.write("VELDOR2.DAT", "the old table");
    pty_test::PtyOptions options;
    options.cwd = board.dir.string();
    options.stderr_path = (streams.dir / "err").string();
    pty_test::PtyProgram run(VELD_BIN_DIR "/veld-ra", options);
    ASSERT_TRUE(run.wait_exit(10000));
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(streams.read("err"), "");
    EXPECT_EQ(board.read("VELDOR2.BAK"), "the old table");
}

struct BackupCase {
    std::string label;
    std::string tool;
    const char* source;
    const char* target;
    const char* backup;
    int refused;          // the exit code when the backup cannot be written
    std::string refusal;  // and the start of its runtime error line
};

void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.label; }

const BackupCase BACKUP_CASES[] = {
    {"VeldRa", "veld-ra", "MESSAGES.RA", "VELDOR2.DAT", "VELDOR2.BAK", 103, "Runtime error 103 at "},
    {"VeldQbb", "veld-qbb", "MSGCFG.DAT", "VELDOR2.DAT", "VELDOR2.BAK", 5, "Runtime error 005 at "},
    {"Vconvert", "vconvert", "SYSVELD.DAT", "VELDINFO.DAT", "VELDINFO.BAK", 5, "Runtime error 005 at "},
};

class ConverterBackup : public testing::TestWithParam<BackupCase> {};

// No file before: no backup. The same file again: the backup is left as it was. A changed file:
// the backup replaced by what the file held.
TEST_P(ConverterBackup, OnlyOfAFileThatDiffers) {
    const BackupCase& c = GetParam();
    BoardDir board;
    copy_sample(board, c.source);
    ASSERT_EQ(run_logged(board, c.tool).exit_code, 0);
    EXPECT_FALSE(fs::exists(board.dir / c.backup));
    const std::string converted = board.read(c.target);

    board.write(c.backup, "an older backup");
    ASSERT_EQ(run_logged(board, c.tool).exit_code, 0);
    EXPECT_EQ(board.read(c.backup), "an older backup");
    EXPECT_EQ(board.read(c.target), converted);

    board.write(c.target, "edited by hand");
    ASSERT_EQ(run_logged(board, c.tool).exit_code, 0);
    EXPECT_EQ(board.read(c.backup), "edited by hand");
    EXPECT_EQ(board.read(c.target), converted);
    EXPECT_FALSE(fs::exists(board.dir / ("." + std::string(c.backup) + ".new")));
}

// A backup that cannot be written (a directory under its name) stops the converter with the
// runtime error of a file it cannot create, before it changes the file.
TEST_P(ConverterBackup, ThatCannotBeWrittenStopsBeforeTheFileChanges) {
    const BackupCase& c = GetParam();
    BoardDir board;
    copy_sample(board, c.source);
    board.write(c.target, "edited by hand");
    fs::create_directory(board.dir / c.backup);
    const Logged logged = run_logged(board, c.tool);
    EXPECT_EQ(logged.exit_code, c.refused);
    EXPECT_EQ(logged.out.rfind(c.refusal, 0), 0u) << logged.out;
    EXPECT_EQ(board.read(c.target), "edited by hand");
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterBackup, testing::ValuesIn(BACKUP_CASES),
                         [](const auto& test) { return test.param.label; });

class RefusedReplace : public testing::TestWithParam<BackupCase> {};

// Whatever refuses the replace of the table (a FIFO or a directory where its temporary file goes, a
// read-only table), the converter stops with the code of a file it cannot create, and the table and
// the older backup are as they were.
TEST_P(RefusedReplace, LeavesTheTableAndTheOlderBackup) {
    const BackupCase& c = GetParam();
    const fs::path temporary = "." + std::string(c.target) + ".new";
    const struct {
        const char* what;
        std::function<void(const BoardDir&)> put;
    } obstacles[] = {
        {"a FIFO as the temporary file",
         [&](const BoardDir& b) { ASSERT_EQ(::mkfifo((b.dir / temporary).c_str(), 0600), 0); }},
        {"a directory as the temporary file", [&](const BoardDir& b) { fs::create_directory(b.dir / temporary); }},
        {"a read-only table", [&](const BoardDir& b) { fs::permissions(b.dir / c.target, fs::perms(0444)); }},
    };
    for (const auto& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.what);
        BoardDir board;
        copy_sample(board, c.source);
        board.write(c.target, "edited by hand");
        board.write(c.backup, "an older backup");
        obstacle.put(board);
        const Logged logged = run_logged(board, c.tool);
        EXPECT_EQ(logged.exit_code, c.refused);
        EXPECT_NE(logged.out.find(c.refusal), std::string::npos) << logged.out;
        EXPECT_EQ(board.read(c.target), "edited by hand");
        EXPECT_EQ(board.read(c.backup), "an older backup");
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, RefusedReplace, testing::Values(BACKUP_CASES[0], BACKUP_CASES[1]),
                         [](const auto& test) { return test.param.label; });

}  // namespace
