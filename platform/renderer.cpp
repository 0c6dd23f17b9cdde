#include "platform/renderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>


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

// CUP with every parameter that is 1 left out.
void append_cup(std::string& out, int col, int row) {
    out.append("\x1b[");
    if (row > 0) append_number(out, row + 1);
    if (col > 0) {
        out.push_back(';');
        append_number(out, col + 1);
    }
    out.push_back('H');
}

// CSI, a count left out when it is 1, and the final byte: the relative moves and ECH.
void append_counted(std::string& out, int n, char final_byte) {
    out.append("\x1b[");
    if (n > 1) append_number(out, n);
    out.push_back(final_byte);
}

// CSI, a 1-based position left out when it is 1, and the final byte: CHA and VPA.
void append_position(std::string& out, int to, char final_byte) {
    out.append("\x1b[");
    if (to > 0) append_number(out, to + 1);
    out.push_back(final_byte);
}

std::size_t counted_size(int n) { return n > 1 ? 3 + std::to_string(n).size() : 3; }

// Along a row: CR to the first column, backspaces or CUB to the left, CUF to the right, or CHA.
std::string horizontal_move(int from, int to) {
    if (from == to) return {};
    if (to == 0) return "\r";
    std::string best;
    append_position(best, to, 'G');
    std::string relative;
    if (to > from)
        append_counted(relative, to - from, 'C');
    else if (from - to <= 3)
        relative.assign(static_cast<std::size_t>(from - to), '\b');
    else
        append_counted(relative, from - to, 'D');
    return relative.size() < best.size() ? relative : best;
}

// Up or down a column: CUU, CUD or VPA.
std::string vertical_move(int from, int to) {
    if (from == to) return {};
    std::string best;
    append_position(best, to, 'd');
    std::string relative;
    append_counted(relative, std::abs(to - from), to > from ? 'B' : 'A');
    return relative.size() < best.size() ? relative : best;
}

// The shortest sequence that moves the cursor without writing; from an unknown place only CUP does.
std::string cursor_move(int from_col, int from_row, int to_col, int to_row) {
    std::string best;
    append_cup(best, to_col, to_row);
    if (from_col < 0 || from_row < 0) return best;
    std::string relative = vertical_move(from_row, to_row) + horizontal_move(from_col, to_col);
    return relative.size() < best.size() ? relative : best;
}

bool blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

// DOS cursor shapes as DECSCUSR styles, blinking as the DOS cursor does: the underline, and a
// block for every larger shape.
int decscusr_style(int shape) { return shape <= 1 ? 3 : 1; }

constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
constexpr std::string_view AUTOWRAP_OFF = "\x1b[?7l";
constexpr std::string_view AUTOWRAP_ON = "\x1b[?7h";
constexpr std::string_view LINE_DRAWING_AS_G1 = "\x1b)0";
constexpr char SHIFT_OUT = 0x0E;  // to G1, the line drawing set
constexpr char SHIFT_IN = 0x0F;   // back to G0

}  // namespace

std::string ScreenRenderer::colour_params(Attr attr) const {
    std::string out;
    append_fg(out, attr.fg, traits_.truecolor);
    out.push_back(';');
    append_bg(out, attr.bg, traits_.truecolor);
    return out;
}

void ScreenRenderer::forget(std::uint8_t how) {
    shown_ = Shown{};
    shown_.cells.fill(Cell{0, Attr{how, how}});
    redraw_all_ = how == REDRAW;
}

void ScreenRenderer::resize(int cols, int rows) {
    cols_ = std::max(cols, 1);
    rows_ = std::max(rows, 1);
    forget(KEEP);
    // An emulator may have reflowed or cut what it showed: once the program has drawn, the whole
    // terminal is cleared and drawn anew.
    clear_all_ = rendered_;
    notice_shown_ = false;
    top_ = view_top(cursor_row_);
}

void ScreenRenderer::invalidate() {
    forget(KEEP);
    clear_all_ = true;
}

