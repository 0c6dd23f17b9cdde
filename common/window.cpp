#include "common/window.hpp"

#include <algorithm>
#include <string>

#include "platform/dos/cp437.hpp"

namespace common {

using platform::Attr;
using platform::Rect;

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
    console_.set_window(Rect{left, top, right - 2, bottom - 2});
    console_.set_attr(frame);
    console_.set_cursor_shape(1);
}

// Rows of the frame as text: a double line round blanks.
void WindowKit::draw_frame(int left, int top, int right, int bottom, Attr attr) {
    if (right < left) return;
    const auto width = static_cast<std::size_t>(std::max(right - left - 1, 0));
    auto row_of = [&](char first, char fill, char last) {
        std::string text(1, first);
        text.append(width, fill);
        if (right > left) text.push_back(last);
        return text;
    };
    for (int row = top; row <= bottom; ++row) {
        std::string text = row == top      ? row_of(platform::BOX_DOUBLE_TL, platform::BOX_DOUBLE_H, platform::BOX_DOUBLE_TR)
                           : row == bottom ? row_of(platform::BOX_DOUBLE_BL, platform::BOX_DOUBLE_H, platform::BOX_DOUBLE_BR)
                                           : row_of(platform::BOX_DOUBLE_V, ' ', platform::BOX_DOUBLE_V);
        console_.place_text(left - 1, row - 1, text, attr);
    }
}

// Dark grey on black under the row below the window and the two columns to its right; the
// characters there stay.
void WindowKit::draw_shadow(int left, int top, int right, int bottom) {
    const Attr shade = Attr::of(8, 0);
    console_.paint(Rect{left + 1, bottom, right + 1, bottom}, shade);
    console_.paint(Rect{right, top, right + 1, bottom}, shade);
}

void WindowKit::REMOVEWINDOW() {
    if (saved_.empty()) return;
    Saved top = saved_.back();
    saved_.pop_back();
    top.screen.cursor_shape = top.shape;
    console_.restore_screen(top.screen);
    shape_ = top.shape;
}

void WindowKit::WRITEXY(int col, int row, int fg, int bg, std::string_view text) {
    console_.place_text(col - 1, row - 1, text, Attr::of(fg, bg));
}

void WindowKit::COLORBLOCK(int left, int top, int right, int bottom, int fg, int bg) {
    console_.paint(Rect{left - 1, top - 1, right - 1, bottom - 1}, Attr::from_byte(static_cast<std::uint8_t>(bg * 16 + fg)));
}

void WindowKit::COLOR(int fg, int bg) { console_.set_attr(Attr::of(fg, bg)); }

void WindowKit::CURSOR(int shape) {
    shape_ = shape;
    console_.set_cursor_shape(shape);
}

}  // namespace common
