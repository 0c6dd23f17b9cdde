#pragma once
// The text-mode window kit the converters draw with: framed windows over a saved screen, absolute
// text placement, colour rectangles and cursor shapes. Columns and rows are 1-based and absolute.
// Beside the kit, the geometry of what it draws (frame, interior, title block, shadow), which the
// tools and the tests share.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos/console.hpp"
#include "platform/dos/screen.hpp"

namespace common {

using platform::Colour;

// A text colour on a background, as the kit takes them; a background of 8 to 15 shows as that
// colour minus 8.
struct ColourPair {
    Colour fg;
    Colour bg;
    constexpr platform::Attr shown() const { return platform::Attr::of(fg, bg); }
};

// A rectangle of cells, 1-based, absolute, inclusive.
struct Box {
    int left, top, right, bottom;
    constexpr Box inside() const { return {left + 1, top + 1, right - 1, bottom - 1}; }
    constexpr bool contains(int col, int row) const {
        return col >= left && col <= right && row >= top && row <= bottom;
    }
};

// Where DRAWWINDOW starts the block of a title `length` characters long on the frame's top row
// ("╡", a blank, the title, a blank, "╞"): centred over the frame.
constexpr int title_start(Box frame, int length) {
    return frame.left + 1 + (frame.right - frame.left) / 2 - (length + 4) / 2;
}

// The cells a window's shadow shades, their characters kept: the row below the frame from two
// columns in to two beyond it, and the two columns right of it from its second row to that row.
inline constexpr ColourPair SHADOW{Colour::DarkGrey, Colour::Black};
constexpr Box shadow_below(Box frame) { return {frame.left + 2, frame.bottom + 1, frame.right + 2, frame.bottom + 1}; }
constexpr Box shadow_right(Box frame) { return {frame.right + 1, frame.top + 1, frame.right + 2, frame.bottom + 1}; }
constexpr bool in_shadow(Box frame, int col, int row) {
    return shadow_below(frame).contains(col, row) || shadow_right(frame).contains(col, row);
}

class WindowKit {
public:
    explicit WindowKit(platform::Console& console) : console_(console) {}

    void DRAWWINDOW(int left, int top, int right, int bottom, Colour frame_fg, Colour frame_bg, int style, int animate,
                    int shadow, std::string_view title);
    void REMOVEWINDOW();
    void WRITEXY(int col, int row, Colour fg, Colour bg, std::string_view text);
    void COLORBLOCK(int left, int top, int right, int bottom, Colour fg, Colour bg);
    void COLOR(Colour fg, Colour bg);
    void CURSOR(int shape);

private:
    struct Saved {
        platform::Screen screen;  // cells, colours, text window, cursor position
        int shape;                // the shape number last set with CURSOR
    };
    void draw_frame(Box frame, platform::Attr attr);
    void paint(Box box, platform::Attr attr);

    platform::Console& console_;
    std::vector<Saved> saved_;
    int shape_ = 0;  // no CURSOR call yet: the shape restored after the first window is "hidden"
};

}  // namespace common
