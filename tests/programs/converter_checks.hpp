#pragma once
// Checks of the screen the area converters share: their window, its progress lines, and the
// farewell text. Shared by the VELD-RA and VELD-QBB program tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/areatable.hpp"
#include "common/boardrecord.hpp"
#include "common/converter_window.hpp"
#include "common/maker_texts.hpp"
#include "platform/dos/screen.hpp"
#include "support/scripted.hpp"

namespace converter_checks {

using common::CONVERTER_WINDOW;
using platform::Attr;
using platform::Screen;

using scripted::cells;
inline constexpr auto attr = scripted::TestSystem::attr;

// Text at a place and its colours, cell by cell.
inline void expect_text(const Screen& s, int col, int row, std::string_view text, Attr colours) {
    EXPECT_EQ(cells(s, col, row, static_cast<int>(text.size())), text) << "row " << row << " col " << col;
    for (int c = col; c < col + static_cast<int>(text.size()); ++c)
        EXPECT_EQ(attr(s, c, row), colours) << "row " << row << " col " << c;
}

// The converters' window: its frame, the title block from `title_col`, the shadow, and the strip
// from `strip_col`.
inline void expect_window(const Screen& s, std::string_view title, int title_col, int strip_col) {
    const auto [left, top, right, bottom] = CONVERTER_WINDOW.frame;
    const Attr frame = CONVERTER_WINDOW.frame_colours.shown();
    expect_text(s, left, top, "\xC9", frame);
    expect_text(s, right, top, "\xBB", frame);
    expect_text(s, left, bottom, "\xC8", frame);
    expect_text(s, right, bottom, "\xBC", frame);
    for (int row = top + 1; row < bottom; ++row) {
        expect_text(s, left, row, "\xBA", frame);
        expect_text(s, right, row, "\xBA", frame);
    }
    const std::string block = "\xB5 " + std::string(title) + " \xC6";
    expect_text(s, title_col, top, block, frame);
    expect_text(s, left + 1, top, std::string(static_cast<std::size_t>(title_col - left - 1), '\xCD'), frame);
    const int after_title = title_col + static_cast<int>(block.size());
    expect_text(s, after_title, top, std::string(static_cast<std::size_t>(right - after_title), '\xCD'), frame);
    expect_text(s, strip_col, bottom, common::maker::WINDOW_STRIP, CONVERTER_WINDOW.strip.shown());
    expect_text(s, left + 1, bottom, std::string(static_cast<std::size_t>(strip_col - left - 1), '\xCD'), frame);
    // The shadow, on the row below the frame and the two columns right of it, and nowhere else there.
    auto shaded = [&](int col, int row) { return attr(s, col, row) == common::SHADOW.shown(); };
    for (int col = 1; col <= platform::SCREEN_COLS; ++col)
        EXPECT_EQ(shaded(col, bottom + 1), common::in_shadow(CONVERTER_WINDOW.frame, col, bottom + 1)) << col;
    for (int row = 1; row <= platform::SCREEN_ROWS; ++row)
        for (int col : {right + 1, right + 2})
            EXPECT_EQ(shaded(col, row), common::in_shadow(CONVERTER_WINDOW.frame, col, row)) << col << "," << row;
}

// Exactly these progress lines (1-based column and row, CP437 text) in the window's text colours,
// and every other interior cell a blank in the interior's.
struct Line {
    int col, row;
    std::string_view text;
};
inline void expect_lines(const Screen& s, std::initializer_list<Line> lines) {
    const common::Box inside = CONVERTER_WINDOW.frame.inside();
    const auto width = static_cast<std::size_t>(inside.right - inside.left + 1);
    for (int row = inside.top; row <= inside.bottom; ++row) {
        std::string expected(width, ' ');
        std::string text(width, 'i');
        for (const Line& l : lines)
            if (l.row == row) {
                expected.replace(static_cast<std::size_t>(l.col - inside.left), l.text.size(), l.text);
                text.replace(static_cast<std::size_t>(l.col - inside.left), l.text.size(), l.text.size(), 't');
            }
        EXPECT_EQ(cells(s, inside.left, row, static_cast<int>(width)), expected) << "row " << row;
        for (int col = inside.left; col <= inside.right; ++col)
            EXPECT_EQ(attr(s, col, row), text[static_cast<std::size_t>(col - inside.left)] == 't'
                                             ? CONVERTER_WINDOW.text.shown()
                                             : CONVERTER_WINDOW.interior.shown())
                << col << "," << row;
    }
}

// The farewell: rows 1 to 5 as the converters leave them, in their farewell colours, the rest of
// the screen blank in the start-up colours, the normal cursor at the start of row 6.
inline void expect_farewell(const Screen& s) {
    const std::string_view rows[] = {"", common::maker::FAREWELL_BANNER, "",
                                     "             Thank you for Using one of KNR-Software programs !", ""};
    for (int row = 1; row <= 25; ++row) {
        std::string_view text = row <= 5 ? rows[row - 1] : "";
        const std::string line = cells(s, 1, row, 80);
        EXPECT_EQ(line.substr(0, text.size()), text) << row;
        EXPECT_EQ(line.find_first_not_of(' ', text.size()), std::string::npos) << row;
    }
    const Attr farewell = CONVERTER_WINDOW.farewell.shown();
    EXPECT_EQ(attr(s, 16, 2), farewell);
    EXPECT_EQ(attr(s, 14, 4), farewell);
    EXPECT_EQ(attr(s, 70, 10), Attr{});
    EXPECT_EQ(s.cursor_col, 0);
    EXPECT_EQ(s.cursor_row, 5);
    EXPECT_EQ(s.cursor_shape, 1);
    EXPECT_EQ(s.attr, farewell);
}

// What tells the two converters apart in the tests below.
struct Converter {
    std::function<int(scripted::TestSystem&)> run;
    std::string source;      // the bare name of the BBS file
    std::string variable;    // the environment variable naming the BBS directory
    std::string error_lead;  // the error line up to the name
    std::string title;
    int title_col, strip_col;
};

// A lookup case: the variable's value, where the file lies under the drive root ("" = the board
// directory), and the name it is opened under, which the error line shows when that open fails.
struct LookupCase {
    std::optional<std::string> value;
    std::string place;
    std::string opened;
};

// Each case twice: found and converted into the board directory (`check_table` sees the table),
// and found but failing to open, with the exact error line and exit code 1.
inline void expect_lookups(const Converter& program, std::initializer_list<LookupCase> cases, const std::string& source,
                           const std::function<void(const std::string&)>& check_table) {
    for (const LookupCase& c : cases) {
        for (bool open_fails : {false, true}) {
            SCOPED_TRACE(c.value.value_or("(unset)") + " " + c.place + (open_fails ? " open fails" : ""));
            scripted::TestSystem t;
            if (c.value) t.env[program.variable] = *c.value;
            const bool bare = c.place.empty();
            const std::filesystem::path file = bare ? t.board() / program.source : t.root() / c.place;
            std::filesystem::create_directories(file.parent_path());
            t.write_file(file, source);
            // The trial opens come first: one for the bare name, one more for the joined name.
            if (open_fails) t.faults.fail(platform::FileOp::Open, EACCES, bare ? 1 : 2);
            t.redirect_out();
            const int rc = program.run(t);
            // The variable is read only when the bare name is not found.
            EXPECT_EQ(t.env_reads, bare ? std::vector<std::string>{} : std::vector<std::string>{program.variable});
            if (open_fails) {
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(t.out_text(), program.error_lead + c.opened + "\n");
                EXPECT_FALSE(t.exists("VELDOR2.DAT"));
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(t.out_text(), "");
                check_table(t.read_file("VELDOR2.DAT").value_or(""));
                if (!bare) {
                    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / "VELDOR2.DAT"));
                }
            }
        }
    }
}

