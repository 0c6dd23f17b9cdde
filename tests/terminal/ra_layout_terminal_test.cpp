// MESSAGES.RA's layout as the built veld-ra and veld-table tell it, in a real terminal: files that
// are valid but easy to misread become the table the rule says; --layout and VELDOR_RA_LAYOUT
// name the layout instead; a value that names none is a usage error that touches nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/programs/ra_fixture.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

using pty_test::PtyOptions;
using pty_test::PtyProgram;
using ra_fixture::HostileFile;
using scripted::BoardDir;

PtyOptions in(const BoardDir& board, std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    PtyOptions options;
    options.cwd = board.dir.string();
    options.args = std::move(args);
    options.env = std::move(env);
    return options;
}

std::string area_of(const std::string& table, std::size_t n) { return table.substr((n - 1) * 148, 148); }

// veld-ra run on several boards at once (each run waits about four seconds on its own), each on
// its MESSAGES.RA with its arguments and environment; the tables they wrote, once all have ended
// with the exit status wanted (a board left without a table gives an empty one).
struct RaRun {
    std::string messages;
    std::vector<std::string> args = {}, env = {};
    int exit_code = 0;
};
std::vector<std::string> tables_of(const std::vector<RaRun>& wanted) {
    std::vector<std::unique_ptr<BoardDir>> boards;
    std::vector<std::unique_ptr<PtyProgram>> runs;
    for (const RaRun& r : wanted) {
        boards.push_back(std::make_unique<BoardDir>());
        boards.back()->write("MESSAGES.RA", r.messages);
        runs.push_back(std::make_unique<PtyProgram>(VELD_BIN_DIR "/veld-ra", in(*boards.back(), r.args, r.env)));
    }
    for (int round = 0; round < 1000; ++round) {
        bool running = false;
        for (auto& run : runs) running |= !run->wait_exit(10);
        if (!running) break;
    }
    std::vector<std::string> tables;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_TRUE(runs[i]->wait_exit(0)) << i;
        EXPECT_EQ(runs[i]->exit_code(), wanted[i].exit_code) << i;
        const bool written = std::filesystem::exists(boards[i]->dir / "VELDOR2.DAT");
        tables.push_back(written ? boards[i]->read("VELDOR2.DAT") : "");
    }
    return tables;
}

TEST(RaLayoutTerminal, VeldRaConvertsHostileFilesAsTheRuleSays) {
    const std::vector<HostileFile> files = ra_fixture::hostile_files();
    std::vector<RaRun> wanted;
    for (const HostileFile& hostile : files) wanted.push_back({hostile.file, {}, {}, hostile.layout ? 0 : 65});
    const std::vector<std::string> tables = tables_of(wanted);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].what);
        const std::string& table = tables[i];
        if (!files[i].layout) {
            EXPECT_EQ(table, "");  // refused: no table written
            continue;
        }
        const std::string want = ra_fixture::expected_table(files[i]);
        ASSERT_EQ(table.size(), want.size());
        for (std::size_t k = 1; k <= 200; ++k) EXPECT_EQ(area_of(table, k), area_of(want, k)) << "area " << k;
    }
}

struct Shown {
    int exit_code;
    std::string out, err;
};

// veld-table with `args` on a board holding MESSAGES.RA, its output in files.
Shown veld_table(const std::string& messages, std::vector<std::string> args, std::vector<std::string> env = {}) {
    BoardDir board;
    BoardDir streams;
    board.write("MESSAGES.RA", messages);
    PtyOptions options = in(board, std::move(args), std::move(env));
    options.stdout_path = (streams.dir / "out").string();
    options.stderr_path = (streams.dir / "err").string();
    PtyProgram run(VELD_BIN_DIR "/veld-table", options);
    EXPECT_TRUE(run.wait_exit());
    return {run.exit_code(), streams.read("out"), streams.read("err")};
}

