// Every tool as built, with arguments, in a board directory that holds both data files and the
// sample board's sources: --help, -h and --version answer on standard output, anything else is
// refused on standard error with 64, and neither touches a file or the terminal. Without
// arguments a screen tool takes the terminal and runs as before; veld-table, which has nothing to
// do without a subcommand, refuses that as a usage error.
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

std::vector<std::string> names_in(const char* names) {
    std::istringstream words(names);
    std::vector<std::string> list;
    for (std::string name; words >> name;) list.push_back(name);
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
    {"Help", {"--help"}, 0, Answer::Usage, ""},         {"ShortHelp", {"-h"}, 0, Answer::Usage, ""},
    {"Version", {"--version"}, 0, Answer::Version, ""}, {"UnknownOption", {"--bogus"}, 64, Answer::Refusal, "--bogus"},
    {"TwoWords", {"x", "y"}, 64, Answer::Refusal, "x"}, {"HelpAndMore", {"--help", "x"}, 64, Answer::Refusal, "x"},
};

// "--" ends the options of a screen tool: what follows it is an operand, and none takes one.
const ArgumentCase END_OF_OPTIONS_CASES[] = {
    {"HelpBeforeEndOfOptions", {"--help", "--"}, 0, Answer::Usage, ""},
    {"VersionBeforeEndOfOptions", {"--version", "--"}, 0, Answer::Version, ""},
    {"HelpAfterEndOfOptions", {"--", "--help"}, 64, Answer::Refusal, "--help"},
    {"OperandAfterEndOfOptions", {"--", "x"}, 64, Answer::Refusal, "x"},
    {"EndOfOptionsTwice", {"--", "--"}, 64, Answer::Refusal, "--"},
    {"HelpThenOperand", {"--help", "--", "x"}, 64, Answer::Refusal, "x"},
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

struct Answered {
    int exit_code;
    std::string out, err;
};

// The tool run with `args` on the board; it must neither touch a file nor draw or change modes.
Answered run_with(const std::string& tool, const std::vector<std::string>& args) {
    BoardDir board;
    BoardDir streams;
    fill_board(board);
    const std::vector<FileState> before = board_state(board);

    pty_test::PtyOptions options;
    options.cwd = board.dir.string();
    options.args = args;
    options.stdout_path = (streams.dir / "out").string();
    options.stderr_path = (streams.dir / "err").string();
    pty_test::PtyProgram run(std::string(VELD_BIN_DIR) + "/" + tool, options);
    EXPECT_TRUE(run.wait_exit());
    EXPECT_EQ(run.output(), "");  // nothing drawn, no query sent
    EXPECT_TRUE(same_modes(run.terminal_modes(), run.modes_before()));
    EXPECT_TRUE(board_state(board) == before);
    return {run.exit_code(), streams.read("out"), streams.read("err")};
}

class ToolArguments : public testing::TestWithParam<std::tuple<std::string, ArgumentCase>> {};

TEST_P(ToolArguments, AnswerWithoutTouchingFilesOrTerminal) {
    const auto& [tool, c] = GetParam();
    const auto [exit_code, out, err] = run_with(tool, c.args);
    EXPECT_EQ(exit_code, c.exit_code);
    switch (c.answer) {
    case Answer::Usage: {
        EXPECT_EQ(out.rfind("Usage: " + tool + " ", 0), 0u) << out;
        EXPECT_NE(out.find("man " + tool + "\n"), std::string::npos);
        EXPECT_EQ(err, "");
        // The converters read no input where no terminal shows them, so its end does not end them.
        const bool converter = tool == "veld-ra" || tool == "veld-qbb" || tool == "vconvert";
        if (tool != "veld-table") {
            EXPECT_NE(out.find(converter ? "\n  255          Ctrl-C, or a hung-up terminal\n"
                                         : "\n  255          Ctrl-C, or the end of input or a hung-up terminal\n"),
                      std::string::npos)
                << out;
        }
        break;
    }
    case Answer::Version:
        EXPECT_EQ(out, tool + " (VELDOR tools) " VELD_VERSION "\n");
        EXPECT_EQ(err, "");
        break;
    case Answer::Refusal:
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, tool + ": unexpected argument '" + c.refused + "'; try '" + tool + " --help'\n");
        break;
    }
}

