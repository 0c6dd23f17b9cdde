// Bytes the terminal gets for each step of a VELD-MSG session, ours against a curses program and an
// S-Lang program that draw the same page (given as arguments), all in the same 80x25
// pseudo-terminal in a UTF-8 locale, with TERM xterm-256color, screen-256color, vt220, vt100 and
// linux (or the TERMs named); on the benchmark's table, on one shaped like a real board's and on
// one whose every name is 40 characters. Each step also against the least a terminal could be sent
// (bench/byte_bound). And a walk through all 200 areas.
//   veld_bytes [CURSES_PEER [SLANG_PEER [TERM...]]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "bench/byte_bound.hpp"
#include "common/boardrecord.hpp"
#include "msgedit/veld_msg.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/terminal/terminal_kind.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/support/scripted.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

void add_area(std::string& table, const std::string& name, std::size_t area) {
    common::BOARDRECORD rec;
    rec.set(common::BOARDRECORD::NAME, name);
    rec.set(common::BOARDRECORD::KILLOLD, static_cast<std::uint16_t>(30 + area % 4 * 15));
    rec.set(common::BOARDRECORD::KILLRCVD, static_cast<std::uint16_t>(7 + area % 3 * 7));
    rec.set(common::BOARDRECORD::KEEPCNT, static_cast<std::uint16_t>(200 + area % 5 * 150));
    table.append(rec.bytes.begin(), rec.bytes.end());
}

// The benchmark's own table: names of every length up to 30 characters, so the page's name row
// fits on one terminal row; limits that differ by area.
std::string benchmark_table() {
    const char* names[] = {"Netmail",           "Local sysop chat",      "FidoNet C++ echo", "Files announcements",
                           "BBS ads",           "Programming in Pascal", "Ham radio",        "Off topic",
                           "Regional net news", "Amiga and Atari users"};
    std::string table;
    for (std::size_t area = 0; area < common::MAXMSGAREAS; ++area)
        add_area(table, names[area % std::size(names)], area);
    return table;
}

// A table shaped like a real board's: names of 3 to 40 characters, 22 of them long enough (31 and
// more) to wrap the page's name row, 28 slots blank.
std::string board_table() {
    const std::string words = "Regional FidoNet echo of the sysops and users in the north of the country ";
    std::string table;
    int long_names = 0;
    for (std::size_t area = 0; area < common::MAXMSGAREAS; ++area) {
        std::string name;
        if (area % 7 != 3) {  // 28 of the 200 are blank
            const bool wraps = long_names < 22 && area % 8 == 1;
            long_names += wraps;
            const std::size_t length = wraps ? 31 + area % 10 : 3 + (area * 13) % 28;
            name = words.substr(area % 20, length);
            while (!name.empty() && name.back() == ' ') name.back() = '.';
        }
        add_area(table, name, area);
    }
    return table;
}

// Every name 40 characters long, so every page's name row wraps.
std::string long_names_table() {
    const std::string words = "Regional FidoNet echo of the sysops and users in the north of the country ";
    std::string table;
    for (std::size_t area = 0; area < common::MAXMSGAREAS; ++area) {
        std::string name = words.substr(area % 30, 40);
        if (name.back() == ' ') name.back() = '.';
        add_area(table, name, area);
    }
    return table;
}

struct Step {
    const char* name;
    std::string keys;  // empty: the program's start
};

// Start, pause, four page changes each way, the go-to prompt with one digit and Enter, the end.
std::vector<Step> session() {
    std::vector<Step> steps = {{"first frame (opening screen)", ""}, {"pause to area page", " "}};
    for (const char* key : {"N", "N", "N", "N", "P", "P", "P", "P"}) steps.push_back({"N / P (page change)", key});
    steps.push_back({"G (go-to prompt)", "G"});
    steps.push_back({"one typed character", "7"});
    steps.push_back({"Enter at the go-to prompt", "\r"});
    steps.push_back({"Esc to the farewell", "\x1b"});
    return steps;
}

// From the pause through all 200 areas, then the end.
std::vector<Step> walk() {
    std::vector<Step> steps = {{"first frame (opening screen)", ""}, {"pause to area page", " "}};
    for (std::size_t area = 1; area < common::MAXMSGAREAS; ++area) steps.push_back({"N (walk)", "N"});
    steps.push_back({"Esc to the farewell", "\x1b"});
    return steps;
}

