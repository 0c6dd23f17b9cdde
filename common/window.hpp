#pragma once
// The text-mode window kit the converters draw with: framed windows over a saved screen, absolute
// text placement, colour rectangles and cursor shapes. Columns and rows are 1-based and absolute.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos/console.hpp"
#include "platform/dos/screen.hpp"

namespace common {

class WindowKit {
public:
    explicit WindowKit(platform::Console& console) : console_(console) {}

    void DRAWWINDOW(int left, int top, int right, int bottom, int frame_fg, int frame_bg, int style,
                    int animate, int shadow, std::string_view title);
    void REMOVEWINDOW();
    void WRITEXY(int col, int row, int fg, int bg, std::string_view text);
    void COLORBLOCK(int left, int top, int right, int bottom, int fg, int bg);
    void COLOR(int fg, int bg);
    void CURSOR(int shape);

private:
    struct Saved {
        platform::Screen screen;  // cells, colours, text window, cursor position
        int shape;                // the shape number last set with CURSOR
    };
    void draw_frame(int left, int top, int right, int bottom, platform::Attr attr);
    void draw_shadow(int left, int top, int right, int bottom);

    platform::Console& console_;
    std::vector<Saved> saved_;
    int shape_ = 0;  // no CURSOR call yet: the shape restored after the first window is "hidden"
};

}  // namespace common
