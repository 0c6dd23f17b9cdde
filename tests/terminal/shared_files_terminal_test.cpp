// The board's files shared, with the real binaries: programs that run at the same time lose none of
// each other's saves, a neighbour in a directory everyone may write to can neither point our files
// at theirs nor slip us a file of theirs, and limits, loops and overlong paths are said as they are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"
#include "tests/terminal/terminal_checks.hpp"

namespace {

namespace fs = std::filesystem;
using pty_test::PlainRun;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using Board = scripted::BoardDir;

constexpr std::size_t RECORD = 148;
constexpr std::size_t AREAS = 200;
constexpr std::size_t KEEPCNT = 106, KILLRCVD = 108, KILLOLD = 110, TYP = 41, ORIGINLINE = 46, ALLOWDELETE = 105;

std::string short_string(const std::string& text, std::size_t capacity) {
    std::string field(capacity + 1, '\0');
    field[0] = static_cast<char>(text.size());
    field.replace(1, text.size(), text);
    return field;
}

// Every area in use, each with bytes of its own in every field, so a record put back shows.
std::string area_table(const std::string& tag) {
    std::string table;
    for (std::size_t i = 1; i <= AREAS; ++i) {
        std::string rec(RECORD, static_cast<char>(i));
        rec.replace(0, 41, short_string(tag + " AREA " + std::to_string(i), 40));
        rec.replace(ORIGINLINE, 59, short_string(tag + " origin " + std::to_string(i), 58));
        for (std::size_t flag : {TYP, TYP + 1, TYP + 2, TYP + 3, ALLOWDELETE}) rec[flag] = 0;  // enumerations, booleans
        table += rec;
    }
    return table;
}

std::string record(const std::string& table, std::size_t area) { return table.substr((area - 1) * RECORD, RECORD); }
std::string text_at(const std::string& rec, std::size_t offset) {
    return rec.substr(offset + 1, static_cast<unsigned char>(rec[offset]));
}
unsigned word_at(const std::string& rec, std::size_t offset) {
    return static_cast<unsigned char>(rec[offset]) | static_cast<unsigned char>(rec[offset + 1]) << 8;
}
void put_word(std::string& rec, std::size_t offset, unsigned value) {
    rec[offset] = static_cast<char>(value & 0xFF);
    rec[offset + 1] = static_cast<char>(value >> 8);
}
// What veld-msg's edit leaves in a record: its four fields, the other bytes as they were.
std::string edited(std::string rec, const std::string& name, unsigned limit) {
    rec[0] = static_cast<char>(name.size());
    rec.replace(1, name.size(), name);
    for (std::size_t offset : {KILLOLD, KILLRCVD, KEEPCNT}) put_word(rec, offset, limit);
    return rec;
}

// A tool run without a terminal, its standard error with its standard output; `before` is shell
// text run first (a ulimit), `as` a command the whole runs under (setpriv).
PlainRun run_tool(const fs::path& dir, const std::string& tool, const std::vector<std::string>& args,
                  const std::string& input = {}, const std::string& before = {},
                  const std::vector<std::string>& as = {}, const std::vector<std::string>& env = {}) {
    pty_test::PlainOptions options;
    options.cwd = dir.string();
    options.input = input;
    options.env = env;
    options.args.assign(as.begin() + (as.empty() ? 0 : 1), as.end());
    if (!as.empty()) options.args.push_back("/bin/sh");
    // Standard error joins standard output first: a redirection on the exec line would need a spare
    // descriptor, which a small ulimit -n does not leave the shell.
    options.args.insert(options.args.end(),
                        {"-c", "exec 2>&1; " + before + " exec \"$0\" \"$@\"", VELD_BIN_DIR "/" + tool});
    options.args.insert(options.args.end(), args.begin(), args.end());
    return pty_test::run_without_terminal(as.empty() ? "/bin/sh" : as.front(), options);
}

std::string merge_document(std::size_t area, const std::string& fields) {
    return R"({"format": "area-table", "version": 1, "areas": [{"area": )" + std::to_string(area) + ", " + fields +
           "}]}";
}

// An editor in a terminal, past its opening pause.
void start(PtyProgram& run, const std::string& first_page) {
    ASSERT_TRUE(run.wait_for_text("PAUSE :  Press any KEY to Continue"));
    run.send(" ");
    ASSERT_TRUE(run.wait_for_text(first_page));
}

PtyOptions in(const fs::path& dir) {
    PtyOptions options;
    options.cwd = dir.string();
    return options;
}

// VELD-MSG's go-to prompt and edit page, up to the last answer, which is left to `last`.
void begin_edit(PtyProgram& run, std::size_t area, const std::string& name, unsigned limit) {
    run.send("G");
    ASSERT_TRUE(run.wait_for_text("Chose a Message Area"));
    run.send(std::to_string(area) + "\r");
    ASSERT_TRUE(run.wait_for_text("Message area " + std::to_string(area) + " "));
    run.send("E");
    ASSERT_TRUE(run.wait_for_text("                  Message area name              : "));
    run.send(name + "\r" + std::to_string(limit) + "\r" + std::to_string(limit) + "\r");
    ASSERT_TRUE(run.wait_for_text("                  Maximum number of messages     : "));
}

void end_edit(PtyProgram& run, const std::string& name, unsigned limit) {
    run.send(std::to_string(limit) + "\r");
    ASSERT_TRUE(run.wait_for_text("                Message area name              : " + name));
}

// VELD-MSG in a terminal on `table`, at its first page.
std::unique_ptr<PtyProgram> editor_on(const Board& board, const std::string& table) {
    board.write("VELDOR2.DAT", table);
    auto run = std::make_unique<PtyProgram>(VELD_BIN_DIR "/veld-msg", in(board.dir));
    start(*run, "Message area 1 ");
    return run;
}

void quit(PtyProgram& run) {
    run.send(pty_test::KEY_ESC);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0);
}

