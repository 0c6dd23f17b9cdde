#include "common/converter_window.hpp"

#include "common/backup.hpp"
#include "common/maker_texts.hpp"
#include "platform/dos/cp437.hpp"

namespace common {

namespace {

constexpr std::string_view THANKS = "             Thank you for Using one of KNR-Software programs !";

}  // namespace

void draw_converter_window(WindowKit& kit, std::string_view title, int strip_col) {
    kit.DRAWWINDOW(2, 2, 76, 22, 4, 15, 1, 0, 1, title);
    kit.WRITEXY(strip_col, 22, 15, 4, maker::WINDOW_STRIP);
    kit.COLORBLOCK(3, 3, 75, 21, 0, 1);
}

std::string step_line(std::string_view words) {
    std::string line = " ";
    line += platform::BLOCK_LOWER;
    line += "  ";
    line += words;
    return line;
}

void note(platform::System& sys, std::string_view tool, std::string_view what) {
    std::string line(tool);
    line += ": ";
    line += what;
    sys.note(line);
}

std::string kept_line(std::string_view name) { return std::string(name) + " kept as " + backup_name(name); }

void converter_farewell(platform::Console& console, WindowKit& kit) {
    kit.REMOVEWINDOW();
    console.restore_startup_attr();
    console.clear();
    kit.COLOR(7, 0);
    kit.CURSOR(1);
    console.write_line();
    console.write_line(maker::FAREWELL_BANNER);
    console.write_line();
    console.write_line(THANKS);
    console.write_line();
}

}  // namespace common