std::string tool_case_name(const testing::TestParamInfo<ToolArguments::ParamType>& test) {
    return test_name(std::get<0>(test.param) + "_" + std::get<1>(test.param).label);
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolArguments,
                         testing::Combine(testing::ValuesIn(names_in(VELD_TOOLS)), testing::ValuesIn(CASES)),
                         tool_case_name);
INSTANTIATE_TEST_SUITE_P(ScreenToolsEndOfOptions, ToolArguments,
                         testing::Combine(testing::ValuesIn(names_in(VELD_SCREEN_TOOLS)),
                                          testing::ValuesIn(END_OF_OPTIONS_CASES)),
                         tool_case_name);

// Without arguments, or with "--" alone, the tool takes the terminal as before: it draws, and
// Ctrl-C ends it with 255.
class ToolWithoutArguments : public testing::TestWithParam<std::tuple<std::string, std::vector<std::string>>> {};

TEST_P(ToolWithoutArguments, RunsAsBefore) {
    const auto& [tool, args] = GetParam();
    BoardDir board;
    fill_board(board);
    pty_test::PtyOptions options;
    options.cwd = board.dir.string();
    options.args = args;
    pty_test::PtyProgram run(std::string(VELD_BIN_DIR) + "/" + tool, options);
    ASSERT_TRUE(run.wait_until([&] { return !run.output().empty(); }));
    run.send(pty_test::KEY_CTRL_C);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 255);
    EXPECT_TRUE(pty_test::is_cooked(run.terminal_modes()));
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolWithoutArguments,
                         testing::Combine(testing::ValuesIn(names_in(VELD_SCREEN_TOOLS)),
                                          testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--"})),
                         [](const auto& test) {
                             return test_name(std::get<0>(test.param)) +
                                    (std::get<1>(test.param).empty() ? "" : "_EndOfOptionsAlone");
                         });

// An option after "--" is an operand like any word there: refused, even one the tool takes.
TEST(VeldRaArguments, LayoutAfterEndOfOptionsIsRefused) {
    const Answered answered = run_with("veld-ra", {"--", "--layout=2.x"});
    EXPECT_EQ(answered.exit_code, 64);
    EXPECT_EQ(answered.out, "");
    EXPECT_EQ(answered.err, "veld-ra: unexpected argument '--layout=2.x'; try 'veld-ra --help'\n");
}

// An answer that cannot be written, into a pipe whose reader has gone, is the failed write's 74,
// not an end by SIGPIPE.
class ToolAnswers : public testing::TestWithParam<std::string> {};

TEST_P(ToolAnswers, IntoAClosedPipeEndWith74) {
    for (const char* asked : {"--help", "--version"}) {
        SCOPED_TRACE(asked);
        pty_test::PlainOptions options;
        options.args = {asked};
        options.stdout_reader_gone = true;
        const pty_test::PlainRun result =
            pty_test::run_without_terminal(std::string(VELD_BIN_DIR) + "/" + GetParam(), options);
        EXPECT_EQ(result.exit_signal, 0);
        EXPECT_EQ(result.exit_code, 74);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolAnswers, testing::ValuesIn(names_in(VELD_TOOLS)),
                         [](const auto& test) { return test_name(test.param); });

TEST(VeldTableArguments, NoneIsAUsageError) {
    const Answered answered = run_with("veld-table", {});
    EXPECT_EQ(answered.exit_code, 64);
    EXPECT_EQ(answered.out, "");
    EXPECT_EQ(answered.err, "veld-table: show, check, load or survey is missing; try 'veld-table --help'\n");
}

}  // namespace