// By value: a reference parameter bound to a temporary name would make g++ 14 warn of a dangling
// reference wherever the result is kept.
const HostileFile& hostile(std::string_view what) {
    static const std::vector<HostileFile> files = ra_fixture::hostile_files();
    for (const HostileFile& f : files)
        if (f.what == what) return f;
    throw std::runtime_error("no hostile file " + std::string(what));
}

// The heading says the layout and how it was told, the areas left out of the table, and each
// area's message base format.
TEST(RaLayoutTerminal, VeldTableShowsTheLayoutItUsed) {
    struct Case {
        std::string file;
        std::vector<std::string> args, env;
        std::string heading;
    } cases[] = {
        {"Ra1_6_records_empty_names_long_origin",
         {"show"},
         {},
         "MESSAGES.RA: RemoteAccess 1.x areas (told by its size), 6 records, 6 in use\n"},
        {"Ra2_200_records_no_names",
         {"show"},
         {},
         "MESSAGES.RA: RemoteAccess 2.x areas (told by its content), 200 records, 200 in use\n"},
        {"Ra2_numbers_out_of_order_above_200_twice",
         {"show"},
         {},
         "MESSAGES.RA: RemoteAccess 2.x areas (told by its size), 7 records, 7 in use, 4 left out of the area "
         "table (2 above area 200, 2 sharing an area number)\n"},
        {"Ra2_250_numbered_shuffled",
         {"show"},
         {},
         "MESSAGES.RA: RemoteAccess 2.x areas (told by its size), 250 records, 250 in use, 50 left out of the area "
         "table (50 above area 200)\n"},
        {"Ra2_unnumbered_in_numbered",
         {"show"},
         {},
         "MESSAGES.RA: RemoteAccess 2.x areas (told by its size), 3 records, 3 in use, 1 left out of the area "
         "table (1 without a number in a numbered file)\n"},
        {"Ra2_partial_last_record",
         {"show"},
         {},
         "MESSAGES.RA: RemoteAccess 2.x areas (told by its content), 3 records and a last one cut short (100 of 224 "
         "bytes), 3 in use\n"},
        // 200 records of 224 bytes read as 350 of 128: every record of the file is shown.
        {"Ra2_200_records_no_names",
         {"show", "--layout=1.x"},
         {},
         "MESSAGES.RA: RemoteAccess 1.x areas (named), 350 records, "},
        {"Ra2_200_records_no_names",
         {"show"},
         {"VELDOR_RA_LAYOUT=1.x"},
         "MESSAGES.RA: RemoteAccess 1.x areas (named), 350 records, "},
        {"Ra1_6_records_empty_names_long_origin",
         {"show", "--layout", "2.x"},
         {"VELDOR_RA_LAYOUT=1.x"},
         "MESSAGES.RA: RemoteAccess 2.x areas (named), 3 records and a last one cut short (96 of 224 bytes), "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.args.back());
        const Shown shown = veld_table(hostile(c.file).file, c.args, c.env);
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
        EXPECT_EQ(shown.out.substr(0, c.heading.size()), c.heading);
    }
    const Shown jam = veld_table(hostile("Ra2_jam_areas").file, {"show"});
    EXPECT_NE(jam.out.find(" FORMAT FLAGS\n"), std::string::npos) << jam.out;
    EXPECT_NE(jam.out.find("   1       1 Area 1"), std::string::npos) << jam.out;
    EXPECT_NE(jam.out.find(" Hudson ATTRIBUTE=2\n   2       2 Area 2"), std::string::npos);
    EXPECT_NE(jam.out.find(" JAM    ATTRIBUTE=130\n"), std::string::npos);
}

