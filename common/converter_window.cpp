#include "common/converter_window.hpp"

#include "common/backup.hpp"
#include "common/maker_texts.hpp"
#include "platform/dos/cp437.hpp"

namespace common {

namespace {

constexpr std::string_view THANKS = "             Thank you for Using one of KNR-Software programs !";

}  // namespace

void open_converter_window(WindowKit& kit, std::string_view title) {
    const ConverterWindow& w = CONVERTER_WINDOW;
    kit.DRAWWINDOW(w.frame.left, w.frame.top, w.frame.right, w.frame.bottom, w.frame_colours.fg, w.frame_colours.bg,
                   w.style, w.animate, w.shadow, title);
}

void draw_converter_window(WindowKit& kit, std::string_view title, int strip_col) {
    const ConverterWindow& w = CONVERTER_WINDOW;
    const Box inside = w.frame.inside();
    open_converter_window(kit, title);
    kit.WRITEXY(strip_col, w.frame.bottom, w.strip.fg, w.strip.bg, maker::WINDOW_STRIP);
    kit.COLORBLOCK(inside.left, inside.top, inside.right, inside.bottom, w.interior.fg, w.interior.bg);
}

void write_at(WindowKit& kit, int col, int row, std::string_view text) {
    kit.WRITEXY(col, row, CONVERTER_WINDOW.text.fg, CONVERTER_WINDOW.text.bg, text);
}

std::string step_line(std::string_view words) {
    std::string line = " ";
    line += platform::BLOCK_LOWER;
    line += "  ";
    line += words;
    return line;
}

std::string kept_line(std::string_view name) { return std::string(name) + " kept as " + backup_name(name); }

void converter_farewell(platform::Console& console, WindowKit& kit) {
    kit.REMOVEWINDOW();
    console.restore_startup_attr();
    console.clear();
    kit.COLOR(CONVERTER_WINDOW.farewell.fg, CONVERTER_WINDOW.farewell.bg);
    kit.CURSOR(1);
    console.write_line();
    console.write_line(maker::FAREWELL_BANNER);
    console.write_line();
    console.write_line(THANKS);
    console.write_line();
}

}  // namespace common
