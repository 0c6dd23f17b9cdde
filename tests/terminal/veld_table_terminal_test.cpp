// veld-table as built, in a real terminal: an area name holding ESC and CSI bytes shows as their
// glyphs and changes neither the colours nor the screen; the headings are bold there. Output lost
// is a failure. The signals that end it are its own to take (so a load they cut short leaves no
// temporary file), and it ends by them. The command-line conventions, a lock another program
// holds, and hostile documents (deep, or larger than memory). The survey of a message base found
// through the environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;

TEST(VeldTableTerminal, ControlBytesOfANameShowAsGlyphs) {
    scripted::BoardDir board;
    std::string area(148, '\0');
    const std::string name =
        "\x0E\x1B[31mRed\x9B"
        "2J\x07\x1B"
        "c";
    area.replace(0, name.size(), name);
    board.write("VELDOR2.DAT", area);
    PtyOptions options;
    options.cwd = board.dir.string();
    options.cols = 100;
    options.shown_before = "$ veld-table show\r\n";
    options.args = {"show"};
    PtyProgram run(VELD_BIN_DIR "/veld-table", options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.row_text(0).substr(0, 17), "$ veld-table show");
    EXPECT_EQ(run.row_text(1).substr(0, 46), "VELDOR2.DAT: area table, 1 records, 1 in use  ");
    const std::string row = "   1 \u2190[31mRed\u00A22J\u2022\u2190c     ";
    EXPECT_EQ(run.row_text(3).substr(0, row.size()), row);
    for (int col = 0; col < 100; ++col) EXPECT_EQ(run.cell(col, 3).fg, pty_test::DEFAULT_COLOUR) << col;
    EXPECT_EQ(run.bells(), 0);
    EXPECT_NE(run.output().find("\x1b[1mVELDOR2.DAT: area table"), std::string::npos);
}

// What it was to show lost on a full disk is not a success: 74, as when the other tools cannot
// write their help.
TEST(VeldTableTerminal, OutputThatCannotBeWrittenEndsWith74) {
    for (const char* command : {"--help", "show"}) {
        SCOPED_TRACE(command);
        scripted::BoardDir board;
        scripted::BoardDir streams;
        board.write("VELDOR2.DAT", std::string(148, '\0'));
        PtyOptions options;
        options.cwd = board.dir.string();
        options.args = {command};
        options.stdout_path = "/dev/full";
        options.stderr_path = (streams.dir / "err").string();
        PtyProgram run(VELD_BIN_DIR "/veld-table", options);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 74);
        EXPECT_EQ(streams.read("err"), "veld-table: cannot write to standard output: No space left on device\n");
    }
}

// The program as built finds the message base where VELDINFO.DAT's MAILPATH names it, on the drive
// VELDOR_DRIVES maps, and says what the area's limit would remove.
TEST(VeldTableTerminal, SurveysTheBaseOnTheDriveTheEnvironmentMaps) {
    scripted::BoardDir root;
    const std::filesystem::path board = root.dir / "board", base = root.dir / "dosc" / "RA" / "MSGBASE";
    std::filesystem::create_directories(board);
    std::filesystem::create_directories(base);
    auto pascal = [](const std::string& text, std::size_t capacity) {
        return static_cast<char>(text.size()) + text + std::string(capacity - text.size(), '\0');
    };
    std::string table(200 * 148, '\0');
    table.replace(0, 41, pascal("General", 40));
    table[110] = 10;  // KILLOLD: 10 days
    scripted::BoardDir::write_path(board / "VELDOR2.DAT", table);
    std::string system(239, '\0');
    scripted::BoardDir::write_path(board / "VELDINFO.DAT", system.replace(179, 41, pascal("C:\\RA\\MSGBASE\\", 40)));
    std::string headers;
    for (const char* date : {"12-20-26", "12-30-26"}) {
        std::string header(187, '\0');
        header[26] = 1;  // Board
        headers += header.replace(33, 9, pascal(date, 8));
    }
    scripted::BoardDir::write_path(base / "MSGHDR.BBS", headers);
    PtyOptions options;
    options.cwd = board.string();
    options.args = {"survey", "--today", "2027-01-03"};
    options.env = {"VELDOR_DRIVES=C=" + (root.dir / "dosc").string()};
    options.stdout_path = (root.dir / "out").string();
    PtyProgram run(VELD_BIN_DIR "/veld-table", options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
    const std::string out = scripted::BoardDir::read_path(root.dir / "out");
    EXPECT_NE(out.find("(VELDINFO.DAT's MAILPATH C:\\RA\\MSGBASE\\)\n2 headers, ages counted to 2027-01-03\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n   1 General                   2      0 2026-12-20 2026-12-30\n"
                       "          10       1        -       -       -       -       1\n"),
              std::string::npos)
        << out;
}

// The signals of /proc/PID/status's mask line `field` ("SigCgt", "SigIgn").
std::uint64_t signal_mask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

bool in_mask(std::uint64_t mask, int sig) { return (mask >> (sig - 1)) & 1; }

TEST(VeldTableTerminal, TakesTheSignalsThatEndItAndEndsByThem) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        scripted::BoardDir board;
        PtyOptions options;
        options.cwd = board.dir.string();
        options.args = {"load"};  // reads its document from the terminal
        options.ignored_signals = {SIGQUIT};
        PtyProgram run(VELD_BIN_DIR "/veld-table", options);
        ASSERT_TRUE(run.wait_until([&] { return in_mask(signal_mask(run.pid(), "SigCgt"), SIGTERM); }));
        const std::uint64_t caught = signal_mask(run.pid(), "SigCgt");
        for (int ending : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(in_mask(caught, ending)) << ending;
        EXPECT_FALSE(in_mask(caught, SIGQUIT));  // ignored at start, so it stays ignored
        EXPECT_TRUE(in_mask(signal_mask(run.pid(), "SigIgn"), SIGQUIT));
        run.signal(sig);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_signal(), sig);
    }
}