TEST(SharedFiles, MergesBesideEditsLoseNoEdit) {
    Board board;
    const std::string before = area_table("OLD");
    std::unique_ptr<PtyProgram> editor = editor_on(board, before);
    PtyProgram& run = *editor;
    std::atomic<bool> editing{true};
    int merges = 0, failed_merges = 0;
    std::thread merger([&] {
        while (editing) {
            PlainRun merge = run_tool(board.dir, "veld-table", {"load", "--merge"},
                                      merge_document(7, R"("KEEPCNT": )" + std::to_string(merges + 1)));
            failed_merges += merge.exit_code != 0;
            if (merge.exit_code != 0)
                ADD_FAILURE() << "merge " << merges << ": exit " << merge.exit_code << ", signal " << merge.exit_signal
                              << ", after " << merge.seconds << " s: " << merge.stdout_text;
            ++merges;
        }
    });
    constexpr unsigned EDITS = 40;
    for (unsigned k = 1; k <= EDITS; ++k) {
        begin_edit(run, 10 + k, "edit " + std::to_string(k), k);
        end_edit(run, "EDIT " + std::to_string(k), k);
    }
    editing = false;
    merger.join();
    quit(run);

    const std::string table = board.read("VELDOR2.DAT");
    ASSERT_EQ(table.size(), before.size());
    unsigned kept = 0;
    for (unsigned k = 1; k <= EDITS; ++k)
        kept += record(table, 10 + k) == edited(record(before, 10 + k), "EDIT " + std::to_string(k), k);
    EXPECT_EQ(kept, EDITS) << EDITS - kept << " edits lost beside " << merges << " merges";
    EXPECT_GT(merges, 0);
    EXPECT_EQ(failed_merges, 0);
    EXPECT_EQ(word_at(record(table, 7), KEEPCNT), static_cast<unsigned>(merges));
    for (std::size_t area : {1, 6, 8, 60, 200}) EXPECT_EQ(record(table, area), record(before, area)) << area;
}

