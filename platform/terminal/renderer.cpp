#include "platform/terminal/renderer.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>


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

int digits(int n) {
    int count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
}

template <typename Out>
void append_number(Out& out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out.push_back(digits[--len]);
}

template <typename Out>
void append_rgb(Out& out, std::string_view lead, std::uint8_t colour) {
    const Rgb& c = VGA_PALETTE[colour & 0x0F];
    out.append(lead);
    append_number(out, c.r);
    out.push_back(';');
    append_number(out, c.g);
    out.push_back(';');
    append_number(out, c.b);
}

template <typename Out>
void append_fg(Out& out, std::uint8_t fg, bool truecolor) {
    if (fg == Attr::DEFAULT) return out.append("39"), void();
    if (truecolor) return append_rgb(out, "38;2;", fg);
    append_number(out, (fg < 8 ? 30 : 90) + DOS_TO_ANSI[fg & 7]);
}

template <typename Out>
void append_bg(Out& out, std::uint8_t bg, bool truecolor) {
    if (bg == Attr::DEFAULT) return out.append("49"), void();
    if (truecolor) return append_rgb(out, "48;2;", bg);
    append_number(out, 40 + DOS_TO_ANSI[bg & 7]);
}

// The length of what append_fg or append_bg sends for a colour.
std::size_t colour_size(std::uint8_t colour, bool truecolor) {
    if (colour == Attr::DEFAULT || !truecolor) return 2;
    const Rgb& c = VGA_PALETTE[colour & 0x0F];
    return static_cast<std::size_t>(7 + digits(c.r) + digits(c.g) + digits(c.b));  // "38;2;" and two ';'
}

// Colours from `pen` to `attr`: only the halves that change, or from the default pen ("ESC [ m"
// alone for the default colours), whichever is shorter; from an unknown pen only the latter.
struct ColourChange {
    bool halves;
    std::size_t size;
};

ColourChange colour_change(Attr pen, bool pen_known, Attr attr, bool truecolor) {
    const bool fg_set = attr.fg != Attr::DEFAULT;
    const bool bg_set = attr.bg != Attr::DEFAULT;
    const std::size_t reset = 3 + (fg_set || bg_set) + (fg_set ? 1 + colour_size(attr.fg, truecolor) : 0) +
                              (bg_set ? 1 + colour_size(attr.bg, truecolor) : 0);
    const bool fg_changes = attr.fg != pen.fg;
    const bool bg_changes = attr.bg != pen.bg;
    const std::size_t halves = 3 + (fg_changes ? colour_size(attr.fg, truecolor) : 0) + (fg_changes && bg_changes) +
                               (bg_changes ? colour_size(attr.bg, truecolor) : 0);
    if (pen_known && halves <= reset) return {true, halves};
    return {false, reset};
}

// CUP with every parameter that is 1 left out.
template <typename Out>
void append_cup(Out& out, int col, int row) {
    out.append("\x1b[");
    if (row > 0) append_number(out, row + 1);
    if (col > 0) {
        out.push_back(';');
        append_number(out, col + 1);
    }
    out.push_back('H');
}

std::size_t cup_size(int col, int row) {
    return static_cast<std::size_t>(3 + (row > 0 ? digits(row + 1) : 0) + (col > 0 ? 1 + digits(col + 1) : 0));
}

// One sequence of a cursor move or an erase: CSI, a parameter left out when it is 1, and the final
// byte; or a control byte repeated. Its length is known before it is sent.
struct Step {
    char final = 0;  // 0: nothing to send
    int parameter = 0;
    bool control = false;  // `parameter` copies of the control byte `final`

    std::size_t size() const {
        if (final == 0) return 0;
        if (control) return static_cast<std::size_t>(parameter);
        return static_cast<std::size_t>(3 + (parameter > 1 ? digits(parameter) : 0));
    }
    template <typename Out>
    void append_to(Out& out) const {
        if (final == 0) return;
        if (control) return out.append(static_cast<std::size_t>(parameter), final);
        out.append("\x1b[");
        if (parameter > 1) append_number(out, parameter);
        out.push_back(final);
    }
};

