// The bytes follow the terminal's terminfo entry: VELD-MSG and VCONVERT as built, run with TERM
// naming a VT100, a VT220, an ANSI console and an 8-colour xterm, send only sequences that entry
// lists; replayed on an emulator that acts on nothing else, they show the cells an xterm-256color
// shows, less the colours the entry lacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

// Last: terminfo's header defines a macro for every capability's long name.
#include <curses.h>
#include <term.h>

namespace {

using pty_test::Emulator;
using pty_test::PtyOptions;
using pty_test::PtyProgram;
using pty_test::TermCell;

// What a terminfo entry lists, as far as the sequences we look for go.
struct Entry {
    std::set<std::string> strings;  // capabilities it has
    int colors = -1;
    bool has(const char* name) const { return strings.count(name) > 0; }
};

Entry entry_of(const char* term) {
    Entry entry;
    int found = 0;
    if (::setupterm(term, -1, &found) != OK) return entry;
    for (const char* name : {"cup", "home",  "cuu",   "cud",   "cuf", "cub",   "cuu1",  "cud1", "cuf1", "cub1",
                             "hpa", "vpa",   "ech",   "el",    "ed",  "il",    "dl",    "il1",  "dl1",  "indn",
                             "rin", "csr",   "ri",    "ind",   "cr",  "civis", "cnorm", "rmam", "smam", "Ss",
                             "Se",  "smacs", "rmacs", "enacs", "op",  "sgr0",  "ich",   "ich1", "u7",   "bel"}) {
        const char* value = ::tigetstr(name);
        if (value != nullptr && value != reinterpret_cast<const char*>(-1)) entry.strings.insert(name);
        if (std::strcmp(name, "cub1") == 0 && value && value != reinterpret_cast<const char*>(-1) &&
            std::strcmp(value, "\b") == 0)
            entry.strings.insert("BS");
    }
    entry.colors = ::tigetnum("colors");
    ::del_curterm(cur_term);
    return entry;
}

// One control sequence, control byte, or run of text of the output.
struct Unit {
    std::string bytes;
    bool text = false;
};

std::vector<Unit> split(std::string_view out) {
    std::vector<Unit> units;
    for (std::size_t at = 0; at < out.size();) {
        const auto b = static_cast<unsigned char>(out[at]);
        std::size_t end = at + 1;
        if (b == 0x1b && end < out.size() && out[end] == '[') {
            ++end;
            while (end < out.size() && (static_cast<unsigned char>(out[end]) < 0x40 || out[end] > 0x7e)) ++end;
            ++end;
        } else if (b == 0x1b && end < out.size()) {
            if (out[end] == '(' || out[end] == ')') ++end;
            ++end;
        } else if (b >= 0x20) {
            while (end < out.size() && static_cast<unsigned char>(out[end]) >= 0x20) ++end;
            units.push_back({std::string(out.substr(at, end - at)), true});
            at = end;
            continue;
        }
        units.push_back({std::string(out.substr(at, std::min(end, out.size()) - at)), false});
        at = end;
    }
    return units;
}

bool sgr_allowed(const std::string& params, const Entry& e) {
    std::vector<int> values;
    std::size_t at = 0;
    while (at <= params.size()) {
        const std::size_t semi = std::min(params.find(';', at), params.size());
        values.push_back(semi == at ? 0 : std::stoi(params.substr(at, semi - at)));
        at = semi + 1;
    }
    for (int v : values) {
        if (v == 0) continue;  // sgr0
        if (v == 39 || v == 49) {
            if (!e.has("op")) return false;
        } else if ((v >= 30 && v <= 37) || (v >= 40 && v <= 47)) {
            if (e.colors < 8) return false;
        } else if ((v >= 90 && v <= 97) || (v >= 100 && v <= 107)) {
            if (e.colors < 16) return false;
        } else {
            return false;  // bold, direct colour and the rest are not ours to send here
        }
    }
    return true;
}

// Whether the entry lists the sequence (queries and the input modes the device sets are not the
// renderer's, and pass).
bool allowed(const Unit& unit, const Entry& e) {
    const std::string& s = unit.bytes;
    if (unit.text) return true;
    if (s == "\r") return e.has("cr");
    if (s == "\n") return true;  // line feed: every terminal
    if (s == "\b") return e.has("BS");
    if (s == "\a") return true;
    if (s == "\x0e" || s == "\x0f") return e.has("smacs");
    if (s == "\x1bM") return e.has("ri");
    if (s == "\x1b)0") return e.has("enacs");
    if (s.size() < 3 || s[1] != '[') return true;  // other escapes: the device's (keypad mode and the like)
    const char final = s.back();
    const std::string params = s.substr(2, s.size() - 3);
    if (params == "6" && final == 'n') return true;  // the cursor position query at start
    if (params == "?25" && (final == 'l' || final == 'h')) return e.has("civis") && e.has("cnorm");
    if (params == "?7" && (final == 'l' || final == 'h')) return e.has("rmam") && e.has("smam");
    if (!params.empty() && params[0] == '?') return true;  // other private modes: the device's
    if (params.size() >= 2 && params.substr(params.size() - 1) == " " && final == 'q') return e.has("Ss");
    switch (final) {
    case 'H': return e.has("cup") || (params.empty() && e.has("home"));
    case 'A': return e.has("cuu") || (params.empty() && e.has("cuu1"));
    case 'B': return e.has("cud") || (params.empty() && e.has("cud1"));
    case 'C': return e.has("cuf") || (params.empty() && e.has("cuf1"));
    case 'D': return e.has("cub") || (params.empty() && e.has("cub1"));
    case 'G': return e.has("hpa");
    case 'd': return e.has("vpa");
    case 'X': return e.has("ech");
    case 'K': return e.has("el");
    case 'J': return e.has("ed");
    case '@': return e.has("ich") || (params.empty() && e.has("ich1"));
    case 'L': return e.has("il") || (params.empty() && e.has("il1"));
    case 'M': return e.has("dl") || (params.empty() && e.has("dl1"));
    case 'S': return e.has("indn");
    case 'T': return e.has("rin");
    case 'r': return e.has("csr");
    case 'm': return sgr_allowed(params, e);
    default: return false;
    }
}

// The output as a terminal with only the entry's sequences shows it: the others are left out.
struct Replay {
    std::vector<std::string> refused;
    std::string shown;
};

Replay replay(const std::string& out, const Entry& e) {
    Replay result;
    for (const Unit& unit : split(out)) {
        if (allowed(unit, e))
            result.shown += unit.bytes;
        else
            result.refused.push_back(unit.bytes);
    }
    return result;
}

// The colour a terminal of `colors` shows for one an xterm-256color shows.
int colour_on(int colour, int colors) {
    if (colors < 8) return pty_test::DEFAULT_COLOUR;
    if (colors < 16 && colour >= 8) return colour & 7;
    return colour;
}

void expect_same_cells(const Emulator& limited, const Emulator& full, int colors, const std::string& context) {
    int differ = 0;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            TermCell want = full.cell(col, row);
            want.fg = want.fg < 0 ? want.fg : colour_on(want.fg, colors);
            want.bg = want.bg < 0 ? want.bg : colour_on(want.bg, colors);
            const TermCell got = limited.cell(col, row);
            if (pty_test::looks_alike(got, want)) continue;
            if (++differ <= 3)
                ADD_FAILURE() << context << ": at " << col << "," << row << " " << got
                              << " where the full terminal shows " << want;
        }
    }
    EXPECT_EQ(differ, 0) << context;
}

