// Bytes the terminal gets for each step of a VELD-MSG session, ours against a curses program that
// draws the same page (given as the first argument), both in the same 80x25 pseudo-terminal with
// TERM=xterm-256color in a UTF-8 locale; and for the page change, our bytes against the least a
// terminal could be sent: the changed cells and the cheapest cursor moves between them.
//   veld_bytes [CURSES_PEER]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/byte_bound.hpp"
#include "common/boardrecord.hpp"
#include "msgedit/veld_msg.hpp"
#include "platform/terminal/renderer.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/support/scripted.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace {

// A board's table as operators keep one: names of every length, limits that differ by area.
std::string realistic_table() {
    // Up to 30 characters: the page's name row then fits on one terminal row.
    const char* names[] = {"Netmail", "Local sysop chat", "FidoNet C++ echo", "Files announcements",
                           "BBS ads", "Programming in Pascal", "Ham radio", "Off topic",
                           "Regional net news", "Amiga and Atari users"};
    std::string table;
    for (std::size_t area = 0; area < common::MAXMSGAREAS; ++area) {
        common::BOARDRECORD rec;
        rec.set(common::BOARDRECORD::NAME, names[area % std::size(names)]);
        rec.set(common::BOARDRECORD::KILLOLD, static_cast<std::uint16_t>(30 + area % 4 * 15));
        rec.set(common::BOARDRECORD::KILLRCVD, static_cast<std::uint16_t>(7 + area % 3 * 7));
        rec.set(common::BOARDRECORD::KEEPCNT, static_cast<std::uint16_t>(200 + area % 5 * 150));
        table.append(rec.bytes.begin(), rec.bytes.end());
    }
    return table;
}

struct Step {
    const char* name;
    std::string_view keys;  // empty: the program's start
};

// Start, pause, four page changes each way, the go-to prompt with one digit and Enter, the end.
const std::vector<Step> SESSION = {
    {"first frame (opening screen)", ""}, {"pause to area page", " "},
    {"N / P (page change)", "N"}, {"N / P (page change)", "N"}, {"N / P (page change)", "N"},
    {"N / P (page change)", "N"}, {"N / P (page change)", "P"}, {"N / P (page change)", "P"},
    {"N / P (page change)", "P"}, {"N / P (page change)", "P"},
    {"G (go-to prompt)", "G"}, {"one typed character", "7"}, {"Enter at the go-to prompt", "\r"},
    {"Esc to the farewell", "\x1b"},
};

// The bytes each step of SESSION made the program write, and the screen after each step.
struct Recording {
    std::vector<std::size_t> bytes;
    std::vector<std::string> screens;
};

Recording record(const std::string& program, const scripted::BoardDir& board) {
    pty_test::PtyOptions options;
    options.cwd = board.dir.string();
    options.env = {"LANG=C.UTF-8"};
    pty_test::PtyProgram run(program, options);
    Recording rec;
    std::size_t before = 0;
    for (const Step& step : SESSION) {
        run.send(step.keys);
        if (step.keys == "\x1b")
            run.wait_exit();
        else
            run.settle(200);
        rec.bytes.push_back(run.output().size() - before);
        rec.screens.push_back(run.screen_text());
        before = run.output().size();
    }
    return rec;
}

// Our page changes in process: every frame of the same session through our renderer, and the bound
// of each page change's frame.
struct PageChanges {
    std::vector<std::size_t> ours;
    std::vector<std::size_t> bound;
};

PageChanges page_changes_in_process(const std::string& table) {
    scripted::TestSystem sys;
    sys.write_file("VELDOR2.DAT", table);
    std::string keys;
    for (const Step& step : SESSION) keys += step.keys;
    sys.device.keys(keys);
    sys.run_program<msgedit::VeldMsg>();
    const auto& frames = sys.device.frames();
    platform::ScreenRenderer renderer;
    renderer.resize(80, 25);
    std::vector<std::size_t> frame_bytes;
    for (const auto& frame : frames) {
        std::string out;
        renderer.render(frame, out);
        frame_bytes.push_back(out.size());
    }
    PageChanges result;
    std::size_t key = 0;
    for (const Step& step : SESSION) {
        key += step.keys.size();
        if (step.keys != "N" && step.keys != "P") continue;
        // From the frame shown when the key was read to the one shown at the next key read.
        const auto from = &sys.device.frame_at_key(key - 1) - frames.data();
        const auto to = &sys.device.frame_at_key(key) - frames.data();
        std::size_t ours = 0;
        for (auto f = from + 1; f <= to; ++f) ours += frame_bytes[static_cast<std::size_t>(f)];
        result.ours.push_back(ours);
        result.bound.push_back(bench::redraw_lower_bound(frames[static_cast<std::size_t>(from)],
                                                         frames[static_cast<std::size_t>(to)]));
    }
    return result;
}

std::string range(const std::vector<std::size_t>& values) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return *lo == *hi ? std::to_string(*lo) : std::to_string(*lo) + "-" + std::to_string(*hi);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string table = realistic_table();
    scripted::BoardDir board;
    board.write("VELDOR2.DAT", table);
    const Recording ours = record(VELD_BIN_DIR "/veld-msg", board);
    Recording peer;
    if (argc > 1) {
        scripted::BoardDir peer_board;
        peer_board.write("VELDOR2.DAT", table);
        peer = record(std::filesystem::absolute(argv[1]).string(), peer_board);
    }

    std::printf("%-32s %8s %8s %8s\n", "step", "ours", "curses", "ratio");
    for (std::size_t i = 0; i < SESSION.size();) {
        std::vector<std::size_t> mine, theirs;
        std::size_t j = i;
        for (; j < SESSION.size() && std::string_view(SESSION[j].name) == SESSION[i].name; ++j) {
            mine.push_back(ours.bytes[j]);
            if (!peer.bytes.empty()) theirs.push_back(peer.bytes[j]);
        }
        std::string ratio = "-";
        if (!theirs.empty()) {
            char text[16];
            std::size_t a = 0, b = 0;
            for (auto v : mine) a += v;
            for (auto v : theirs) b += v;
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(a) / static_cast<double>(b));
            ratio = text;
        }
        std::printf("%-32s %8s %8s %8s\n", SESSION[i].name, range(mine).c_str(),
                    theirs.empty() ? "-" : range(theirs).c_str(), ratio.c_str());
        i = j;
    }
    if (!peer.screens.empty()) {
        int differ = 0;
        for (std::size_t i = 1; i + 1 < SESSION.size(); ++i) differ += ours.screens[i] != peer.screens[i];
        std::printf("screens that differ from the curses program's (pause to Enter): %d\n", differ);
    }

    const PageChanges changes = page_changes_in_process(table);
    std::printf("\npage change in process: ours %s bytes, lower bound %s bytes\n", range(changes.ours).c_str(),
                range(changes.bound).c_str());
    for (std::size_t i = 0; i < changes.ours.size(); ++i)
        std::printf("  %zu / %zu = %.2f\n", changes.ours[i], changes.bound[i],
                    static_cast<double>(changes.ours[i]) / static_cast<double>(changes.bound[i]));
    return 0;
}