// A count: the relative moves and ECH.
Step counted(int n, char final_byte) { return Step{final_byte, n, false}; }
// A 0-based position sent 1-based: CHA and VPA.
Step position(int to, char final_byte) { return Step{final_byte, to + 1, false}; }
Step controls(int n, char control) { return Step{control, n, true}; }

// Along a row: CR to the first column, backspaces or CUB to the left, CUF to the right, or CHA.
Step horizontal_move(int from, int to) {
    if (from == to) return {};
    if (to == 0) return controls(1, '\r');
    const Step column = position(to, 'G');
    const Step relative = to > from          ? counted(to - from, 'C')
                          : from - to <= 3   ? controls(from - to, '\b')
                                             : counted(from - to, 'D');
    return relative.size() < column.size() ? relative : column;
}

// Up or down a column: CUU, CUD or VPA.
Step vertical_move(int from, int to) {
    if (from == to) return {};
    const Step line = position(to, 'd');
    const Step relative = counted(std::abs(to - from), to > from ? 'B' : 'A');
    return relative.size() < line.size() ? relative : line;
}

// Eight copies of a cell as three words, made in registers: a copy built cell by cell in memory
// and read back by the word would stall the processor. Little-endian order.
struct EightCells {
    explicit EightCells(Cell cell) {
        const auto bytes = [](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            return (a | std::uint64_t{b} << 8 | std::uint64_t{c} << 16) * 0x0001000001000001;  // at 0, 3 and 6
        };
        words[0] = bytes(cell.ch, cell.attr.fg, cell.attr.bg);
        words[1] = bytes(cell.attr.bg, cell.ch, cell.attr.fg);  // bytes 8 to 15 start with the third
        words[2] = bytes(cell.attr.fg, cell.attr.bg, cell.ch);
    }
    bool in(const Cell* cells) const {
        std::uint64_t found[3];
        std::memcpy(found, cells, sizeof found);
        return found[0] == words[0] && found[1] == words[1] && found[2] == words[2];
    }
    static constexpr int COUNT = 8;
    static constexpr bool USABLE = std::endian::native == std::endian::little;
    std::uint64_t words[3];
};

// Cells are three bytes: a long run is filled eight at a time.
void fill_cells(Cell* cells, int n, Cell cell) {
    if constexpr (EightCells::USABLE) {
        const EightCells eight(cell);
        for (; n >= EightCells::COUNT; n -= EightCells::COUNT, cells += EightCells::COUNT)
            std::memcpy(cells, eight.words, sizeof eight.words);
    }
    std::fill_n(cells, n, cell);
}

// The first column from `col` on, before `cols`, where two rows of cells differ in their bytes;
// compared eight bytes at a time, as most of a row is the same.
int first_difference(const Cell* a, const Cell* b, int col, int cols) {
    if (col < cols && !(a[col] == b[col])) return col;  // where much changes
    static_assert(sizeof(Cell) == 3);
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    const auto end = static_cast<std::size_t>(cols) * sizeof(Cell);
    auto at = static_cast<std::size_t>(col) * sizeof(Cell);
    for (std::uint64_t u, v; at + sizeof u <= end; at += sizeof u) {
        std::memcpy(&u, x + at, sizeof u);
        std::memcpy(&v, y + at, sizeof v);
        if (u != v) break;
    }
    while (at < end && x[at] == y[at]) ++at;
    return static_cast<int>(at / sizeof(Cell));
}

bool blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

// The end of the run of blanks in the colours of the one at `col`, before `cols`: spaces compared
// eight cells at a time.
int blanks_end(const Cell* row, int col, int cols) {
    const Attr attr = row[col].attr;
    if constexpr (EightCells::USABLE) {
        const EightCells spaces(Cell{' ', attr});
        while (col + EightCells::COUNT <= cols && spaces.in(row + col)) col += EightCells::COUNT;
    }
    while (col < cols && blank(row[col]) && row[col].attr == attr) ++col;
    return col;
}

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