// A merge and a whole replace while an edit page is open: the save puts its four fields into the
// record as it is then, in the table the name refers to then.
TEST(SharedFiles, MergeAndReplaceDuringAnOpenEdit) {
    Board board;
    const std::string before = area_table("OLD");
    std::unique_ptr<PtyProgram> editor = editor_on(board, before);
    PtyProgram& run = *editor;

    begin_edit(run, 5, "mine", 11);
    PlainRun merge = run_tool(board.dir, "veld-table", {"load", "--merge"},
                              merge_document(5, R"("ORIGINLINE": "From the merge", "TYP": "ECHOMAIL")"));
    ASSERT_EQ(merge.exit_code, 0) << merge.stdout_text;
    end_edit(run, "MINE", 11);
    std::string merged = record(before, 5);
    merged.replace(ORIGINLINE, 15, short_string("From the merge", 58).substr(0, 15));
    merged[TYP] = 3;
    EXPECT_EQ(record(board.read("VELDOR2.DAT"), 5), edited(merged, "MINE", 11));
    EXPECT_EQ(text_at(record(board.read("VELDOR2.DAT"), 5), ORIGINLINE), "From the merge");

    Board other;
    const std::string fresh = area_table("NEW");
    other.write("VELDOR2.DAT", fresh);
    PlainRun shown = run_tool(other.dir, "veld-table", {"show", "--json", "--all", "VELDOR2.DAT"});
    ASSERT_EQ(shown.exit_code, 0);
    begin_edit(run, 5, "again", 12);
    PlainRun replace = run_tool(board.dir, "veld-table", {"load"}, shown.stdout_text);
    ASSERT_EQ(replace.exit_code, 0) << replace.stdout_text;
    end_edit(run, "AGAIN", 12);
    quit(run);
    std::string expected = fresh;
    expected.replace(4 * RECORD, RECORD, edited(record(fresh, 5), "AGAIN", 12));
    EXPECT_EQ(board.read("VELDOR2.DAT"), expected);
}

// A save that waits for a stopped program holding the table's update lock says so at the foot of
// the screen. Esc there gives the save up, after another key too: the editor stops with 5 and the
// table is as the other program leaves it. Another key typed meanwhile is the page's once the lock
// is let go.
TEST(SharedFiles, EscWhileASaveWaitsGivesItUpAndOtherKeysAreKept) {
    struct Case {
        const char* name;
        std::string_view typed;
        int code;
    } cases[] = {{"Esc", pty_test::KEY_ESC, 5}, {"N, then Esc", "N\x1b", 5}, {"N", "N", 0}};
    for (const Case& c : cases) {
        Board board;
        const std::string before = area_table("OLD");
        std::unique_ptr<PtyProgram> editor = editor_on(board, before);
        PtyProgram& run = *editor;
        std::optional<pty_test::StoppedLockHolder> holder(board.dir / "VELDOR2.DAT");
        ASSERT_TRUE(holder->stopped());
        begin_edit(run, 3, "waited", 9);
        run.send("9\r");
        ASSERT_TRUE(run.wait_for_text("VELDOR2.DAT is being changed by " + holder->named() + " - Esc gives up"))
            << c.name;
        run.send(c.typed);
        if (c.code == 0) {
            holder.reset();
            ASSERT_TRUE(run.wait_for_text("Message area 4 ")) << c.name;
            quit(run);
            EXPECT_EQ(record(board.read("VELDOR2.DAT"), 3), edited(record(before, 3), "WAITED", 9)) << c.name;
            continue;
        }
        EXPECT_TRUE(run.wait_for_text("gave up waiting")) << c.name;
        ASSERT_TRUE(run.wait_exit()) << c.name;
        EXPECT_EQ(run.exit_code(), c.code) << c.name;
        EXPECT_EQ(board.read("VELDOR2.DAT"), before) << c.name;
    }
}

// Two VELD-SYS at once, each on its own screen: each save keeps the other's fields.
TEST(SharedFiles, TwoSystemEditorsKeepEachOthersFields) {
    Board board;
    std::string record(239, '\0');
    record.replace(0, 36, short_string("Old Sysop", 35));
    record.replace(179, 41, short_string("C:\\OLD\\", 40));
    record.replace(220, 2, short_string("1", 1));
    record.replace(222, 13, short_string("veldor.log", 12));
    board.write("VELDINFO.DAT", record);
    PtyProgram a(VELD_BIN_DIR "/veld-sys", in(board.dir));
    PtyProgram b(VELD_BIN_DIR "/veld-sys", in(board.dir));
    start(a, "Choose Now :");
    start(b, "Choose Now :");
    a.send("1");
    ASSERT_TRUE(a.wait_for_text("Sysop Name         : Old Sysop"));
    b.send("4");
    ASSERT_TRUE(b.wait_for_text("Message Path              : C:\\OLD\\", 4000));
    b.send("e");
    ASSERT_TRUE(b.wait_for_text("Message Base Path      : "));
    b.send("d:\\new\r");
    ASSERT_TRUE(b.wait_for_text("Which log will you use : "));
    b.send("2\r");
    ASSERT_TRUE(b.wait_for_text("Log File Name             : ra.log"));
    a.send("e");
    ASSERT_TRUE(a.wait_for_text("                  Sysop Name         : "));
    for (const char* answer : {"New Sysop\r", "Board\r", "Town\r", "1:2/3\r", "555\r"}) a.send(answer);
    ASSERT_TRUE(a.wait_for_text("Phone No           : 555"));
    for (PtyProgram* run : {&a, &b}) {
        run->send(pty_test::KEY_ESC);
        ASSERT_TRUE(run->wait_for_text("<Esc> Quit Veldor Configuration Editor"));
        run->settle();
        quit(*run);
    }
    const std::string saved = board.read("VELDINFO.DAT");
    ASSERT_EQ(saved.size(), 239u);
    EXPECT_EQ(text_at(saved, 0), "New Sysop");
    EXPECT_EQ(text_at(saved, 124), "555");
    EXPECT_EQ(text_at(saved, 179), "D:\\NEW\\");
    EXPECT_EQ(text_at(saved, 220), "2");
    EXPECT_EQ(text_at(saved, 222), "ra.log");
}