struct Session {
    const char* program;
    std::vector<std::pair<std::string, std::string>> steps;  // keys, then the text to wait for
};

// The area editor's pages, prompt and edit; a converter's window in colours (a QuickBBS source).
const Session SESSIONS[] = {
    {"veld-msg",
     {{"", "PAUSE :  Press any KEY to Continue"},
      {" ", "Message area 1"},
      {"N", "Message area 2"},
      {"G", "Chose a Message Area from (1 to 200) : "},
      {"7\r", "Message area 7"},
      {"E", "Message area name"},
      {"Long name\r", "Long name"}}},
    {"veld-qbb", {{"", "The Change over has been Completed !"}}},
};

PtyProgram start(const Session& session, scripted::BoardDir& board, const char* term) {
    std::string source(400, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7);
    board.write("MSGCFG.DAT", source);
    PtyOptions options;
    options.cwd = board.dir.string();
    options.env = {std::string("TERM=") + term};
    return PtyProgram(std::string(VELD_BIN_DIR "/") + session.program, options);
}

class CapabilitiesTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(CapabilitiesTerminal, TheEntryGetsOnlyItsSequencesAndShowsTheSameCells) {
    const char* term = GetParam();
    {
        const Entry entry = entry_of(term);
        ASSERT_TRUE(entry.has("cup")) << term << ": no terminfo entry on this machine";
        for (const Session& session : SESSIONS) {
            SCOPED_TRACE(std::string(term) + " " + session.program);
            scripted::BoardDir board;
            scripted::BoardDir reference_board;
            PtyProgram run = start(session, board, term);
            PtyProgram reference = start(session, reference_board, "xterm-256color");
            for (const auto& [keys, text] : session.steps) {
                run.send(keys);
                reference.send(keys);
                ASSERT_TRUE(run.wait_for_text(text, 8000)) << text;
                ASSERT_TRUE(reference.wait_for_text(text, 8000)) << text;
                run.settle();
                reference.settle();
                const Replay shown = replay(run.output(), entry);
                EXPECT_TRUE(shown.refused.empty())
                    << "after '" << keys << "': the entry lacks " << ::testing::PrintToString(shown.refused.front());
                Emulator limited(80, 25);
                limited.show(shown.shown);
                expect_same_cells(limited, reference, entry.colors, std::string("after '") + keys + "'");
                if (HasFailure()) return;
            }
        }
    }
}

