#include "common/editor_screens.hpp"

#include "common/maker_texts.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/out.hpp"

namespace common {

using platform::BLOCK_FULL;
using platform::BOX_DOUBLE_BL;
using platform::BOX_DOUBLE_BR;
using platform::BOX_DOUBLE_H;
using platform::BOX_DOUBLE_TL;
using platform::BOX_DOUBLE_TR;
using platform::BOX_DOUBLE_V;
using platform::BOX_SINGLE_BL;
using platform::BOX_SINGLE_BR;
using platform::BOX_SINGLE_H;
using platform::BOX_SINGLE_TL;
using platform::BOX_SINGLE_TR;
using platform::BOX_SINGLE_V;
using platform::Colour;
using platform::SHADE_LIGHT;
using platform::SHADE_MEDIUM;

namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string repeat(char c, std::size_t n) { return std::string(n, c); }
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) s += p;
    return s;
}

const std::string SHADOW2 = repeat(SHADE_MEDIUM, 2);
const std::string LIGHT2 = repeat(SHADE_LIGHT, 2);
const std::string V1(1, BOX_SINGLE_V);
const std::string DV(1, BOX_DOUBLE_V);
const std::string BF(1, BLOCK_FULL);

// A row of the opening screen's lower box: 17 blanks, the frame, 39 columns, the frame, the shadow.
std::string single_box_row(std::string_view inside) { return cat({blanks(17), V1, inside, V1, SHADOW2}); }
std::string banner_row(std::string_view inside) { return cat({blanks(14), BF, inside, BF, LIGHT2}); }
std::string double_box_row(std::string_view inside) { return cat({blanks(17), DV, inside, DV}); }

}  // namespace

void EditorScreens::line(std::string_view text, platform::CallSite loc) { sys_.out().write_line(text, loc); }

void EditorScreens::run_frame(const std::function<void()>& body, platform::CallSite loc) {
    platform::Console& console = sys_.console();
    console.clear();
    sys_.files().set_file_mode(platform::EDITOR_FILE_MODE);
    console.set_bg(Colour::Black);
    OPENSCREEN(loc);
    console.clear();
    body();
    THANKYOU(loc);
    console.restore_startup_attr();
}

void EditorScreens::OPENSCREEN(platform::CallSite loc) {
    platform::Console& console = sys_.console();
    console.clear();
    console.set_attr(platform::Attr::of(Colour::White, Colour::Black));
    line({}, loc);
    line(cat({blanks(17), std::string(1, BOX_DOUBLE_TL), repeat(BOX_DOUBLE_H, 39), std::string(1, BOX_DOUBLE_TR)}),
         loc);
    line(cat({blanks(17), DV, blanks(9), identity_.title, blanks(9), DV, SHADOW2}), loc);
    line(cat({blanks(17), std::string(1, BOX_DOUBLE_BL), repeat(BOX_DOUBLE_H, 39), std::string(1, BOX_DOUBLE_BR),
              SHADOW2}),
         loc);
    line(cat({blanks(19), repeat(SHADE_MEDIUM, 41)}), loc);
    line({}, loc);
    line({}, loc);
    console.set_fg(Colour::Yellow);
    line(cat({blanks(17), std::string(1, BOX_SINGLE_TL), repeat(BOX_SINGLE_H, 39), std::string(1, BOX_SINGLE_TR)}),
         loc);
    line(cat({blanks(17), V1, blanks(4), "VELDOR MESSAGE BASE CONVERTER", blanks(6), V1, " "}), loc);
    line(single_box_row(cat({blanks(4), repeat(BOX_SINGLE_H, 30), blanks(5)})), loc);
    line(single_box_row(cat({blanks(10), "Hudson Message Bases", blanks(9)})), loc);
    line(single_box_row(cat({blanks(4), "Converter to \"VELDOR\" standards", blanks(4)})), loc);
    line(single_box_row(blanks(39)), loc);
    line(single_box_row(maker::OPENING_NOTICE), loc);
    line(single_box_row(maker::OPENING_ADDRESS), loc);
    line(cat({blanks(17), std::string(1, BOX_SINGLE_BL), repeat(BOX_SINGLE_H, 39), std::string(1, BOX_SINGLE_BR),
              SHADOW2}),
         loc);
    line(cat({blanks(19), repeat(SHADE_MEDIUM, 41)}), loc);
    line({}, loc);
    line({}, loc);
    console.restore_startup_attr();
    console.set_attr(EDITOR_TEXT);
    PAUSE();
}

void EditorScreens::PAUSE() {
    platform::Console& console = sys_.console();
    console.set_attr(platform::Attr::of(Colour::White, Colour::Black));
    console.write(PAUSESTR);
    console.read_key();
    for (std::size_t i = 0; i < PAUSESTR.size(); ++i) console.write("\b \b");
}

void EditorScreens::banner(std::string_view title, std::string_view line_a, std::string_view line_b,
                           platform::CallSite loc) {
    platform::Console& console = sys_.console();
    console.clear();
    console.set_fg(Colour::Yellow);
    line(cat({blanks(14), repeat(BLOCK_FULL, 48)}), loc);
    line(banner_row(blanks(46)), loc);
    line(banner_row(cat({blanks(16), title, blanks(15)})), loc);
    line(banner_row(line_a), loc);
    line(banner_row(line_b), loc);
    line(banner_row(blanks(46)), loc);
    line(cat({blanks(14), repeat(BLOCK_FULL, 48), LIGHT2}), loc);
    line(cat({blanks(16), repeat(SHADE_LIGHT, 48)}), loc);
    console.set_fg(Colour::LightGrey);
    line({}, loc);
    line(cat({"                            VERSION : ", identity_.version}), loc);
    line({}, loc);
}

void EditorScreens::HEADER(platform::CallSite loc) {
    banner("V E L D C O N V", cat({blanks(5), "-=- Veldor Message Base Converter -=-", blanks(4)}),
           maker::BANNER_NOTICE, loc);
}

void EditorScreens::HEADER1(platform::CallSite loc) {
    banner("V E L D - S Y S", blanks(46), cat({blanks(5), "-=-  System Configuration Editor  -=-", blanks(4)}), loc);
}

void EditorScreens::HEADER5(platform::CallSite loc) {
    banner("V E L D - S Y S", blanks(46), cat({blanks(4), "-=- Paths and LOG Information  Menu -=-", blanks(3)}), loc);
}

void EditorScreens::THANKYOU(platform::CallSite loc) {
    sys_.console().clear();
    line({}, loc);
    line({}, loc);
    line({}, loc);
    line(cat({blanks(17), std::string(1, BOX_DOUBLE_TL), repeat(BOX_DOUBLE_H, 39), std::string(1, BOX_DOUBLE_TR)}),
         loc);
    line(double_box_row(cat({blanks(12), "V  E  L  D  O  R", blanks(11)})), loc);
    line(double_box_row(cat({blanks(10), repeat(BOX_SINGLE_H, 20), blanks(9)})), loc);
    line(double_box_row(maker::FAREWELL_LINE_1), loc);
    line(double_box_row(blanks(39)), loc);
    line(double_box_row(maker::FAREWELL_LINE_2), loc);
    line(double_box_row(blanks(39)), loc);
    line(double_box_row(maker::FAREWELL_LINE_3), loc);
    line(cat({blanks(17), std::string(1, BOX_DOUBLE_BL), repeat(BOX_DOUBLE_H, 39), std::string(1, BOX_DOUBLE_BR)}),
         loc);
    sys_.console().set_fg(Colour::LightGrey);
    line({}, loc);
}

}  // namespace common