// Other users' ids; this machine need not know them by name.
constexpr uid_t NEIGHBOUR = 4242, CO_SYSOP = 4343;
constexpr gid_t BOARD_GROUP = 4300;

std::vector<std::string> as_user(uid_t uid, const std::string& groups = {}) {
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
            groups.empty() ? "--clear-groups" : "--groups=" + groups};
}

// The board in a sticky directory everyone may write to, as /tmp is; ours (root's) to run in.
struct SharedBoard {
    Board board;
    fs::path dir = board.dir / "board";
    SharedBoard() {
        fs::permissions(board.dir, fs::perms(0755));
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms(01777));
        fs::copy_file(VELD_SAMPLE_BOARD "/MESSAGES.RA", dir / "MESSAGES.RA");
    }
};

// Whether any user may reach `path`: every directory on the way open to others (a build under
// root's 0700 home is not).
bool others_may_reach(fs::path path) {
    for (path = fs::absolute(path); path != path.root_path(); path = path.parent_path()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || (S_ISDIR(st.st_mode) && !(st.st_mode & S_IXOTH))) return false;
    }
    return true;
}

bool can_be_other_users() {
    return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 && others_may_reach(VELD_BIN_DIR);
}

TEST(SharedFiles, ANeighboursLinkIsNotFollowedAndNoFileIsMadeThroughALinkToNothing) {
    if (!can_be_other_users()) GTEST_SKIP() << "needs root, setpriv, and the tools where a second user may run them";
    SharedBoard shared;
    const fs::path victim = shared.board.dir / "victim";
    scripted::BoardDir::write_path(victim, "precious");
    const fs::path link = shared.dir / "VELDOR2.DAT";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), NEIGHBOUR, NEIGHBOUR), 0);
    const std::string refusal =
        "VELDOR2.DAT is a symbolic link of user 4242 in a directory others may write to: not followed";
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string input;
        int code;
    } cases[] = {
        {"veld-ra", {}, "", 5},
        {"veld-msg", {}, " \x1b", 5},
        {"veld-table", {"load", "--merge"}, merge_document(1, R"("KEEPCNT": 1)"), 2},
        {"veld-table", {"load"}, merge_document(1, R"("KEEPCNT": 1)"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + (c.args.empty() ? "" : c.args.back()));
        PlainRun run = run_tool(shared.dir, c.tool, c.args, c.input);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_NE(run.stdout_text.find(refusal), std::string::npos) << run.stdout_text;
        EXPECT_EQ(scripted::BoardDir::read_path(victim), "precious");
    }

    // The system record's writers likewise.
    const fs::path record_link = shared.dir / "VELDINFO.DAT";
    fs::create_symlink(victim, record_link);
    ASSERT_EQ(::lchown(record_link.c_str(), NEIGHBOUR, NEIGHBOUR), 0);
    fs::copy_file(VELD_SAMPLE_BOARD "/SYSVELD.DAT", shared.dir / "SYSVELD.DAT");
    for (const auto& [tool, input] : {std::pair{"veld-sys", " \n1\n"}, std::pair{"vconvert", ""}}) {
        SCOPED_TRACE(tool);
        PlainRun run = run_tool(shared.dir, tool, {}, input);
        EXPECT_EQ(run.exit_code, 5);
        EXPECT_NE(run.stdout_text.find("VELDINFO.DAT is a symbolic link of user 4242"), std::string::npos)
            << run.stdout_text;
        EXPECT_EQ(scripted::BoardDir::read_path(victim), "precious");
    }

    // A link of our own to a file that is not there: nothing is made at its end.
    fs::remove(link);
    const fs::path nowhere = shared.board.dir / "elsewhere" / "NEW.DAT";
    fs::create_directory(nowhere.parent_path());
    fs::create_symlink(nowhere, link);
    for (const char* tool : {"veld-ra", "veld-msg"}) {
        SCOPED_TRACE(tool);
        PlainRun run = run_tool(shared.dir, tool, {}, " \x1b");
        EXPECT_EQ(run.exit_code, 5);
        EXPECT_NE(run.stdout_text.find("which does not exist: no file is made through it"), std::string::npos)
            << run.stdout_text;
        EXPECT_FALSE(fs::exists(nowhere));
    }
}