// The view sits as high on the model as it can while the cursor's row is in it, so a short
// terminal shows the model's top again as soon as the cursor is back there.
int ScreenRenderer::view_top(int cursor_row) const {
    const int rows = visible_rows();
    return std::clamp(cursor_row - rows + 1, 0, SCREEN_ROWS - rows);
}

void ScreenRenderer::follow_cursor(int cursor_row, std::string& out) {
    const int top = view_top(cursor_row);
    if (top != top_ && !redraw_all_) scroll_view(top - top_, out);
    top_ = top;
}

// Erases the whole visible terminal in the default colours, back in the first character set
// (what it was left in is not known after a resize).
void ScreenRenderer::clear_terminal(std::string& out) {
    if (traits_.charset.uses_line_drawing()) out.push_back(SHIFT_IN);
    shown_.shifted_out = false;
    set_colours(Attr{}, out);
    out.append("\x1b[2J");
    shown_.cells.fill(Cell{' ', Attr{}});
    shown_.col = shown_.row = -1;
    redraw_all_ = false;
    clear_all_ = false;
    foreign_outside_ = false;
}

void ScreenRenderer::render_notice(std::string& out) {
    if (notice_shown_) return;
    clear_terminal(out);
    out.append("\x1b[H").append(AUTOWRAP_ON).append("This tool needs a terminal of at least ");
    shown_.autowrap_off = false;
    append_number(out, SCREEN_COLS);
    out.push_back('x');
    append_number(out, MIN_ROWS);
    out.append("; this one is ");
    append_number(out, cols_);
    out.push_back('x');
    append_number(out, rows_);
    if (shown_.cursor_visible != 1) out.append(SHOW_CURSOR);
    shown_.cursor_visible = 1;
    shown_.col = shown_.row = -1;
    notice_shown_ = true;
    rendered_ = true;
    clear_all_ = true;  // the page comes back on a clear terminal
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
        shown_.col = shown_.row = -1;
    }
    const auto row_cells = static_cast<std::ptrdiff_t>(SCREEN_COLS);
    auto first = shown_.cells.begin();
    auto last = shown_.cells.begin() + rows * row_cells;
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
    shown_.col = shown_.row = -1;
}

void ScreenRenderer::assume_blank_from(int col, int row) {
    for (int r = row; r < visible_rows(); ++r)
        for (int c = r == row ? col : 0; c < visible_cols(); ++c) shown(c, r) = Cell{' ', Attr{}};
}

bool ScreenRenderer::shows(int col, int row, const Cell& model) const {
    const Cell& now = shown(col, row);
    if (now.attr.fg == KEEP) return model == UNTOUCHED_CELL;
    if (now.attr.fg == REDRAW) return false;
    return now.attr == model.attr && now.ch == (model.ch == 0 ? ' ' : model.ch);
}

void ScreenRenderer::set_colours(Attr attr, std::string& out) {
    Attr& pen = shown_.pen;
    if (attr == pen) return;
    // From the default pen ("ESC [ m" alone for the default colours), or only the halves that change.
    std::string reset = "\x1b[";
    if (attr.fg != Attr::DEFAULT || attr.bg != Attr::DEFAULT) reset.push_back('0');
    if (attr.fg != Attr::DEFAULT) reset.push_back(';'), append_fg(reset, attr.fg, traits_.truecolor);
    if (attr.bg != Attr::DEFAULT) reset.push_back(';'), append_bg(reset, attr.bg, traits_.truecolor);
    reset.push_back('m');
    std::string change;
    if (pen.fg != UNKNOWN_COLOUR && pen.bg != UNKNOWN_COLOUR) {
        change = "\x1b[";
        if (attr.fg != pen.fg) append_fg(change, attr.fg, traits_.truecolor);
        if (attr.fg != pen.fg && attr.bg != pen.bg) change.push_back(';');
        if (attr.bg != pen.bg) append_bg(change, attr.bg, traits_.truecolor);
        change.push_back('m');
    }
    out.append(!change.empty() && change.size() <= reset.size() ? change : reset);
    pen = attr;
}