platform::TerminalTraits traits_of(const std::string& term) {
    return platform::terminal_traits({term.c_str(), nullptr, nullptr}, platform::Charset{});
}

// What the screen looks like: each cell's character and background, and the foreground of those
// that are no blanks.
std::string looks(const pty_test::Emulator& term) {
    std::string text;
    for (int row = 0; row < term.rows(); ++row)
        for (int col = 0; col < term.cols(); ++col) {
            const pty_test::TermCell cell = term.cell(col, row);
            text += cell.text + static_cast<char>(cell.bg) + static_cast<char>(cell.text == " " ? 0 : cell.fg);
        }
    return text;
}

// The bytes each step made the program write, and the screen after each step: its characters, and
// how it looks in colour.
struct Recording {
    std::vector<std::size_t> bytes;
    std::vector<std::string> screens;
    std::vector<std::string> looks;
};

Recording record(const std::string& program, const std::string& table, const std::string& term,
                 const std::vector<Step>& steps, int quiet_ms) {
    const platform::TerminalTraits traits = traits_of(term);
    scripted::BoardDir board;
    board.write("VELDOR2.DAT", table);
    pty_test::PtyOptions options;
    options.cwd = board.dir.string();
    options.env = {"LANG=C.UTF-8", "TERM=" + term};
    pty_test::PtyProgram run(program, options);
    if (!traits.erase_in_colour) run.erase_in_default_background();  // as GNU screen does
    Recording rec;
    std::size_t before = 0;
    for (const Step& step : steps) {
        run.send(step.keys);
        if (step.keys == "\x1b")
            run.wait_exit();
        else
            run.settle(quiet_ms);
        rec.bytes.push_back(run.output().size() - before);
        rec.screens.push_back(run.screen_text());
        rec.looks.push_back(looks(run));
        before = run.output().size();
    }
    return rec;
}

// The least each step could be sent: between the frames the program shows at each key read, in
// process on the scripted device.
std::vector<std::size_t> bounds(const std::string& table, const std::vector<Step>& steps,
                                const platform::TerminalTraits& traits) {
    scripted::TestSystem sys;
    sys.write_file("VELDOR2.DAT", table);
    std::string keys;
    for (const Step& step : steps) keys += step.keys;
    sys.device.keys(keys);
    sys.run_program<msgedit::VeldMsg>();
    std::vector<std::size_t> result;
    platform::Screen blank;
    blank.cells.fill(platform::Cell{' ', platform::Attr{}});
    std::size_t key = 0;
    for (const Step& step : steps) {
        key += step.keys.size();
        if (step.keys == "\x1b" || key >= keys.size()) {
            result.push_back(0);  // the end: not bounded here
            continue;
        }
        const platform::Screen& from = step.keys.empty() ? blank : sys.device.frame_at_key(key - step.keys.size());
        result.push_back(bench::redraw_lower_bound(from, sys.device.frame_at_key(key), traits));
    }
    return result;
}

std::size_t sum(const std::vector<std::size_t>& values, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    const std::size_t end = std::min(to, values.size());
    if (from >= end) return 0;
    return std::accumulate(values.begin() + static_cast<std::ptrdiff_t>(from),
                           values.begin() + static_cast<std::ptrdiff_t>(end), std::size_t{0});
}

// The steps but the last (the end, not bounded) that a program sent in fewer bytes than the bound.
int steps_below(const Recording& rec, const std::vector<std::size_t>& bound) {
    int below = 0;
    for (std::size_t i = 0; i + 1 < bound.size(); ++i) below += rec.bytes[i] < bound[i];
    return below;
}

std::string ratio(std::size_t a, std::size_t b) {
    if (b == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(a) / static_cast<double>(b));
    return text;
}

struct Peer {
    const char* name;
    std::string path;
};