// Root running the tools in a board user's directory (not sticky, the user's own) writes nothing of
// root's through a link the user laid: a backup's name is replaced as a name, and a link to a file
// the user may not write stops the run with 5 (veld-table with its own 2) and a line naming the link,
// its owner and its target.
TEST(SharedFiles, RootInABoardUsersDirectoryWritesNothingOfRoots) {
    if (!can_be_other_users()) GTEST_SKIP() << "needs root, setpriv, and the tools where a second user may run them";
    struct Case {
        const char* what;
        const char* tool;
        std::vector<std::string> args;
        std::string input;
        std::string laid;  // what the board user does first, in the board directory
        const char* link;
        int code;
        std::string backed_up{};  // what the backup holds, where the link was a backup's name
    } cases[] = {
        {"VELDOR2.BAK to root's file",
         "veld-ra",
         {},
         "",
         "printf 'attacker:x:0:0::/root:/bin/sh\\n' > VELDOR2.DAT",
         "VELDOR2.BAK",
         0,
         "attacker:x:0:0::/root:/bin/sh\n"},
        {"VELDOR2.DAT to root's file", "veld-ra", {}, "", "", "VELDOR2.DAT", 5},
        {"VELDINFO.BAK to root's file",
         "vconvert",
         {},
         "",
         "printf 'older record' > VELDINFO.DAT",
         "VELDINFO.BAK",
         0,
         "older record"},
        {"VELDINFO.DAT to root's file", "veld-sys", {}, " 1e\nn\nn\nn\nn\nn\n\x1b\x1b\x1b", "", "VELDINFO.DAT", 5},
        {"veld-msg, VELDOR2.DAT to root's file", "veld-msg", {}, " \x1b", "", "VELDOR2.DAT", 5},
        {"veld-table load, VELDOR2.DAT to root's file",
         "veld-table",
         {"load"},
         merge_document(1, R"("KEEPCNT": 1)"),
         "",
         "VELDOR2.DAT",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board root_home;
        fs::permissions(root_home.dir, fs::perms(0755));
        const fs::path secret = root_home.dir / "secret";
        Board::write_path(secret, "root's own");
        fs::permissions(secret, fs::perms(0600));
        const fs::path bbs = root_home.dir / "bbs";
        fs::create_directory(bbs);
        fs::copy_file(VELD_SAMPLE_BOARD "/MESSAGES.RA", bbs / "MESSAGES.RA");
        fs::copy_file(VELD_SAMPLE_BOARD "/SYSVELD.DAT", bbs / "SYSVELD.DAT");
        fs::permissions(bbs / "MESSAGES.RA", fs::perms(0644));
        ASSERT_EQ(::chown(bbs.c_str(), NEIGHBOUR, NEIGHBOUR), 0);
        pty_test::PlainOptions user;
        user.cwd = bbs.string();
        const std::vector<std::string> setpriv = as_user(NEIGHBOUR);
        user.args.assign(setpriv.begin() + 1, setpriv.end());
        user.args.insert(
            user.args.end(),
            {"/bin/sh", "-c", c.laid + (c.laid.empty() ? "" : "; ") + "ln -s \"$0\" \"$1\"", secret.string(), c.link});
        ASSERT_EQ(pty_test::run_without_terminal(setpriv.front(), user).exit_code, 0);

        const PlainRun run = run_tool(bbs, c.tool, c.args, c.input);
        EXPECT_EQ(run.exit_code, c.code) << run.stdout_text;
        EXPECT_EQ(Board::read_path(secret), "root's own");
        if (c.code == 0) {
            EXPECT_FALSE(fs::is_symlink(bbs / c.link));  // the backup, made as a name of its own
            EXPECT_EQ(Board::read_path(bbs / c.link), c.backed_up);
        } else {
            EXPECT_NE(run.stdout_text.find(std::string(c.link) + " is a symbolic link of user 4242 to " +
                                           secret.string() + ", which user 4242 may not write: not followed"),
                      std::string::npos)
                << run.stdout_text;
        }
    }
}

TEST(SharedFiles, ANeighboursTemporaryFileIsNeitherTakenNorWritten) {
    if (!can_be_other_users()) GTEST_SKIP() << "needs root, setpriv, and the tools where a second user may run them";
    for (bool with_table : {true, false}) {
        SCOPED_TRACE(with_table ? "beside a table" : "no table yet");
        SharedBoard shared;
        if (with_table) scripted::BoardDir::write_path(shared.dir / "VELDOR2.DAT", "the old table");
        const fs::path temporary = shared.dir / ".VELDOR2.DAT.new";
        scripted::BoardDir::write_path(temporary, "theirs");
        ASSERT_EQ(::chown(temporary.c_str(), NEIGHBOUR, NEIGHBOUR), 0);
        fs::permissions(temporary, fs::perms(0666));
        const int kept_open = ::open(temporary.c_str(), O_RDWR | O_CLOEXEC);  // as the neighbour keeps it
        PlainRun run = run_tool(shared.dir, "veld-ra", {});
        ::close(kept_open);
        EXPECT_EQ(run.exit_code, 103);
        EXPECT_NE(run.stdout_text.find(".VELDOR2.DAT.new (a file of user 4242) is in the way"), std::string::npos)
            << run.stdout_text;
        EXPECT_EQ(scripted::BoardDir::read_path(temporary), "theirs");
        struct stat st {};
        ASSERT_EQ(::stat(temporary.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, NEIGHBOUR);
        EXPECT_EQ(fs::exists(shared.dir / "VELDOR2.DAT"), with_table);
        if (with_table) {
            EXPECT_EQ(scripted::BoardDir::read_path(shared.dir / "VELDOR2.DAT"), "the old table");
        }
    }
}

// A co-sysop in the table's group replaces it: the group and the mode stay, the owner becomes the
// co-sysop's (only root may give a file away), and the other sysop goes on editing it. The board
// directory is the group's to write in (in a sticky one only the table's owner may rename over it),
// and not set-group-id, so a new file would get the co-sysop's own group.
TEST(SharedFiles, ACoSysopsReplaceKeepsGroupAndModeAndLocksNobodyOut) {
    if (!can_be_other_users()) GTEST_SKIP() << "needs root, setpriv, and the tools where a second user may run them";
    SharedBoard shared;
    ASSERT_EQ(::chown(shared.dir.c_str(), 0, BOARD_GROUP), 0);
    fs::permissions(shared.dir, fs::perms(0775));
    const fs::path table = shared.dir / "VELDOR2.DAT";
    scripted::BoardDir::write_path(table, area_table("OLD"));
    ASSERT_EQ(::chown(table.c_str(), NEIGHBOUR, BOARD_GROUP), 0);
    fs::permissions(table, fs::perms(0664));
    PlainRun replace =
        run_tool(shared.dir, "veld-table", {"load", "--clear-others"}, merge_document(3, R"("KEEPCNT": 9)"), "",
                 as_user(CO_SYSOP, std::to_string(BOARD_GROUP)));
    ASSERT_EQ(replace.exit_code, 0) << replace.stdout_text;
    struct stat st {};  // checked below
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, CO_SYSOP);
    EXPECT_EQ(st.st_gid, BOARD_GROUP);
    EXPECT_EQ(st.st_mode & 07777, 0664u);

    std::vector<std::string> sysop = as_user(NEIGHBOUR, std::to_string(BOARD_GROUP));
    PtyOptions options = in(shared.dir);
    options.args.assign(sysop.begin() + 1, sysop.end());
    options.args.push_back(VELD_BIN_DIR "/veld-msg");
    PtyProgram run(sysop.front(), options);
    start(run, "Message area 1 ");
    begin_edit(run, 3, "still mine", 4);
    end_edit(run, "STILL MINE", 4);
    quit(run);
    EXPECT_EQ(text_at(record(scripted::BoardDir::read_path(table), 3), 0), "STILL MINE");
}

// Few descriptors left: too many open files (4), never a missing file or a hardware error; a
// link that loops: access denied (5), or 103 where a table that cannot be created says so.
TEST(SharedFiles, FewDescriptorsAndLinkLoopsAreSaidAsTheyAre) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own runtime needs descriptors that a small limit does not leave it.
    constexpr int LAST_LIMIT = 0;
    std::cout << "[ SKIPPED  ] ulimit -n: not under the sanitizers\n";
#else
    constexpr int LAST_LIMIT = 7;
#endif
    // From too few for the first trial open to one short of what the tools need.
    for (int limit = 4; limit <= LAST_LIMIT; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        Board board;
        for (const char* source : {"MESSAGES.RA", "SYSVELD.DAT"})
            fs::copy_file(fs::path(VELD_SAMPLE_BOARD) / source, board.dir / source);
        const std::string ulimit = "ulimit -n " + std::to_string(limit) + ";";
        for (const char* tool : {"veld-ra", "vconvert"}) {
            PlainRun run = run_tool(board.dir, tool, {}, "", ulimit);
            EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 4) << tool << " " << run.exit_code << run.stdout_text;
            if (run.exit_code == 4) {
                EXPECT_NE(run.stdout_text.find("Runtime error 004"), std::string::npos);
            }
            EXPECT_EQ(run.stdout_text.find("not found"), std::string::npos) << tool;
        }
        PlainRun load =
            run_tool(board.dir, "veld-table", {"load", "--merge"}, merge_document(2, R"("KEEPCNT": 2)"), ulimit);
        EXPECT_TRUE(load.exit_code == 0 || load.stdout_text.find("too many open files") != std::string::npos)
            << load.stdout_text;
        EXPECT_FALSE(fs::exists(board.dir / ".VELDOR2.DAT.new"));
    }

    Board board;
    fs::copy_file(fs::path(VELD_SAMPLE_BOARD) / "MESSAGES.RA", board.dir / "MESSAGES.RA");
    fs::create_symlink("VELDOR2.DAT", board.dir / "VELDOR2.DAT");
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {"veld-ra", {}, 103, "Runtime error 103"},
        {"veld-msg", {}, 103, "Runtime error 103"},
        {"veld-table", {"load"}, 2, "(DOS error 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        PlainRun run = run_tool(board.dir, c.tool, c.args, c.args.empty() ? " \x1b" : merge_document(1, "\"AKA\": 1"));
        EXPECT_EQ(run.exit_code, c.code) << run.stdout_text;
        EXPECT_NE(run.stdout_text.find(c.says), std::string::npos) << run.stdout_text;
        EXPECT_TRUE(fs::is_symlink(board.dir / "VELDOR2.DAT"));
    }
}

// RA naming a directory of 244 characters: with the backslash and the name that is 256, one more
// than a name holds. It is not cut to a name that means another file (MESSAGES.R is there to be
// found); the file is not found.
TEST(SharedFiles, ASourcePathLongerThanANameHoldsIsNotCut) {
    Board board;
    std::string dos = "C:" + board.dir.string();
    for (char& c : dos)
        if (c == '/') c = '\\';
    const fs::path ra = board.dir / std::string(244 - dos.size() - 1, 'r');
    fs::create_directory(ra);
    const std::string value = dos + "\\" + ra.filename().string();
    ASSERT_EQ(value.size(), 244u);
    for (const char* name : {"MESSAGES.RA", "MESSAGES.R"}) fs::copy_file(VELD_SAMPLE_BOARD "/MESSAGES.RA", ra / name);
    fs::create_directory(board.dir / "here");
    PlainRun run = run_tool(board.dir / "here", "veld-ra", {}, "", "", {}, {"RA=" + value});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.stdout_text.find("MESSAGES.RA not found in current directory or RA environment path!"),
              std::string::npos)
        << run.stdout_text;
    EXPECT_FALSE(fs::exists(board.dir / "here" / "VELDOR2.DAT"));
}

}  // namespace