// veld-ra reads the file in the layout named: --layout first, then VELDOR_RA_LAYOUT, then its guess.
// Read as 1.x, the 2.x areas' attribute byte lands in every seventh area's KEEPCNT (512).
TEST(RaLayoutTerminal, VeldRaTakesTheLayoutNamed) {
    const HostileFile& setup = hostile("Ra2_200_records_no_names");
    const std::string right = ra_fixture::expected_table(setup);
    struct Case {
        std::vector<std::string> args, env;
        bool as_2x;
    } cases[] = {
        {{"--layout=1.x"}, {}, false},
        {{}, {"VELDOR_RA_LAYOUT=1.x"}, false},
        {{"--layout", "2.x"}, {"VELDOR_RA_LAYOUT=1.x"}, true},
        {{}, {"VELDOR_RA_LAYOUT="}, true},  // empty: as unset
    };
    std::vector<RaRun> wanted;
    for (const Case& c : cases) wanted.push_back({setup.file, c.args, c.env});
    const std::vector<std::string> tables = tables_of(wanted);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.args.empty() ? c.env.front() : c.args.front());
        const std::string& table = tables[i];
        if (c.as_2x) {
            EXPECT_EQ(table, right);
        } else {
            EXPECT_NE(table, right);
            EXPECT_EQ(table.substr(106, 2), std::string("\x00\x02", 2));  // area 1's KEEPCNT: 512
        }
    }
}

// A file that does not tell its layout, with none named: veld-ra writes nothing and ends with 65,
// saying why in its window, or on standard error without a terminal; veld-table's show and check
// say the same and end with 65 too. Named, it is read.
TEST(RaLayoutTerminal, AFileThatDoesNotTellIsRefused) {
    const std::string untold = hostile("Untold_896_bytes_of_1").file;
    const std::string words =
        "MESSAGES.RA does not tell which RemoteAccess release wrote it (1.x: 7 records of 128 bytes, or 2.x: 4 "
        "records of 224 bytes); name it with --layout=1.x or --layout=2.x, or VELDOR_RA_LAYOUT";
    {
        BoardDir board;
        board.write("MESSAGES.RA", untold);
        board.write("VELDOR2.DAT", "the old table");
        PtyProgram run(VELD_BIN_DIR "/veld-ra", in(board));
        ASSERT_TRUE(run.wait_exit(10000));
        EXPECT_EQ(run.exit_code(), 65);
        std::string shown;
        for (int row = 9; row <= 12; ++row) {
            const std::string text = run.row_text(row - 1);
            shown += " " + text.substr(0, text.find_last_not_of(' ') + 1);
        }
        for (const char* part : {"MESSAGES.RA does not tell which RemoteAccess release wrote it", "--layout=1.x",
                                 "VELDOR_RA_LAYOUT; nothing changed."})
            EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
        EXPECT_EQ(board.read("VELDOR2.DAT"), "the old table");
        EXPECT_FALSE(std::filesystem::exists(board.dir / "VELDOR2.BAK"));
    }
    {
        BoardDir board;
        BoardDir streams;
        board.write("MESSAGES.RA", untold);
        pty_test::PlainOptions options;
        options.cwd = board.dir.string();
        options.stderr_path = (streams.dir / "err").string();
        const pty_test::PlainRun run = pty_test::run_without_terminal(VELD_BIN_DIR "/veld-ra", options);
        EXPECT_EQ(run.exit_code, 65);
        EXPECT_EQ(streams.read("err"), "veld-ra: " + words + "; nothing changed\n");
        EXPECT_FALSE(std::filesystem::exists(board.dir / "VELDOR2.DAT"));
    }
    for (const char* command : {"show", "check"}) {
        SCOPED_TRACE(command);
        const Shown refused = veld_table(untold, {command});
        EXPECT_EQ(refused.exit_code, 65);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "veld-table: " + words + "\n");
        const Shown named = veld_table(untold, {command, "--layout=1.x"});
        EXPECT_NE(named.exit_code, 65);
        EXPECT_EQ(named.err, "");
    }
}

