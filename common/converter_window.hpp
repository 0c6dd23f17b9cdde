#pragma once
// The screen the area converters share: one framed window with the maker's strip and a blue
// interior, the progress lines in it, and the farewell text after the window is gone.
#include <string>
#include <string_view>

#include "common/window.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/system.hpp"

namespace common {

// The window every converter draws, as the window kit is called for it.
struct ConverterWindow {
    Box frame;
    ColourPair frame_colours;  // also the window's text colours once drawn
    int style;                 // the double line
    int animate;               // drawn at once
    int shadow;
    ColourPair strip;     // the maker's strip over the bottom border
    ColourPair interior;  // painted over the whole interior
    ColourPair text;      // the lines placed in it
    ColourPair farewell;  // the colours the converters end in
};
inline constexpr ConverterWindow CONVERTER_WINDOW{
    .frame = {2, 2, 76, 22},
    .frame_colours = {Colour::Red, Colour::White},  // white as a background shows as light grey
    .style = 1,
    .animate = 0,
    .shadow = 1,
    .strip = {Colour::White, Colour::Red},
    .interior = {Colour::Black, Colour::Blue},
    .text = {Colour::LightGrey, Colour::Black},
    .farewell = {Colour::LightGrey, Colour::Black},
};

// The framed window with its shadow and `title`.
void open_converter_window(WindowKit& kit, std::string_view title);
// That window, the strip over its bottom border from `strip_col`, and its interior.
void draw_converter_window(WindowKit& kit, std::string_view title, int strip_col);

// A line in the window at an absolute place, in its text colours.
void write_at(WindowKit& kit, int col, int row, std::string_view text);

// A progress line: a blank, the half block, two blanks, then `words`.
std::string step_line(std::string_view words);

// The line that tells of a backup kept: "VELDOR2.DAT kept as VELDOR2.BAK".
std::string kept_line(std::string_view name);

// Takes the window off, clears the screen in the start-up colours and writes the farewell text in
// light grey on black with the normal cursor shown; the cursor ends at the start of row 6.
void converter_farewell(platform::Console& console, WindowKit& kit);

}  // namespace common