// Inside GNU screen told `term xterm-256color`, TERM says the terminal erases in colour but screen
// erases in the default colours: a converter's window keeps its colours all the same.
TEST(GnuScreenTerminal, AConverterInsideScreenShowsTheCellsOfAnXterm) {
    if (std::system("command -v screen >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU screen is not installed";
    const Session& qbb = SESSIONS[1];
    scripted::BoardDir board;
    scripted::BoardDir reference_board;
    scripted::BoardDir screen_dir;  // screen's sockets, private to the test
    std::filesystem::permissions(screen_dir.dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::string source(400, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7);
    board.write("MSGCFG.DAT", source);
    PtyOptions options;
    options.cwd = board.dir.string();
    options.env = {"SCREENDIR=" + screen_dir.dir.string(), "STY", "TERM=xterm-256color"};
    options.args = {"-q", "-U", "-c", "/dev/null", "-T", "xterm-256color", VELD_BIN_DIR "/veld-qbb"};
    PtyProgram run("/usr/bin/screen", options);
    PtyProgram reference = start(qbb, reference_board, "xterm-256color");
    const std::string& text = qbb.steps[0].second;
    ASSERT_TRUE(run.wait_for_text(text, 8000)) << run.screen_text();
    ASSERT_TRUE(reference.wait_for_text(text, 8000));
    run.settle(300);
    reference.settle();
    expect_same_cells(run, reference, 256, "inside screen");
}

// xterm: its entry of eight colours, without the bright ones.
INSTANTIATE_TEST_SUITE_P(Entries, CapabilitiesTerminal, ::testing::Values("vt100", "vt220", "ansi", "xterm"));

}  // namespace
