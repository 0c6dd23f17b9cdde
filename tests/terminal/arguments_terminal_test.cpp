// Every tool as built, with arguments, in a board directory that holds both data files and the
// sample board's sources: --help, -h and --version answer on standard output, anything else is
// refused on standard error with 64, and neither touches a file or the terminal. Without
// arguments the tool takes the terminal and runs as before.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

namespace fs = std::filesystem;
using scripted::BoardDir;

std::vector<std::string> tools() {
    std::istringstream names(VELD_TOOLS);
    std::vector<std::string> list;
    for (std::string name; names >> name;) list.push_back(name);
    return list;
}

// A test name from a tool's name: "veld-msg" gives "veld_msg".
std::string test_name(std::string name) {
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

enum class Answer { Usage, Version, Refusal };

struct ArgumentCase {
    std::string label;
    std::vector<std::string> args;
    int exit_code;
    Answer answer;
    std::string refused;  // the argument a refusal names
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.label; }

const ArgumentCase CASES[] = {
    {"Help", {"--help"}, 0, Answer::Usage, ""},
    {"ShortHelp", {"-h"}, 0, Answer::Usage, ""},
    {"Version", {"--version"}, 0, Answer::Version, ""},
    {"UnknownOption", {"--bogus"}, 64, Answer::Refusal, "--bogus"},
    {"TwoWords", {"x", "y"}, 64, Answer::Refusal, "x"},
    {"HelpAndMore", {"--help", "x"}, 64, Answer::Refusal, "x"},
};

// The board: the sample sources and both data files, dated in the past so that a rewrite shows in
// the modification time even within the same second.
const char* const DATA_FILES[] = {"VELDOR2.DAT", "VELDINFO.DAT", "MESSAGES.RA", "MSGCFG.DAT", "SYSVELD.DAT"};

struct FileState {
    std::string bytes;
    fs::file_time_type modified;
    friend bool operator==(const FileState&, const FileState&) = default;
};

void fill_board(const BoardDir& board) {
    for (const char* source : {"MESSAGES.RA", "MSGCFG.DAT", "SYSVELD.DAT"})
        fs::copy_file(fs::path(VELD_SAMPLE_BOARD) / source, board.dir / source);
    board.write("VELDOR2.DAT", std::string(29600, 'T'));
    board.write("VELDINFO.DAT", std::string(239, 'I'));
    for (const char* name : DATA_FILES)
        fs::last_write_time(board.dir / name, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

std::vector<FileState> board_state(const BoardDir& board) {
    std::vector<FileState> state;
    for (const char* name : DATA_FILES) state.push_back({board.read(name), fs::last_write_time(board.dir / name)});
    return state;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

class ToolArguments : public testing::TestWithParam<std::tuple<std::string, ArgumentCase>> {};

TEST_P(ToolArguments, AnswerWithoutTouchingFilesOrTerminal) {
    const auto& [tool, c] = GetParam();
    BoardDir board;
    BoardDir streams;
    fill_board(board);
    const std::vector<FileState> before = board_state(board);

    pty_test::PtyOptions options;
    options.cwd = board.dir.string();
    options.args = c.args;
    options.stdout_path = (streams.dir / "out").string();
    options.stderr_path = (streams.dir / "err").string();
    pty_test::PtyProgram run(std::string(VELD_BIN_DIR) + "/" + tool, options);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), c.exit_code);

    const std::string out = streams.read("out");
    const std::string err = streams.read("err");
    switch (c.answer) {
    case Answer::Usage:
        EXPECT_EQ(out.rfind("Usage: " + tool + " ", 0), 0u) << out;
        EXPECT_NE(out.find("man " + tool + "\n"), std::string::npos);
        EXPECT_EQ(err, "");
        break;
    case Answer::Version:
        EXPECT_EQ(out, tool + " (VELDOR tools) " VELD_VERSION "\n");
        EXPECT_EQ(err, "");
        break;
    case Answer::Refusal:
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, tool + ": unexpected argument '" + c.refused + "'; try '" + tool + " --help'\n");
        break;
    }
    EXPECT_EQ(run.output(), "");  // nothing drawn, no query sent
    EXPECT_TRUE(same_modes(run.terminal_modes(), run.modes_before()));
    EXPECT_TRUE(board_state(board) == before);
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolArguments, testing::Combine(testing::ValuesIn(tools()), testing::ValuesIn(CASES)),
                         [](const auto& test) {
                             return test_name(std::get<0>(test.param) + "_" + std::get<1>(test.param).label);
                         });

// Without arguments the tool takes the terminal as before: it draws, and Ctrl-C ends it with 255.
class ToolWithoutArguments : public testing::TestWithParam<std::string> {};

TEST_P(ToolWithoutArguments, RunsAsBefore) {
    const std::string& tool = GetParam();
    BoardDir board;
    fill_board(board);
    pty_test::PtyOptions options;
    options.cwd = board.dir.string();
    pty_test::PtyProgram run(std::string(VELD_BIN_DIR) + "/" + tool, options);
    ASSERT_TRUE(run.wait_until([&] { return !run.output().empty(); }));
    run.send(pty_test::KEY_CTRL_C);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 255);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolWithoutArguments, testing::ValuesIn(tools()),
                         [](const auto& test) { return test_name(test.param); });

}  // namespace