void report(const char* table_name, const std::string& table, const std::string& term, const std::vector<Peer>& peers) {
    const std::vector<Step> steps = session();
    const platform::TerminalTraits traits = traits_of(term);
    const Recording ours = record(VELD_BIN_DIR "/veld-msg", table, term, steps, 200);
    std::vector<Recording> theirs;
    for (const Peer& peer : peers) theirs.push_back(record(peer.path, table, term, steps, 200));
    const std::vector<std::size_t> bound = bounds(table, steps, traits);

    std::printf("\n== %s, TERM=%s\n%-30s %7s", table_name, term.c_str(), "step", "ours");
    for (const Peer& peer : peers) std::printf(" %7s", peer.name);
    std::printf(" %7s  ours/better peer  ours/bound\n", "bound");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::size_t better = SIZE_MAX;
        std::printf("%-30s %7zu", steps[i].name, ours.bytes[i]);
        for (const Recording& peer : theirs) {
            std::printf(" %7zu", peer.bytes[i]);
            better = std::min(better, peer.bytes[i]);
        }
        std::printf(" %7zu  %16s  %10s\n", bound[i], better == SIZE_MAX ? "-" : ratio(ours.bytes[i], better).c_str(),
                    ratio(ours.bytes[i], bound[i]).c_str());
    }
    std::printf("%-30s %7zu", "whole session", sum(ours.bytes));
    for (const Recording& peer : theirs) std::printf(" %7zu", sum(peer.bytes));
    std::printf(" %7zu  (bound: all but the end; ours/bound over those %s)\n", sum(bound),
                ratio(sum(ours.bytes, 0, steps.size() - 1), sum(bound)).c_str());
    int below = steps_below(ours, bound);
    for (const Recording& peer : theirs) below += steps_below(peer, bound);
    std::printf("steps a program sent in fewer bytes than the bound: %d of %zu\n", below,
                (steps.size() - 1) * (1 + theirs.size()));
    for (std::size_t p = 0; p < theirs.size(); ++p) {
        int differ = 0;
        int differ_in_colour = 0;
        for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
            differ += ours.screens[i] != theirs[p].screens[i];
            differ_in_colour += ours.looks[i] != theirs[p].looks[i];
        }
        std::printf("screens that differ from the %s program's (pause to Enter): %d in their text, %d in colour\n",
                    peers[p].name, differ, differ_in_colour);
    }

    const std::vector<Step> areas = walk();
    const Recording walked = record(VELD_BIN_DIR "/veld-msg", table, term, areas, 40);
    const std::vector<std::size_t> walk_bound = bounds(table, areas, traits);
    const std::size_t n = areas.size() - 1;  // the page changes: steps 2 to n - 1
    const auto worst = [&](const Recording& rec) {
        return *std::max_element(rec.bytes.begin() + 2, rec.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    };
    std::printf("walk through all 200 areas: ours %zu bytes (worst page change %zu, %.0f ms at 960 bytes/s), bound %zu",
                sum(walked.bytes, 2, n), worst(walked), 1000.0 * static_cast<double>(worst(walked)) / 960,
                sum(walk_bound, 2, n));
    below = steps_below(walked, walk_bound);
    for (const Peer& peer : peers) {
        const Recording rec = record(peer.path, table, term, areas, 40);
        std::printf("; %s %zu (worst %zu, %.0f ms), ours/%s %s", peer.name, sum(rec.bytes, 2, n), worst(rec),
                    1000.0 * static_cast<double>(worst(rec)) / 960, peer.name,
                    ratio(sum(walked.bytes, 2, n), sum(rec.bytes, 2, n)).c_str());
        below += steps_below(rec, walk_bound);
    }
    std::printf("; steps below the bound: %d\n", below);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Peer> peers;
    if (argc > 1) peers.push_back({"curses", std::filesystem::absolute(argv[1]).string()});
    if (argc > 2) peers.push_back({"S-Lang", std::filesystem::absolute(argv[2]).string()});
    std::vector<std::string> terms;
    for (int arg = 3; arg < argc; ++arg) terms.emplace_back(argv[arg]);
    if (terms.empty()) terms = {"xterm-256color", "screen-256color", "vt220", "vt100", "linux"};
    const std::vector<std::pair<const char*, std::string>> tables = {
        {"the benchmark's table", benchmark_table()},
        {"a board's table (long, wrapping and blank names)", board_table()},
        {"every name 40 characters", long_names_table()}};
    for (const auto& [name, table] : tables)
        for (const std::string& term : terms) report(name, table, term, peers);
    return 0;
}