void ScreenRenderer::move_to(int col, int row, std::string& out) {
    if (col == shown_.col && row == shown_.row) return;
    const std::string move = cursor_move(shown_.col, shown_.row, col, row);
    if (shown_.row >= 0 && shown_.col >= 0 && col > shown_.col && rewrite_to(col, row, move.size(), out)) return;
    out.append(move);
    shown_.col = col;
    shown_.row = row;
    in_run_ = false;
}

// Moves up or down to `row` and writes the cells from the cursor's column up to `col` again as
// they are, when that takes fewer bytes than `budget` and needs no change of colour or character set.
bool ScreenRenderer::rewrite_to(int col, int row, std::size_t budget, std::string& out) {
    const std::string vertical = vertical_move(shown_.row, row);
    std::size_t bytes = vertical.size();
    for (int c = shown_.col; c < col; ++c) {
        const Cell& now = shown(c, row);
        if (now.attr.fg == KEEP || now.attr.fg == REDRAW || !(now.attr == shown_.pen)) return false;
        const Glyph& glyph = traits_.charset.glyph(now.ch);
        if (glyph.line_drawing != shown_.shifted_out) return false;
        bytes += glyph.size;
        if (bytes >= budget) return false;
    }
    out.append(vertical);
    for (int c = shown_.col; c < col; ++c) put_glyph(shown(c, row).ch, out);
    shown_.col = col;
    shown_.row = row;
    return true;
}

// The cursor at a place to write at; a place not right after the last write starts a new run.
void ScreenRenderer::start_run(int col, int row, std::string& out) {
    move_to(col, row, out);
    if (!in_run_) ++runs_;
    in_run_ = true;
}

void ScreenRenderer::put_glyph(std::uint8_t ch, std::string& out) {
    const Glyph& glyph = traits_.charset.glyph(ch);
    if (glyph.line_drawing != shown_.shifted_out) {
        if (glyph.line_drawing && !shown_.line_drawing_set) {
            out.append(LINE_DRAWING_AS_G1);
            shown_.line_drawing_set = true;
        }
        out.push_back(glyph.line_drawing ? SHIFT_OUT : SHIFT_IN);
        shown_.shifted_out = glyph.line_drawing;
    }
    if (glyph.size == 1)
        out.push_back(glyph.bytes[0]);  // most cells: no call into the general append
    else
        out.append(glyph.bytes, glyph.size);
}

void ScreenRenderer::put_cell(int col, int row, const Cell& model, std::string& out) {
    start_run(col, row, out);
    set_colours(model.attr, out);
    // The last column is written with autowrap off, so that the bottom right cell does not scroll
    // the terminal; it stays off until the restore.
    const bool last_column = col == cols_ - 1;
    if (last_column && !shown_.autowrap_off) {
        out.append(AUTOWRAP_OFF);
        shown_.autowrap_off = true;
    }
    const std::uint8_t ch = model.ch == 0 ? ' ' : model.ch;
    put_glyph(ch, out);
    shown(col, row) = Cell{ch, shown_.pen};
    if (!last_column) shown_.col = col + 1;  // with autowrap off the cursor stays at the last column
}

void ScreenRenderer::erase(int col, int end, int row) {
    for (int c = col; c < end; ++c) shown(c, row) = Cell{' ', shown_.pen};
}