// A source the converter cannot reach without saying what is wrong: a directory in the variable
// so long that the joined name would not fit a name (cut, it would name another file: a MESSAGES.R
// is put there to be found), and a first trial open that fails for lack of descriptors, not for the
// file's absence. Neither is reported as a file that is not there by another name, and nothing is
// written.
inline void expect_unreachable_sources(const Converter& program, const std::string& source,
                                       const std::string& not_found_line) {
    {
        // "C:\\" + first + "\\" + second + "\\" + the name is 256 characters: for MESSAGES.RA, an RA of 244.
        scripted::TestSystem t;
        const std::string first(120, 'd');
        const std::string second(256 - 3 - first.size() - 1 - 1 - program.source.size(), 'e');
        SCOPED_TRACE("a directory of " + std::to_string(3 + first.size() + 1 + second.size()) + " characters");
        t.env[program.variable] = "C:\\" + first + "\\" + second;
        const std::filesystem::path dir = t.root() / first / second;
        std::filesystem::create_directories(dir);
        t.write_file(dir / program.source, source);
        t.write_file(dir / program.source.substr(0, program.source.size() - 1), source);
        t.redirect_out();
        EXPECT_EQ(program.run(t), 1);
        EXPECT_EQ(t.out_text(), not_found_line + "\n");
        EXPECT_FALSE(t.exists("VELDOR2.DAT"));
    }
    {
        SCOPED_TRACE("too many open files");
        scripted::TestSystem t;
        t.write_file(program.source, source);
        t.faults.fail(platform::FileOp::Open, EMFILE);
        t.redirect_out();
        EXPECT_EQ(program.run(t), 4);
        EXPECT_TRUE(std::regex_match(t.out_text(), std::regex("Runtime error 004 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << t.out_text();
        EXPECT_FALSE(t.exists("VELDOR2.DAT"));
    }
}

// The names in the board directory, sorted.
inline std::vector<std::string> board_names(const scripted::TestSystem& t) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(t.board()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fault injected into a file operation, and the exit code it must end the program with.
struct FaultCase {
    platform::FileOp op;
    int err;
    int code;
};

// Each fault stops the program with the runtime error line and its code, the window still on
// screen, the old table byte for byte and no temporary file beside it.
inline void expect_old_table_kept(const Converter& program, std::initializer_list<FaultCase> cases,
                                  const std::string& source) {
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.code);
        scripted::TestSystem t;
        t.write_file(program.source, source);
        const std::string old(1000, '\x5A');
        t.write_file("VELDOR2.DAT", old);
        t.faults.fail(c.op, c.err);
        t.redirect_out();
        EXPECT_EQ(program.run(t), c.code);
        char number[4];
        std::snprintf(number, sizeof number, "%03d", c.code);
        EXPECT_TRUE(std::regex_match(
            t.out_text(), std::regex(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << t.out_text();
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), old);
        EXPECT_EQ(board_names(t), (std::vector<std::string>{program.source, "VELDOR2.DAT"}));
        expect_window(t.device.last_frame(), program.title, program.title_col, program.strip_col);
    }
}

// An old table that is there but cannot be opened (an I/O error, a signal, no locks left) stops the
// converter with its code before anything changes, never taken for a missing table and replaced
// without a backup. `opens_before`: how many opens of the source come first.
inline void expect_unreadable_old_table_stops(const Converter& program, const std::string& source, int opens_before) {
    for (int err : {EIO, EINTR, ENOLCK}) {
        SCOPED_TRACE("errno " + std::to_string(err));
        scripted::TestSystem t;
        t.write_file(program.source, source);
        t.write_file("VELDOR2.DAT", "edited by hand");
        t.write_file("VELDOR2.BAK", "an older backup");
        t.faults.fail(platform::FileOp::Open, err, opens_before);
        t.redirect_out();
        EXPECT_EQ(program.run(t), 162);
        EXPECT_TRUE(std::regex_match(t.out_text(), std::regex("Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << t.out_text();
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), "edited by hand");
        EXPECT_EQ(t.read_file("VELDOR2.BAK"), "an older backup");
        EXPECT_EQ(board_names(t), (std::vector<std::string>{program.source, "VELDOR2.BAK", "VELDOR2.DAT"}));
    }
}

#ifndef _WIN32  // renaming over a file another program holds open: see POSIX_RENAME_OVER_OPEN_FILES in dosfile_windows.cpp
// An area an editor saves while the converter replaces the table is in one of the two files after it:
// in the table the backup keeps, or (waiting for the replace) in the new table.
inline void expect_area_saved_meanwhile_kept(const Converter& program, const std::string& source) {
    using common::BOARDRECORD;
    scripted::TestSystem t;
    t.write_file(program.source, source);
    std::string old(7 * BOARDRECORD::SIZE, '\0');
    common::set(std::span(reinterpret_cast<std::uint8_t*>(old.data()), old.size()).subspan(6 * BOARDRECORD::SIZE),
                BOARDRECORD::NAME, "Before the conversion");
    t.write_file("VELDOR2.DAT", old);
    std::thread editor;
    platform::FileSystem editors_files(t.board().string(), t.root().string());
    // As the converter renames its files into place, an editor saves area 7.
    t.faults.interrupt(platform::FileOp::Rename, [&] {
        editor = std::thread([&] {
            common::AreaTable table(editors_files);
            table.open();
            table.update(6, [](BOARDRECORD& rec) { rec.set(BOARDRECORD::NAME, "Saved meanwhile"); });
            table.close();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(program.run(t), 0);
    editor.join();
    const auto area_7 = [&](const char* name) {
        const std::string file = t.read_file(name).value_or("");
        if (file.size() < 7 * BOARDRECORD::SIZE) return std::string();
        return common::get(
            std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()).subspan(6 * BOARDRECORD::SIZE),
            BOARDRECORD::NAME);
    };
    EXPECT_TRUE(area_7("VELDOR2.DAT") == "Saved meanwhile" || area_7("VELDOR2.BAK") == "Saved meanwhile")
        << "table: " << area_7("VELDOR2.DAT") << ", backup: " << area_7("VELDOR2.BAK");
}
#endif

}  // namespace converter_checks
