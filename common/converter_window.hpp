#pragma once
// The screen the area converters share: one framed window with the maker's strip and a blue
// interior, the progress lines in it, and the farewell text after the window is gone.
#include <string>
#include <string_view>

#include "common/window.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/system.hpp"

namespace common {

// The window at (2,2)-(76,22) in red on light grey with its shadow, the strip over the bottom
// border from `strip_col`, and the interior black on blue.
void draw_converter_window(WindowKit& kit, std::string_view title, int strip_col);

// A progress line: a blank, the half block, two blanks, then `words`.
std::string step_line(std::string_view words);

// A plain line for the log, "veld-ra: WHAT" (System::note): what the window shows, for a run
// without a terminal.
void note(platform::System& sys, std::string_view tool, std::string_view what);

// The line that tells of a backup kept: "VELDOR2.DAT kept as VELDOR2.BAK".
std::string kept_line(std::string_view name);

// Takes the window off, clears the screen in the start-up colours and writes the farewell text in
// light grey on black with the normal cursor shown; the cursor ends at the start of row 6.
void converter_farewell(platform::Console& console, WindowKit& kit);

}  // namespace common