// A run of blanks from `col`: written as spaces, or erased (EL to the end of the row, ECH up to the
// last blank that changes) where that takes fewer bytes. Returns the column to go on from.
int ScreenRenderer::draw_blanks(const Screen& screen, int col, int row, std::string& out) {
    const Attr attr = screen.at(col, top_ + row).attr;
    const int cols = visible_cols();
    int end = col;
    int last = col;
    for (; end < cols; ++end) {
        const Cell& model = screen.at(end, top_ + row);
        if (!blank(model) || !(model.attr == attr)) break;
        if (shown(end, row).attr.fg == KEEP && model == UNTOUCHED_CELL) break;  // the shell's, kept
        if (!shows(end, row, model)) last = end;
    }
    const int count = last - col + 1;
    // EL reaches the terminal's last column: only where that is the model's.
    const bool to_line_end = end == cols && cols_ <= SCREEN_COLS;
    // ECH leaves the cursor where it was; spaces leave it after them.
    const std::size_t erasing = to_line_end ? 3 : 2 * counted_size(count);
    if (erasing >= static_cast<std::size_t>(count)) {
        for (int c = col; c <= last; ++c) put_cell(c, row, screen.at(c, top_ + row), out);
        return last + 1;
    }
    start_run(col, row, out);
    set_colours(attr, out);
    if (to_line_end)
        out.append("\x1b[K");
    else
        append_counted(out, count, 'X');
    erase(col, to_line_end ? cols : last + 1, row);
    in_run_ = false;
    return to_line_end ? cols : last + 1;
}

void ScreenRenderer::draw_cells(const Screen& screen, std::string& out) {
    const int rows = visible_rows();
    const int cols = visible_cols();
    for (int row = 0; row < rows; ++row) {
        if (std::memcmp(&shown(0, row), &screen.at(0, top_ + row), sizeof(Cell) * static_cast<std::size_t>(cols)) == 0)
            continue;  // most rows of a frame are as shown
        for (int col = 0; col < cols;) {
            const Cell& model = screen.at(col, top_ + row);
            if (shows(col, row, model))
                ++col;
            else if (blank(model) && can_erase(model.attr))
                col = draw_blanks(screen, col, row, out);
            else
                put_cell(col, row, model, out), ++col;
        }
    }
}

// Where erasing from a row to the bottom (ED) may take fewer bytes: the first row that changes,
// when at least a row's worth of blanks changes from there on; the colours most of those blanks
// have. Never on a terminal larger than the model, nor over the shell's output kept below.
std::optional<std::pair<int, Attr>> ScreenRenderer::erase_below_candidate(const Screen& screen) const {
    if (cols_ > SCREEN_COLS || rows_ > SCREEN_ROWS) return std::nullopt;
    const int rows = visible_rows();
    const int cols = visible_cols();
    int first = -1;
    // Changed blanks by colours: 16 foregrounds and the default, 8 backgrounds and the default.
    std::array<int, 17 * 9> blanks{};
    int changed_blanks = 0;
    for (int row = 0; row < rows; ++row) {
        if (first < 0 &&
            std::memcmp(&shown(0, row), &screen.at(0, top_ + row), sizeof(Cell) * static_cast<std::size_t>(cols)) == 0)
            continue;
        if (first < 0) first = row;
        for (int col = 0; col < cols; ++col) {
            const Cell& model = screen.at(col, top_ + row);
            if (shown(col, row).attr.fg == KEEP && model == UNTOUCHED_CELL) return std::nullopt;
            if (!blank(model) || shows(col, row, model)) continue;
            ++changed_blanks;
            ++blanks[static_cast<std::size_t>((model.attr.fg == Attr::DEFAULT ? 16 : model.attr.fg & 15) * 9 +
                                              (model.attr.bg == Attr::DEFAULT ? 8 : model.attr.bg & 7))];
        }
    }
    if (changed_blanks < SCREEN_COLS) return std::nullopt;
    const auto most = static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
    const Attr attr{static_cast<std::uint8_t>(most / 9 == 16 ? Attr::DEFAULT : most / 9),
                    static_cast<std::uint8_t>(most % 9 == 8 ? Attr::DEFAULT : most % 9)};
    if (!can_erase(attr)) return std::nullopt;
    return std::pair{first, attr};
}

void ScreenRenderer::erase_below(int row, Attr attr, std::string& out) {
    start_run(0, row, out);
    set_colours(attr, out);
    out.append("\x1b[J");
    for (int r = row; r < visible_rows(); ++r) erase(0, visible_cols(), r);
    in_run_ = false;
}