// The frame's bytes, gathered in a buffer of their own before they go to the caller's string:
// most cells add one to four bytes, too few for the string's own append each time.
class ScreenRenderer::Out {
public:
    explicit Out(std::string& text) : text_(text) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { flush(); }

    void push_back(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void append(std::string_view bytes) {
        if (sizeof buffer_ - used_ < bytes.size()) flush();
        if (bytes.size() > sizeof buffer_) return text_.append(bytes), void();
        std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void append(std::size_t n, char c) {
        for (; n > 0; --n) push_back(c);
    }
    // All four bytes copied, the glyph's own kept: no branch on its length.
    void glyph(const Glyph& glyph) {
        if (sizeof buffer_ - used_ < sizeof glyph.bytes) flush();
        std::memcpy(buffer_ + used_, glyph.bytes, sizeof glyph.bytes);
        used_ += glyph.size;
    }
    std::size_t size() const { return text_.size() + used_; }
    // The string with everything appended so far, to cut or splice.
    std::string& text() {
        flush();
        return text_;
    }

private:
    void flush() {
        text_.append(buffer_, used_);
        used_ = 0;
    }

    std::string& text_;
    char buffer_[2048];
    std::size_t used_ = 0;
};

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

void ScreenRenderer::follow_cursor(int cursor_row, Out& out) {
    const int top = view_top(cursor_row);
    if (top != top_ && !redraw_all_) scroll_view(top - top_, out);
    top_ = top;
}

// Erases the whole visible terminal in the default colours, back in the first character set
// (what it was left in is not known after a resize).
void ScreenRenderer::clear_terminal(Out& out) {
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

namespace {

// `text` in rows of at most `cols` characters, broken between words (a word longer than a row
// breaks where the terminal wraps it).
std::string wrapped(std::string_view text, int cols) {
    std::string out;
    std::size_t used = 0;
    const auto width = static_cast<std::size_t>(std::max(cols, 1));
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::size_t length = end - start;
        if (used > 0 && used + 1 + length > width) {
            out.append("\r\n");
            used = 0;
        } else if (used > 0) {
            out.push_back(' ');
            ++used;
        }
        out.append(text.substr(start, length));
        used = (used + length) % width;
        start = end + 1;
    }
    return out;
}

}  // namespace

void ScreenRenderer::render_notice(Out& out) {
    if (notice_shown_) return;
    clear_terminal(out);
    out.append("\x1b[H");
    out.append(AUTOWRAP_ON);
    shown_.autowrap_off = false;
    const std::string notice = "This tool needs a terminal of at least " + std::to_string(SCREEN_COLS) + "x" +
                               std::to_string(MIN_ROWS) + "; this one is " + std::to_string(cols_) + "x" +
                               std::to_string(rows_);
    out.append(wrapped(notice, cols_));
    if (shown_.cursor_visible != 1) out.append(SHOW_CURSOR);
    shown_.cursor_visible = 1;
    shown_.col = shown_.row = -1;
    notice_shown_ = true;
    rendered_ = true;
    clear_all_ = true;  // the page comes back on a clear terminal
}

// Moves the terminal's content up (delta > 0) or down, so what it already shows, including the
// shell's output from before the program, need not be sent again; the rows scrolled in are blank.
void ScreenRenderer::scroll_view(int delta, Out& out) {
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

// The terminal shows `model` in a cell that holds `now`: the same glyph (a never written cell as a
// blank) in the same colours, or the shell's where the model is untouched. A known cell holds the
// glyph as written, never 0; an unknown one holds 0 in colours no model cell has.
bool ScreenRenderer::shows(const Cell& now, const Cell& model) {
    return now == Cell{model.ch == 0 ? std::uint8_t{' '} : model.ch, model.attr} ||
           (now.attr.fg == KEEP && model == UNTOUCHED_CELL);
}

void ScreenRenderer::set_colours(Attr attr, Out& out) {
    Attr& pen = shown_.pen;
    if (attr == pen) return;
    const bool truecolor = traits_.truecolor;
    out.append("\x1b[");
    if (colour_change(pen, known(pen), attr, truecolor).halves) {
        const bool fg_changes = attr.fg != pen.fg;
        const bool bg_changes = attr.bg != pen.bg;
        if (fg_changes) append_fg(out, attr.fg, truecolor);
        if (fg_changes && bg_changes) out.push_back(';');
        if (bg_changes) append_bg(out, attr.bg, truecolor);
    } else {
        if (attr.fg != Attr::DEFAULT || attr.bg != Attr::DEFAULT) out.push_back('0');
        if (attr.fg != Attr::DEFAULT) out.push_back(';'), append_fg(out, attr.fg, truecolor);
        if (attr.bg != Attr::DEFAULT) out.push_back(';'), append_bg(out, attr.bg, truecolor);
    }
    out.push_back('m');
    pen = attr;
}

void ScreenRenderer::move_to(int col, int row, Out& out) {
    if (col == shown_.col && row == shown_.row) return;
    // The shortest sequence that moves the cursor without writing; from an unknown place only CUP does.
    const bool placed = shown_.col >= 0 && shown_.row >= 0;
    const Step vertical = placed ? vertical_move(shown_.row, row) : Step{};
    const Step horizontal = placed ? horizontal_move(shown_.col, col) : Step{};
    const bool relative = placed && vertical.size() + horizontal.size() < cup_size(col, row);
    const std::size_t move = relative ? vertical.size() + horizontal.size() : cup_size(col, row);
    if (placed && col > shown_.col && rewrite_fits(col, row, vertical.size(), move)) {
        vertical.append_to(out);
        for (int c = shown_.col; c < col; ++c) out.glyph(traits_.charset.glyph(shown(c, row).ch));  // in the set in use
        shown_.col = col;
        shown_.row = row;
        return;
    }
    if (relative) {
        vertical.append_to(out);
        horizontal.append_to(out);
    } else {
        append_cup(out, col, row);
    }
    shown_.col = col;
    shown_.row = row;
    in_run_ = false;
}

// Going up or down to `row` in `bytes` and writing the cells from the cursor's column up to `col`
// again as they are moves the cursor there too: where that takes fewer bytes than `budget` and needs
// no change of colour or character set.
bool ScreenRenderer::rewrite_fits(int col, int row, std::size_t bytes, std::size_t budget) const {
    for (int c = shown_.col; c < col; ++c) {
        const Cell& now = shown(c, row);
        if (now.attr.fg == KEEP || now.attr.fg == REDRAW || !(now.attr == shown_.pen)) return false;
        const Glyph& glyph = traits_.charset.glyph(now.ch);
        if (glyph.line_drawing != shown_.shifted_out) return false;
        bytes += glyph.size;
        if (bytes >= budget) return false;
    }
    return true;
}

// The cursor at a place to write at; a place not right after the last write starts a new run.
void ScreenRenderer::start_run(int col, int row, Out& out) {
    move_to(col, row, out);
    if (!in_run_) ++runs_;
    in_run_ = true;
}

// The character set a glyph is drawn in: SO for the DEC line drawing set (designated as G1 the
// first time), SI back.
void ScreenRenderer::shift_to(const Glyph& glyph, Out& out) {
    if (glyph.line_drawing == shown_.shifted_out) return;
    if (glyph.line_drawing && !shown_.line_drawing_set) {
        out.append(LINE_DRAWING_AS_G1);
        shown_.line_drawing_set = true;
    }
    out.push_back(glyph.line_drawing ? SHIFT_OUT : SHIFT_IN);
    shown_.shifted_out = glyph.line_drawing;
}

void ScreenRenderer::put_cell(int col, int row, const Cell& model, Out& out) {
    const std::uint8_t ch = model.ch == 0 ? ' ' : model.ch;
    const Glyph& glyph = traits_.charset.glyph(ch);
    start_run(col, row, out);
    set_colours(model.attr, out);
    // The last column is written with autowrap off, so that the bottom right cell does not scroll
    // the terminal; it stays off until the restore.
    const bool last_column = col == cols_ - 1;
    if (last_column && !shown_.autowrap_off) {
        out.append(AUTOWRAP_OFF);
        shown_.autowrap_off = true;
    }
    shift_to(glyph, out);
    out.glyph(glyph);
    shown(col, row) = Cell{ch, shown_.pen};
    if (!last_column) shown_.col = col + 1;  // with autowrap off the cursor stays at the last column
}

void ScreenRenderer::erase(int col, int end, int row) {
    fill_cells(&shown(col, row), end - col, Cell{' ', shown_.pen});
}

// A run of blanks from a changed one at `col` on, up to `end` (the last of its colours): written as
// spaces up to `last`, the last blank that changes, or erased (EL to the end of the row, ECH up to
// `last`) where that takes fewer bytes.
struct ScreenRenderer::Blanks {
    int col, last, end;
    bool to_line_end;
    bool erase;
};

ScreenRenderer::Blanks ScreenRenderer::plan_blanks(const Cell* model, const Cell* now, int col) const {
    const Attr attr = model[col].attr;
    const Cell erased{' ', attr};
    const int cols = visible_cols();
    int end = col;
    int last = col;
    if (attr == Attr{}) {
        // Among the untouched cells the shell's may be kept: the run stops at the first.
        for (; end < cols; ++end) {
            if (!blank(model[end]) || !(model[end].attr == attr)) break;
            if (now[end] == erased) continue;  // shown already
            if (now[end].attr.fg == KEEP && model[end] == UNTOUCHED_CELL) break;
            last = end;
        }
    } else {
        end = blanks_end(model, col, cols);
        for (last = end - 1; now[last] == erased; --last) {  // the first changes: it stops there
        }
    }
    const int count = last - col + 1;
    // EL reaches the terminal's last column: only where that is the model's.
    const bool to_line_end = end == cols && cols_ <= SCREEN_COLS;
    // ECH leaves the cursor where it was; spaces leave it after them.
    const std::size_t erasing = to_line_end ? 3 : 2 * counted(count, 'X').size();
    return Blanks{col, last, end, to_line_end, erasing < static_cast<std::size_t>(count)};
}

// The end of the run of cells from `col` on that change and are no blanks to erase.
int ScreenRenderer::text_end(const Cell* model, const Cell* now, int col) const {
    const int cols = visible_cols();
    while (++col < cols && !shows(now[col], model[col]) && !(blank(model[col]) && can_erase(model[col].attr))) {
    }
    return col;
}

// How a row is drawn over what the terminal shows, left to right: cells shown already are passed
// over, a changed blank that may be erased starts a run of blanks, any other changed cell a run of
// text.
template <typename OnBlanks, typename OnText>
void ScreenRenderer::each_change(const Cell* model, const Cell* now, OnBlanks on_blanks, OnText on_text) const {
    const int cols = visible_cols();
    for (int col = 0; col < cols;) {
        if (model[col] == now[col]) {
            col = first_difference(model, now, col + 1, cols);
        } else if (shows(now[col], model[col])) {
            ++col;
        } else if (blank(model[col]) && can_erase(model[col].attr)) {
            const Blanks blanks = plan_blanks(model, now, col);
            col = blanks.erase && blanks.to_line_end ? cols : blanks.last + 1;
            on_blanks(blanks);
        } else {
            const int end = text_end(model, now, col);
            on_text(col, end);
            col = end;
        }
    }
}

// Writes the model's cells from `col` up to `end`. A cell in the colours and character set of the
// one before it carries on the run: its glyph alone goes out, and the cursor is known to follow.
void ScreenRenderer::write_cells(const Cell* model, int col, int end, int row, Out& out) {
    Cell* now = &shown(0, row);
    const int before_last = std::min(end, cols_ - 1);  // the terminal's last column is put_cell's, for autowrap
    put_cell(col, row, model[col], out);
    // Held here: the cells written below are bytes, which the compiler takes to alias everything.
    Attr pen = shown_.pen;
    bool shifted_out = shown_.shifted_out;
    for (++col; col < end; ++col) {
        const std::uint8_t ch = model[col].ch == 0 ? ' ' : model[col].ch;
        const Glyph& glyph = traits_.charset.glyph(ch);
        if (col < before_last && model[col].attr == pen && glyph.line_drawing == shifted_out) {
            out.glyph(glyph);
            now[col] = Cell{ch, pen};
            continue;
        }
        shown_.col = col;
        put_cell(col, row, model[col], out);
        pen = shown_.pen;
        shifted_out = shown_.shifted_out;
    }
    if (col != cols_) shown_.col = col;  // unless the last cell written was the terminal's last
}

void ScreenRenderer::draw_blanks(const Cell* model, const Blanks& blanks, int row, Out& out) {
    if (!blanks.erase) return write_cells(model, blanks.col, blanks.last + 1, row, out);
    start_run(blanks.col, row, out);
    set_colours(model[blanks.col].attr, out);
    if (blanks.to_line_end)
        out.append("\x1b[K");
    else
        counted(blanks.last - blanks.col + 1, 'X').append_to(out);
    erase(blanks.col, blanks.to_line_end ? visible_cols() : blanks.last + 1, row);
    in_run_ = false;
}

void ScreenRenderer::draw_row(const Screen& screen, int row, Out& out) {
    const Cell* model = &screen.at(0, top_ + row);
    const Cell* now = &shown(0, row);
    if (std::memcmp(model, now, sizeof(Cell) * static_cast<std::size_t>(visible_cols())) == 0) return;  // most rows are as shown
    each_change(
        model, now, [&](const Blanks& blanks) { draw_blanks(model, blanks, row, out); },
        [&](int col, int end) { write_cells(model, col, end, row, out); });
}

void ScreenRenderer::draw_cells(const Screen& screen, Out& out) {
    for (int row = 0; row < visible_rows(); ++row) draw_row(screen, row, out);
}

void ScreenRenderer::erase_below(int row, Attr attr, Out& out) {
    start_run(0, row, out);
    set_colours(attr, out);
    out.append("\x1b[J");
    for (int r = row; r < visible_rows(); ++r) erase(0, visible_cols(), r);
    in_run_ = false;
}

// The frame looked over before it is drawn: the first row it changes, and the colours to erase in
// from there down (ED) where that may take fewer bytes: where at least a row's worth of blanks
// changes, in the colours most of them have; never on a terminal larger than the model, nor over
// the shell's output kept below. And at least the bytes draw_cells sends: every glyph, erase,
// colour change and the autowrap switch it sends, and for its moves three bytes to another row or
// past an erased run, one or two along a row (CUP, VPA, CHA and the relative moves take three, a
// backspace or CR one, writing cells again one a cell); the character set switches left out.
struct ScreenRenderer::Survey {
    int first = -1;
    std::optional<Attr> erase_in;
    std::size_t least_bytes = 0;
};

ScreenRenderer::Survey ScreenRenderer::survey_changes(const Screen& screen) const {
    Survey survey;
    if (cols_ > SCREEN_COLS || rows_ > SCREEN_ROWS) return survey;
    // Changed blanks by colours: 16 foregrounds and the default, 8 backgrounds and the default.
    std::array<int, 17 * 9> blanks{};
    int changed_blanks = 0;
    const auto count_blanks = [&](Attr attr, int n) {
        changed_blanks += n;
        blanks[static_cast<std::size_t>((attr.fg == Attr::DEFAULT ? 16 : attr.fg & 15) * 9 +
                                        (attr.bg == Attr::DEFAULT ? 8 : attr.bg & 7))] += n;
    };
    bool keeps_shell = false;
    std::size_t& bytes = survey.least_bytes;
    Attr pen = shown_.pen;
    bool autowrap_off = shown_.autowrap_off;
    int cursor_row = shown_.row;
    int cursor_col = shown_.col;
    const auto move = [&](int col, int row) {
        if (row != cursor_row || cursor_col < 0)
            bytes += 3;
        else if (col > cursor_col)
            bytes += static_cast<std::size_t>(std::min(3, col - cursor_col));
        else if (col < cursor_col)
            bytes += 1;
        cursor_row = row;
    };
    const auto colours = [&](Attr attr) {
        if (!(attr == pen)) bytes += colour_change(pen, known(pen), attr, traits_.truecolor).size;
        pen = attr;
    };
    const auto write = [&](const Cell& cell, int col) {
        colours(cell.attr);
        if (col == cols_ - 1 && !autowrap_off) bytes += AUTOWRAP_OFF.size();
        autowrap_off = autowrap_off || col == cols_ - 1;
        bytes += traits_.charset.glyph(cell.ch == 0 ? ' ' : cell.ch).size;
        cursor_col = col == cols_ - 1 ? col : col + 1;
    };
    for (int row = 0; row < visible_rows(); ++row) {
        const Cell* model = &screen.at(0, top_ + row);
        const Cell* now = &shown(0, row);
        if (std::memcmp(model, now, sizeof(Cell) * static_cast<std::size_t>(visible_cols())) == 0) continue;
        if (survey.first < 0) survey.first = row;
        keeps_shell = keeps_shell || holds_kept(model, now);
        each_change(
            model, now,
            [&](const Blanks& run) {
                const Cell erased{' ', model[run.col].attr};
                int changed = 0;
                for (int col = run.col; col <= run.last; ++col) changed += !(now[col] == erased);
                count_blanks(erased.attr, changed);
                move(run.col, row);
                if (!run.erase) {
                    for (int col = run.col; col <= run.last; ++col) write(model[col], col);
                    return;
                }
                colours(erased.attr);
                bytes += run.to_line_end ? 3 : counted(run.last - run.col + 1, 'X').size();
                cursor_col = run.col;
            },
            [&](int col, int end) {
                move(col, row);
                for (; col < end; ++col) {
                    if (blank(model[col])) count_blanks(model[col].attr, 1);
                    write(model[col], col);
                }
            });
    }
    if (changed_blanks < SCREEN_COLS || keeps_shell) return survey;
    const auto most = static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
    const Attr attr{static_cast<std::uint8_t>(most / 9 == 16 ? Attr::DEFAULT : most / 9),
                    static_cast<std::uint8_t>(most % 9 == 8 ? Attr::DEFAULT : most % 9)};
    if (can_erase(attr)) survey.erase_in = attr;
    return survey;
}

// A cell of the row holds the shell's output where the model is untouched.
bool ScreenRenderer::holds_kept(const Cell* model, const Cell* now) const {
    const auto cols = static_cast<std::size_t>(visible_cols());
    if (std::memchr(now, KEEP, cols * sizeof(Cell)) == nullptr) return false;  // most rows: no byte of the kind
    for (std::size_t col = 0; col < cols; ++col)
        if (now[col].attr.fg == KEEP && model[col] == UNTOUCHED_CELL) return true;
    return false;
}

// Draws the frame's changes over what the terminal shows; where much changes, also after erasing
// from the first changed row down, and the shorter of the two kept. Erasing is tried first: where
// it takes fewer bytes than drawing without it can, that is not tried.
void ScreenRenderer::draw_changes(const Screen& screen, Out& out) {
    const Survey survey = survey_changes(screen);
    if (!survey.erase_in) return draw_cells(screen, out);
    const std::size_t start = out.size();
    const Shown before = shown_;
    const int runs = runs_;
    const bool in_run = in_run_;
    erase_below(survey.first, *survey.erase_in, out);
    draw_cells(screen, out);
    const std::size_t erasing = out.size() - start;
    if (survey.least_bytes > erasing) return;
    const Shown after_erasing = shown_;
    const int runs_erasing = runs_;
    shown_ = before;
    runs_ = runs;
    in_run_ = in_run;
    draw_cells(screen, out);
    std::string& text = out.text();
    if (text.size() - start - erasing <= erasing) return text.erase(start, erasing), void();
    text.resize(start + erasing);
    shown_ = after_erasing;
    runs_ = runs_erasing;
    in_run_ = false;
}

void ScreenRenderer::place_cursor(const Screen& screen, Out& out) {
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

void ScreenRenderer::render(const Screen& screen, std::string& text) {
    const std::size_t start = text.size();
    text.reserve(start + 4096);
    Out out(text);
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
        out.text().insert(start, HIDE_CURSOR);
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
