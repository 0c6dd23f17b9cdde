#include "common/window.hpp"

#include <algorithm>
#include <string>

#include "platform/dos/cp437.hpp"

namespace common {

using platform::Attr;
using platform::Rect;

void WindowKit::DRAWWINDOW(int left, int top, int right, int bottom, Colour frame_fg, Colour frame_bg, int /*style*/,
                           int /*animate*/, int shadow, std::string_view title) {
    console_.before_output();
    saved_.push_back(Saved{console_.screen(), shape_});
    const Box frame{left, top, right, bottom};
    const Attr colours = Attr::of(frame_fg, frame_bg);
    draw_frame(frame, colours);
    if (!title.empty()) {
        std::string block;
        block += platform::TITLE_LEFT;
        block += ' ';
        block += title;
        block += ' ';
        block += platform::TITLE_RIGHT;
        WRITEXY(title_start(frame, static_cast<int>(title.size())), top, frame_fg, frame_bg, block);
    }
    if (shadow != 0) {
        paint(shadow_below(frame), SHADOW.shown());
        paint(shadow_right(frame), SHADOW.shown());
    }
    const Box inside = frame.inside();
    console_.set_window(Rect{inside.left - 1, inside.top - 1, inside.right - 1, inside.bottom - 1});
    console_.set_attr(colours);
    console_.set_cursor_shape(1);
}

// Rows of the frame as text: a double line round blanks.
void WindowKit::draw_frame(Box frame, Attr attr) {
    const auto [left, top, right, bottom] = frame;
    if (right < left) return;
    const auto width = static_cast<std::size_t>(std::max(right - left - 1, 0));
    const bool closed = right > left;  // a lambda takes no structured binding before clang 16
    auto row_of = [&](char first, char fill, char last) {
        std::string text(1, first);
        text.append(width, fill);
        if (closed) text.push_back(last);
        return text;
    };
    for (int row = top; row <= bottom; ++row) {
        std::string text = row == top ? row_of(platform::BOX_DOUBLE_TL, platform::BOX_DOUBLE_H, platform::BOX_DOUBLE_TR)
                           : row == bottom
                               ? row_of(platform::BOX_DOUBLE_BL, platform::BOX_DOUBLE_H, platform::BOX_DOUBLE_BR)
                               : row_of(platform::BOX_DOUBLE_V, ' ', platform::BOX_DOUBLE_V);
        console_.place_text(left - 1, row - 1, text, attr);
    }
}

// The cells' colours; their characters stay.
void WindowKit::paint(Box box, Attr attr) {
    console_.paint(Rect{box.left - 1, box.top - 1, box.right - 1, box.bottom - 1}, attr);
}

void WindowKit::REMOVEWINDOW() {
    if (saved_.empty()) return;
    Saved top = saved_.back();
    saved_.pop_back();
    top.screen.cursor_shape = top.shape;
    console_.restore_screen(top.screen);
    shape_ = top.shape;
}

void WindowKit::WRITEXY(int col, int row, Colour fg, Colour bg, std::string_view text) {
    console_.place_text(col - 1, row - 1, text, Attr::of(fg, bg));
}

void WindowKit::COLORBLOCK(int left, int top, int right, int bottom, Colour fg, Colour bg) {
    paint(Box{left, top, right, bottom},
          Attr::from_byte(static_cast<std::uint8_t>(static_cast<int>(bg) * 16 + static_cast<int>(fg))));
}

void WindowKit::COLOR(Colour fg, Colour bg) { console_.set_attr(Attr::of(fg, bg)); }

void WindowKit::CURSOR(int shape) {
    shape_ = shape;
    console_.set_cursor_shape(shape);
}

}  // namespace common