// Draws the frame's changes over what the terminal shows; where much changes, also tried after
// erasing from the first changed row down, and the shorter of the two kept.
void ScreenRenderer::draw_changes(const Screen& screen, std::string& out) {
    const auto erasable = erase_below_candidate(screen);
    if (!erasable) return draw_cells(screen, out);
    const std::size_t start = out.size();
    const Shown before = shown_;
    const int runs = runs_;
    const bool in_run = in_run_;
    erase_below(erasable->first, erasable->second, out);
    draw_cells(screen, out);
    const std::string erased = out.substr(start);
    const Shown after_erasing = shown_;
    const int runs_erasing = runs_;
    out.resize(start);
    shown_ = before;
    runs_ = runs;
    in_run_ = in_run;
    draw_cells(screen, out);
    if (out.size() - start <= erased.size()) return;
    out.resize(start);
    out.append(erased);
    shown_ = after_erasing;
    runs_ = runs_erasing;
    in_run_ = false;
}

void ScreenRenderer::place_cursor(const Screen& screen, std::string& out) {
    const int shape = std::clamp(screen.cursor_shape, 0, 4);
    if (shape == 0) {
        if (shown_.cursor_visible != 0) out.append(HIDE_CURSOR);
        shown_.cursor_visible = 0;
        return;
    }
    const int style = decscusr_style(shape);
    if (style != shown_.cursor_style) {
        out.append("\x1b[");
        append_number(out, style);
        out.append(" q");
        shown_.cursor_style = style;
    }
    move_to(std::clamp(screen.cursor_col, 0, visible_cols() - 1), screen.cursor_row - top_, out);
    if (shown_.cursor_visible != 1) out.append(SHOW_CURSOR);
    shown_.cursor_visible = 1;
}

void ScreenRenderer::render(const Screen& screen, std::string& out) {
    const std::size_t start = out.size();
    out.reserve(start + 4096);
    runs_ = 0;
    in_run_ = false;
    const int cursor_row = std::clamp(screen.cursor_row, 0, SCREEN_ROWS - 1);
    cursor_row_ = cursor_row;
    if (too_small()) {
        render_notice(out);
        out.append(static_cast<std::size_t>(std::max(screen.pending_bells, 0)), '\a');
        return;
    }
    // The program cleared its screen: on a larger terminal, what the shell left beside and below
    // the model goes too.
    if (screen.cleared && foreign_outside_ && (cols_ > SCREEN_COLS || rows_ > SCREEN_ROWS)) clear_all_ = true;
    if (clear_all_) {
        top_ = view_top(cursor_row);
        clear_terminal(out);
    } else {
        if (screen.scrolled > 0 && !redraw_all_) scroll_view(std::min(screen.scrolled, SCREEN_ROWS), out);
        follow_cursor(cursor_row, out);
    }
    draw_changes(screen, out);
    // Writing at several places: the cursor is hidden meanwhile, not seen jumping about.
    if (runs_ > 1 && shown_.cursor_visible != 0) {
        out.insert(start, HIDE_CURSOR);
        shown_.cursor_visible = 0;
    }
    out.append(static_cast<std::size_t>(std::max(screen.pending_bells, 0)), '\a');
    place_cursor(screen, out);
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
    if (traits_.charset.uses_line_drawing()) out.push_back(SHIFT_IN);
    out.append("\x1b[0m").append(AUTOWRAP_ON).append("\x1b[0 q").append(SHOW_CURSOR);
    if (notice_shown_) return out.append("\r\n"), void();
    if (!rendered_) return;
    int row = cursor_row_ - top_;
    if (!shown_row_blank(row)) ++row;
    if (row < rows_) return append_cup(out, 0, row);
    append_cup(out, 0, rows_ - 1);
    out.append("\r\n");
}

}  // namespace platform
