#include "common/window.hpp"

#include <algorithm>

#include "platform/cp437.hpp"

namespace common {

using platform::Attr;
using platform::Cell;
using platform::Screen;

namespace {

bool on_screen(int col, int row) {
    return col >= 1 && col <= platform::SCREEN_COLS && row >= 1 && row <= platform::SCREEN_ROWS;
}

Cell& cell(Screen& screen, int col, int row) { return screen.at(col - 1, row - 1); }

}  // namespace

void WindowKit::DRAWWINDOW(int left, int top, int right, int bottom, int frame_fg, int frame_bg, int /*style*/,
                           int /*animate*/, int shadow, std::string_view title) {
    console_.before_output();
    saved_.push_back(Saved{console_.screen(), shape_});
    const Attr frame = Attr::of(frame_fg, frame_bg);
    draw_frame(left, top, right, bottom, frame);
    if (!title.empty()) {
        int start = left + 1 + (right - left) / 2 - (static_cast<int>(title.size()) + 4) / 2;
        std::string block;
        block += platform::TITLE_LEFT;
        block += ' ';
        block += title;
        block += ' ';
        block += platform::TITLE_RIGHT;
        WRITEXY(start, top, frame_fg, frame_bg, block);
    }
    if (shadow != 0) draw_shadow(left, top, right, bottom);
    console_.set_window(platform::Rect{left, top, right - 2, bottom - 2});
    console_.set_attr(frame);
    console_.screen().cursor_shape = 1;
}

void WindowKit::draw_frame(int left, int top, int right, int bottom, Attr attr) {
    Screen& screen = console_.screen();
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            if (!on_screen(col, row)) continue;
            char ch = ' ';
            bool top_or_bottom = row == top || row == bottom;
            bool side = col == left || col == right;
            if (top_or_bottom && side) {
                ch = row == top ? (col == left ? platform::BOX_DOUBLE_TL : platform::BOX_DOUBLE_TR)
                                : (col == left ? platform::BOX_DOUBLE_BL : platform::BOX_DOUBLE_BR);
            } else if (top_or_bottom) {
                ch = platform::BOX_DOUBLE_H;
            } else if (side) {
                ch = platform::BOX_DOUBLE_V;
            }
            cell(screen, col, row) = Cell{static_cast<std::uint8_t>(ch), attr};
        }
    }
}

void WindowKit::draw_shadow(int left, int top, int right, int bottom) {
    Screen& screen = console_.screen();
    const Attr shade = Attr::of(8, 0);
    for (int col = left + 2; col <= right + 2; ++col)
        if (on_screen(col, bottom + 1)) cell(screen, col, bottom + 1).attr = shade;
    for (int row = top + 1; row <= bottom + 1; ++row)
        for (int col = right + 1; col <= right + 2; ++col)
            if (on_screen(col, row)) cell(screen, col, row).attr = shade;
}

void WindowKit::REMOVEWINDOW() {
    if (saved_.empty()) return;
    console_.before_output();
    Saved top = saved_.back();
    saved_.pop_back();
    Screen& screen = console_.screen();
    const int bells = screen.pending_bells;
    const int scrolled = screen.scrolled;
    const Attr startup = screen.startup_attr;
    screen = top.screen;
    screen.pending_bells = bells;
    screen.scrolled = scrolled;
    screen.startup_attr = startup;
    screen.cursor_shape = top.shape;
    shape_ = top.shape;
}

void WindowKit::WRITEXY(int col, int row, int fg, int bg, std::string_view text) {
    console_.before_output();
    Screen& screen = console_.screen();
    const Attr attr = Attr::of(fg, bg);
    for (char c : text) {
        if (on_screen(col, row)) cell(screen, col, row) = Cell{static_cast<std::uint8_t>(c), attr};
        ++col;
    }
}

void WindowKit::COLORBLOCK(int left, int top, int right, int bottom, int fg, int bg) {
    Screen& screen = console_.screen();
    const Attr attr = Attr::from_byte(static_cast<std::uint8_t>(bg * 16 + fg));
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            if (on_screen(col, row)) cell(screen, col, row).attr = attr;
}

void WindowKit::COLOR(int fg, int bg) { console_.set_attr(Attr::of(fg, bg)); }

void WindowKit::CURSOR(int shape) {
    shape_ = shape;
    console_.set_cursor_shape(shape);
}

}  // namespace common