// A last record cut short is counted alike by veld-ra, show and check, in the same words: whole
// records, and the part of one that is not converted.
TEST(RaLayoutTerminal, ACutShortLastRecordIsCountedAlike) {
    const std::string file = ra_fixture::areas_file(common::MessagesLayout::Ra2, 5, ra_fixture::named_area,
                                                    [](std::size_t k) { return static_cast<unsigned>(k); }) +
                             std::string(100, '\0');
    const std::string records = "5 records and a last one cut short (100 of 224 bytes)";
    BoardDir board;
    BoardDir streams;
    board.write("MESSAGES.RA", file);
    pty_test::PlainOptions options;
    options.cwd = board.dir.string();
    options.stderr_path = (streams.dir / "err").string();
    EXPECT_EQ(pty_test::run_without_terminal(VELD_BIN_DIR "/veld-ra", options).exit_code, 0);
    EXPECT_NE(streams.read("err").find("RemoteAccess 2.x (told by its content), " + records + ", 5 areas\n"),
              std::string::npos)
        << streams.read("err");
    const Shown shown = veld_table(file, {"show"});
    EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')),
              "MESSAGES.RA: RemoteAccess 2.x areas (told by its content), " + records + ", 5 in use");
    const Shown checked = veld_table(file, {"check"});
    EXPECT_EQ(checked.out, "MESSAGES.RA: length 1220 is " + records + "\n");
    EXPECT_EQ(checked.exit_code, 1);
}

// A value that names no layout, an option without its value or given twice: one line on standard
// error, exit 64, nothing drawn and no table written.
TEST(RaLayoutTerminal, RefusedValuesAreUsageErrors) {
    struct Case {
        std::string tool;
        std::vector<std::string> args, env;
        std::string err;
    } cases[] = {
        {"veld-ra", {"--layout=3.x"}, {}, "veld-ra: --layout '3.x' is none of 1.x or 2.x; try 'veld-ra --help'\n"},
        {"veld-ra", {"--layout="}, {}, "veld-ra: --layout '' is none of 1.x or 2.x; try 'veld-ra --help'\n"},
        {"veld-ra",
         {},
         {"VELDOR_RA_LAYOUT=2"},
         "veld-ra: VELDOR_RA_LAYOUT '2' is none of 1.x or 2.x; try 'veld-ra --help'\n"},
        {"veld-ra", {"--layout"}, {}, "veld-ra: --layout needs a value; try 'veld-ra --help'\n"},
        {"veld-ra", {"--layout=1.x", "--layout=2.x"}, {}, "veld-ra: --layout is given twice; try 'veld-ra --help'\n"},
        {"veld-ra", {"--layout=1.x", "x"}, {}, "veld-ra: unexpected argument 'x'; try 'veld-ra --help'\n"},
        {"veld-table",
         {"show", "--layout=3"},
         {},
         "veld-table: --layout '3' is none of 1.x or 2.x; try 'veld-table --help'\n"},
        {"veld-table",
         {"check"},
         {"VELDOR_RA_LAYOUT=x"},
         "veld-table: VELDOR_RA_LAYOUT 'x' is none of 1.x or 2.x; try 'veld-table --help'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + (c.args.empty() ? c.env.front() : c.args.front()));
        BoardDir board;
        BoardDir streams;
        board.write("MESSAGES.RA", ra_fixture::ra_bytes({"General", 30, 7, 500}));
        PtyOptions options = in(board, c.args, c.env);
        options.stdout_path = (streams.dir / "out").string();
        options.stderr_path = (streams.dir / "err").string();
        PtyProgram run(VELD_BIN_DIR "/" + c.tool, options);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 64);
        EXPECT_EQ(streams.read("err"), c.err);
        EXPECT_EQ(streams.read("out"), "");
        EXPECT_EQ(run.output(), "");
        EXPECT_FALSE(std::filesystem::exists(board.dir / "VELDOR2.DAT"));
    }
}

}  // namespace