// veld-table run by a shell in the board's directory (for a redirection or a limit), its standard
// output and error into files: the exit code, and what each stream got.
struct ShellRun {
    int code;
    std::string out, err;
};

ShellRun shell(const scripted::BoardDir& board, const std::string& command) {
    scripted::BoardDir streams;
    PtyOptions options;
    options.cwd = board.dir.string();
    options.args = {"-c", command};
    options.env = {"VELD_TABLE=" VELD_BIN_DIR "/veld-table"};
    options.stdout_path = (streams.dir / "out").string();
    options.stderr_path = (streams.dir / "err").string();
    PtyProgram run("/bin/sh", options);
    EXPECT_TRUE(run.wait_exit(20000));
    return {run.exit_code(), streams.read("out"), streams.read("err")};
}

// The conventions people type without thinking: -- ends the options, - is standard input, and a
// failure says what happened in the words a Unix user knows.
TEST(VeldTableTerminal, FollowsTheCommandLineConventions) {
    scripted::BoardDir board;
    board.write("-ODD.DAT", std::string(148, '\0').replace(0, 4,
                                                           "\x03"
                                                           "Odd"));
    struct Case {
        std::string command;
        int code;
        std::string out;  // its start
        std::string err;
    } cases[] = {
        {"$VELD_TABLE show --kind area-table -- -odd.dat", 0, "-ODD.DAT: area table, 1 records, 1 in use\n", ""},
        {"$VELD_TABLE show --kind area-table - < -ODD.DAT", 0, "standard input: area table, 1 records, 1 in use\n", ""},
        {"head -c 100 -- -ODD.DAT | $VELD_TABLE check --kind area-table -", 1,
         "standard input: length 100 is 0 records and a last one cut short (100 of 148 bytes)\n", ""},
        {"$VELD_TABLE check - < -ODD.DAT", 64, "",
         "veld-table: -: give the kind of standard input with --kind; try 'veld-table --help'\n"},
        {"$VELD_TABLE show VELDOR2.DAT", 2, "",
         "veld-table: cannot read VELDOR2.DAT: no such file or directory (DOS error 2)\n"},
        {"$VELD_TABLE load nothing.json", 2, "",
         "veld-table: cannot open nothing.json: no such file or directory (DOS error 2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ShellRun run = shell(board, c.command);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// A document filtered down to the echomail areas, as jq '.areas |= map(select(.TYP=="ECHOMAIL") |
// .KEEPCNT=300)' leaves it ("records" and all): loaded whole it is refused and nothing changes;
// merged, the echomail area changes and the table before stays in VELDOR2.BAK.
TEST(VeldTableTerminal, AFilteredDocumentIsRefusedUnlessMerged) {
    scripted::BoardDir board;
    std::string table(200 * 148, '\0');
    for (const auto& [area, name, typ] : {std::tuple{0, "General", 0}, {1, "Echo", 3}, {2, "Local", 0}}) {
        table[area * 148] = static_cast<char>(std::string_view(name).size());
        table.replace(area * 148 + 1, std::string_view(name).size(), name);
        table[area * 148 + 41] = static_cast<char>(typ);
    }
    board.write("VELDOR2.DAT", table);
    board.write("filtered.json", R"({"format": "area-table", "version": 1, "record": "BOARDRECORD", "records": 200,
        "areas": [{"area": 2, "NAME": "Echo", "TYP": "ECHOMAIL", "KEEPCNT": 300}]})");
    const ShellRun whole = shell(board, "$VELD_TABLE load < filtered.json");
    EXPECT_EQ(whole.code, 1);
    EXPECT_EQ(whole.err,
              "standard input: VELDOR2.DAT has 2 areas in use that the document does not list\n"
              "  (1, 3); use --merge to change only the areas listed, or --clear-others to\n"
              "  clear the rest\n");
    EXPECT_EQ(board.read("VELDOR2.DAT"), table);
    EXPECT_FALSE(std::filesystem::exists(board.dir / "VELDOR2.BAK"));

    const ShellRun merged = shell(board, "cat filtered.json | $VELD_TABLE load --merge");
    EXPECT_EQ(merged.code, 0) << merged.err;
    std::string want = table;
    want.replace(148 + 106, 2, std::string("\x2C\x01", 2));  // area 2's KEEPCNT: 300
    EXPECT_EQ(board.read("VELDOR2.DAT"), want);
    EXPECT_EQ(board.read("VELDOR2.BAK"), table);
}

// A lock that another program holds is said as such, and nothing is written.
TEST(VeldTableTerminal, SaysThatAnotherProgramHoldsTheFile) {
    scripted::BoardDir board;
    const std::string table(148, '\0');
    board.write("VELDOR2.DAT", table);
    const int fd = ::open((board.dir / "VELDOR2.DAT").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);  // as VCONVERT holds it while it writes
    const ShellRun shown = shell(board, "$VELD_TABLE show");
    EXPECT_EQ(shown.code, 2);
    EXPECT_EQ(shown.err, "veld-table: cannot read VELDOR2.DAT: another program holds it locked (DOS error 5)\n");
    const ShellRun loaded =
        shell(board, "echo '{\"format\": \"area-table\", \"version\": 1, \"records\": 1}' | $VELD_TABLE load");
    EXPECT_EQ(loaded.code, 2);
    EXPECT_EQ(loaded.err,
              "veld-table: cannot open VELDOR2.DAT: another program holds it locked (DOS error 5); nothing written\n");
    ::close(fd);
    EXPECT_EQ(board.read("VELDOR2.DAT"), table);
}

// A program stopped (SIGSTOP) while it holds the table's update lock, as a load or a save does while
// it changes the table: a second load --merge says within a few seconds what it waits for and who
// holds it, gives up after its --wait with 4, and writes nothing.
TEST(VeldTableTerminal, AWaitForAStoppedProgramSaysWhyAndEndsByItsWait) {
    scripted::BoardDir board;
    const std::string table(148, '\0');
    board.write("VELDOR2.DAT", table);
    const pty_test::StoppedLockHolder holder(board.dir / "VELDOR2.DAT");
    ASSERT_TRUE(holder.stopped());

    scripted::BoardDir streams;
    PtyOptions options;
    options.cwd = board.dir.string();
    options.args = {"-c",
                    "echo '{\"format\": \"area-table\", \"version\": 1, \"areas\": [{\"area\": 1, \"KEEPCNT\": 9}]}' | "
                    "exec \"$0\" load --merge --wait=3",
                    VELD_BIN_DIR "/veld-table"};
    options.stderr_path = (streams.dir / "err").string();
    const auto start = std::chrono::steady_clock::now();
    PtyProgram run("/bin/sh", options);
    const std::string said = "veld-table: VELDOR2.DAT is being changed by " + holder.named() + ": waiting up to 3 s\n";
    while (streams.read("err") != said && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(streams.read("err"), said);
    EXPECT_FALSE(run.exited());
    ASSERT_TRUE(run.wait_exit(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(run.exit_code(), 4);
    EXPECT_EQ(streams.read("err"),
              said +
                  "veld-table: cannot read the file to load into: permission denied (DOS error 5): "
                  "VELDOR2.DAT is being changed by " +
                  holder.named() + ": gave up waiting after 3 s\n");
    EXPECT_EQ(board.read("VELDOR2.DAT"), table);
}

// A document nested 100 000 levels deep is one line and 1, no crash of the stack.
TEST(VeldTableTerminal, RefusesADeepDocumentInOneLine) {
    scripted::BoardDir board;
    board.write("deep.json", std::string(100000, '[') + std::string(100000, ']'));
    const ShellRun deep = shell(board, "$VELD_TABLE load deep.json");
    EXPECT_EQ(deep.code, 1);
    EXPECT_EQ(deep.err, "deep.json: nested deeper than 64 levels\n");
}

// A document larger than the memory it may use is one line and 2, no abort.
TEST(VeldTableTerminal, SaysThatMemoryRanOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limit of virtual memory does not hold under AddressSanitizer, which maps its shadow first";
#endif
    scripted::BoardDir board;
    board.write("big.json", R"({"format": "area-table", "version": 1, "areas": [{"area": 1, "NAME": ")" +
                                std::string(30'000'000, 'x') + "\"}]}");
    // 40 MB of address space: the program and its start take a few, the document's text 30.
    const ShellRun big = shell(board, "ulimit -v 40000 && exec $VELD_TABLE load --as-is big.json");
    EXPECT_EQ(big.code, 2);
    EXPECT_EQ(big.err, "veld-table: out of memory\n");
    EXPECT_FALSE(std::filesystem::exists(board.dir / "VELDOR2.DAT"));
}

}  // namespace
