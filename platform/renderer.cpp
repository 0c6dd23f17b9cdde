#include "platform/renderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/cp437.hpp"

namespace platform {

namespace {

constexpr std::uint8_t DOS_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    int r, g, b;
};
constexpr Rgb VGA_PALETTE[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

void append_number(std::string& out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out.push_back(digits[--len]);
}

void append_rgb(std::string& out, std::string_view lead, std::uint8_t colour) {
    const Rgb& c = VGA_PALETTE[colour & 0x0F];
    out.append(lead);
    append_number(out, c.r);
    out.push_back(';');
    append_number(out, c.g);
    out.push_back(';');
    append_number(out, c.b);
}

void append_fg(std::string& out, std::uint8_t fg, bool truecolor) {
    if (fg == Attr::DEFAULT) return out.append("39"), void();
    if (truecolor) return append_rgb(out, "38;2;", fg);
    append_number(out, (fg < 8 ? 30 : 90) + DOS_TO_ANSI[fg & 7]);
}

void append_bg(std::string& out, std::uint8_t bg, bool truecolor) {
    if (bg == Attr::DEFAULT) return out.append("49"), void();
    if (truecolor) return append_rgb(out, "48;2;", bg);
    append_number(out, 40 + DOS_TO_ANSI[bg & 7]);
}

void append_cup(std::string& out, int col, int row) {
    out.append("\x1b[");
    append_number(out, row + 1);
    if (col > 0) {
        out.push_back(';');
        append_number(out, col + 1);
    }
    out.push_back('H');
}

// DOS cursor shapes as DECSCUSR styles, blinking as the DOS cursor does: the underline, and a
// block for every larger shape.
int decscusr_style(int shape) { return shape <= 1 ? 3 : 1; }

// Each CP437 byte's glyph as UTF-8, worked out once: a frame appends thousands of them.
struct Utf8Glyph {
    char bytes[4];
    std::uint8_t size;
};

const std::array<Utf8Glyph, 256> UTF8_GLYPHS = [] {
    std::array<Utf8Glyph, 256> glyphs{};
    for (int b = 0; b < 256; ++b) {
        std::string text;
        append_utf8(text, cp437_glyph(static_cast<std::uint8_t>(b)));
        auto& glyph = glyphs[static_cast<std::size_t>(b)];
        glyph.size = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), sizeof glyph.bytes));
        std::memcpy(glyph.bytes, text.data(), glyph.size);
    }
    return glyphs;
}();

void append_glyph(std::string& out, std::uint8_t ch) {
    const Utf8Glyph& glyph = UTF8_GLYPHS[ch];
    if (glyph.size == 1)
        out.push_back(glyph.bytes[0]);  // most cells: no call into the general append
    else
        out.append(glyph.bytes, glyph.size);
}

constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
constexpr std::string_view AUTOWRAP_OFF = "\x1b[?7l";
constexpr std::string_view AUTOWRAP_ON = "\x1b[?7h";

}  // namespace

std::string ScreenRenderer::colour_params(Attr attr) const {
    std::string out;
    append_fg(out, attr.fg, truecolor_);
    out.push_back(';');
    append_bg(out, attr.bg, truecolor_);
    return out;
}

void ScreenRenderer::forget(std::uint8_t how) {
    shown_.fill(Cell{0, Attr{how, how}});
    term_col_ = term_row_ = -1;
    term_attr_ = Attr{UNKNOWN_COLOUR, UNKNOWN_COLOUR};
    shape_ = -1;
    redraw_all_ = how == REDRAW;
}

void ScreenRenderer::resize(int cols, int rows) {
    cols_ = std::max(cols, 1);
    rows_ = std::max(rows, 1);
    forget(rendered_ ? REDRAW : KEEP);
    top_ = std::clamp(top_, 0, SCREEN_ROWS - visible_rows());
}

void ScreenRenderer::follow_cursor(int cursor_row, std::string& out) {
    const int rows = visible_rows();
    int top = top_;
    if (cursor_row < top) top = cursor_row;
    if (cursor_row >= top + rows) top = cursor_row - rows + 1;
    top = std::clamp(top, 0, SCREEN_ROWS - rows);
    if (top != top_ && !redraw_all_) scroll_view(top - top_, out);
    top_ = top;
}

// Moves the terminal's content up (delta > 0) or down, so what it already shows, including the
// shell's output from before the program, need not be sent again; the rows scrolled in are blank.
void ScreenRenderer::scroll_view(int delta, std::string& out) {
    const int rows = visible_rows();
    if (std::abs(delta) >= rows) return forget(REDRAW);
    set_colours(Attr{}, out);
    const bool region = rows_ > rows;  // a taller terminal scrolls only the model's rows
    if (region) {
        out.append("\x1b[1;");
        append_number(out, rows);
        out.push_back('r');
        term_col_ = term_row_ = -1;
    }
    const auto row_cells = static_cast<std::ptrdiff_t>(SCREEN_COLS);
    auto first = shown_.begin();
    auto last = shown_.begin() + rows * row_cells;
    if (delta > 0) {
        move_to(0, rows - 1, out);
        out.append(static_cast<std::size_t>(delta), '\n');
        std::copy(first + delta * row_cells, last, first);
        std::fill(last - delta * row_cells, last, Cell{' ', Attr{}});
    } else {
        move_to(0, 0, out);
        for (int i = 0; i < -delta; ++i) out.append("\x1bM");
        std::copy_backward(first, last + delta * row_cells, last);
        std::fill(first, first - delta * row_cells, Cell{' ', Attr{}});
    }
    if (region) out.append("\x1b[r");
    term_col_ = term_row_ = -1;
}

void ScreenRenderer::assume_blank_from(int col, int row) {
    for (int r = row; r < visible_rows(); ++r)
        for (int c = r == row ? col : 0; c < visible_cols(); ++c) shown(c, r) = Cell{' ', Attr{}};
}

void ScreenRenderer::set_colours(Attr attr, std::string& out) {
    if (attr == term_attr_) return;
    out.append("\x1b[");
    if (attr.fg != term_attr_.fg) append_fg(out, attr.fg, truecolor_);
    if (attr.fg != term_attr_.fg && attr.bg != term_attr_.bg) out.push_back(';');
    if (attr.bg != term_attr_.bg) append_bg(out, attr.bg, truecolor_);
    out.push_back('m');
    term_attr_ = attr;
}

void ScreenRenderer::move_to(int col, int row, std::string& out) {
    if (row == term_row_ && term_col_ >= 0 && col >= term_col_) {
        const int gap = col - term_col_;
        if (gap == 0) return;
        // A short gap of cells already shown in the current colours is cheaper to write again.
        bool rewrite = gap <= 3;
        for (int c = term_col_; rewrite && c < col; ++c) rewrite = shown(c, row).attr == term_attr_;
        if (rewrite) {
            for (int c = term_col_; c < col; ++c) append_glyph(out, shown(c, row).ch);
        } else {
            out.append("\x1b[");
            if (gap > 1) append_number(out, gap);
            out.push_back('C');
        }
        term_col_ = col;
        return;
    }
    append_cup(out, col, row);
    term_col_ = col;
    term_row_ = row;
}

void ScreenRenderer::put_cell(int col, int row, const Cell& model, std::string& out) {
    if (col != term_col_ || row != term_row_) move_to(col, row, out);
    if (!(model.attr == term_attr_)) set_colours(model.attr, out);
    const std::uint8_t ch = model.ch == 0 ? ' ' : model.ch;
    append_glyph(out, ch);
    Cell& now = shown(col, row);
    now.ch = ch;
    now.attr = model.attr;
    // At the right edge with autowrap off the cursor stays put; we just place it anew.
    term_col_ = col + 1 < visible_cols() ? col + 1 : -1;
}

void ScreenRenderer::place_cursor(const Screen& screen, bool drew, std::string& out) {
    const int shape = std::clamp(screen.cursor_shape, 0, 4);
    if (shape != shape_ && shape == 0) out.append(HIDE_CURSOR);
    if (shape != shape_ && shape != 0) {
        out.append("\x1b[");
        append_number(out, decscusr_style(shape));
        out.append(" q");
    }
    if (shape != 0) move_to(std::clamp(screen.cursor_col, 0, visible_cols() - 1), screen.cursor_row - top_, out);
    if (shape != 0 && (drew || shape_ <= 0)) out.append(SHOW_CURSOR);
    shape_ = shape;
}

void ScreenRenderer::render(const Screen& screen, std::string& out) {
    const std::size_t start = out.size();
    out.reserve(start + 4096);
    if (screen.scrolled > 0 && !redraw_all_) scroll_view(std::min(screen.scrolled, SCREEN_ROWS), out);
    follow_cursor(std::clamp(screen.cursor_row, 0, SCREEN_ROWS - 1), out);
    const int rows = visible_rows();
    const int cols = visible_cols();
    for (int row = 0; row < rows; ++row) {
        if (std::memcmp(&shown(0, row), &screen.at(0, top_ + row), sizeof(Cell) * static_cast<std::size_t>(cols)) == 0)
            continue;  // most rows of a frame are as shown
        for (int col = 0; col < cols; ++col) {
            const Cell& model = screen.at(col, top_ + row);
            const Cell& now = shown(col, row);
            if (now.attr == model.attr && (now.ch == model.ch || (model.ch == 0 && now.ch == ' '))) continue;
            if (now.attr.fg == KEEP && model == UNTOUCHED_CELL) continue;
            put_cell(col, row, model, out);
        }
    }
    const bool drew = out.size() > start;
    // Between frames the terminal's pen is its default, for anything else that writes there.
    set_colours(Attr{}, out);
    if (drew) {
        out.insert(start, std::string(HIDE_CURSOR).append(AUTOWRAP_OFF));
        out.append(AUTOWRAP_ON);
    }
    out.append(static_cast<std::size_t>(std::max(screen.pending_bells, 0)), '\a');
    place_cursor(screen, drew, out);
    cursor_row_ = std::clamp(screen.cursor_row, 0, SCREEN_ROWS - 1);
    rendered_ = true;
    redraw_all_ = false;
}

bool ScreenRenderer::shown_row_blank(int row) const {
    for (int col = 0; col < visible_cols(); ++col) {
        const Cell& cell = shown(col, row);
        if (cell.ch != ' ' || cell.attr.bg != Attr::DEFAULT) return false;
    }
    return true;
}

void ScreenRenderer::append_restore(std::string& out) const {
    out.append("\x1b[0m").append(AUTOWRAP_ON).append("\x1b[0 q").append(SHOW_CURSOR);
    if (!rendered_) return;
    int row = cursor_row_ - top_;
    if (!shown_row_blank(row)) ++row;
    if (row < rows_) return append_cup(out, 0, row);
    append_cup(out, 0, rows_ - 1);
    out.append("\r\n");
}

}  // namespace platform
