#include "platform/terminal/sequence_writer.hpp"

#include <cstdlib>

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

constexpr std::string_view AUTOWRAP_OFF = "\x1b[?7l";
constexpr std::string_view AUTOWRAP_ON = "\x1b[?7h";
constexpr std::string_view LINE_DRAWING_AS_G1 = "\x1b)0";
constexpr char SHIFT_OUT = 0x0E;  // to G1, the line drawing set
constexpr char SHIFT_IN = 0x0F;   // back to G0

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

// A foreground (30-37, 90-97) or background (40-47) colour, or the VGA palette's exact colour.
// Where bold shows the bright foregrounds, those are sent in their dark form (with bold).
template <typename Out>
void append_colour(Out& out, std::uint8_t colour, bool background, Colours colours) {
    if (colour == Attr::DEFAULT)
        out.append(background ? "49" : "39");
    else if (colours == Colours::Palette)
        append_rgb(out, background ? "48;2;" : "38;2;", colour);
    else
        append_number(out, (colour < 8 || colours == Colours::EightAndBold ? 30 : 90) + (background ? 10 : 0) +
                               DOS_TO_ANSI[colour & 7]);
}

// The length of what append_colour sends for a colour.
std::size_t colour_size(std::uint8_t colour, Colours colours) {
    if (colour == Attr::DEFAULT || colours != Colours::Palette) return 2;
    const Rgb& c = VGA_PALETTE[colour & 0x0F];
    return static_cast<std::size_t>(7 + digits(c.r) + digits(c.g) + digits(c.b));  // "38;2;" and two ';'
}

// A bright foreground drawn as bold, where the terminal shows bold as bright.
bool bold_for(Attr attr, Colours colours) {
    return colours == Colours::EightAndBold && attr.fg != Attr::DEFAULT && attr.fg != UNKNOWN_COLOUR && attr.fg >= 8;
}

// The parameters of the SGR that takes the pen from `from` to `to` (as the terminal shows them):
// only the halves that change, or everything from the reset ("ESC [ m" alone for the default
// colours), whichever is shorter; from an unknown pen only the latter. Where bold shows the bright
// foregrounds, the intensity changes first and the foreground is sent again after normal
// intensity, which some terminals take to turn the colour itself dark only from then on.
struct ColourChange {
    bool from_reset;
    bool intensity;  // bold (1) or normal intensity (22)
    bool fg;
    bool bg;
    bool bold;

    ColourChange(Attr from, Attr to, Colours colours) : bold(bold_for(to, colours)) {
        const bool known = from.fg != UNKNOWN_COLOUR && from.bg != UNKNOWN_COLOUR;
        intensity = bold != bold_for(from, colours);
        const auto dark = [&](std::uint8_t colour) {
            return colours == Colours::EightAndBold && colour < 16 ? colour & 7 : colour;
        };
        fg = dark(to.fg) != dark(from.fg) || (intensity && !bold);
        bg = to.bg != from.bg;
        const std::size_t halves = 3 + (intensity ? (bold ? 1 : 2) : 0) + (fg ? colour_size(to.fg, colours) : 0) +
                                   (bg ? colour_size(to.bg, colours) : 0) + (intensity + fg + bg - 1);
        from_reset = !known || reset_size(to, colours) < halves;
        if (!from_reset) return;
        intensity = bold;
        fg = to.fg != Attr::DEFAULT;
        bg = to.bg != Attr::DEFAULT;
    }
    std::size_t reset_size(Attr to, Colours colours) const {
        const bool fg_set = to.fg != Attr::DEFAULT;
        const bool bg_set = to.bg != Attr::DEFAULT;
        return 3 + (fg_set || bg_set) + (bold ? 2 : 0) + (fg_set ? 1 + colour_size(to.fg, colours) : 0) +
               (bg_set ? 1 + colour_size(to.bg, colours) : 0);
    }
    template <typename Out>
    void append_to(Out& out, Attr to, Colours colours) const {
        out.append("\x1b[");
        bool first = !from_reset;
        if (from_reset && (intensity || fg || bg)) out.push_back('0');
        const auto separate = [&] {
            if (!first) out.push_back(';');
            first = false;
        };
        if (intensity) {
            separate();
            out.append(bold ? "1" : "22");
        }
        if (fg) {
            separate();
            append_colour(out, to.fg, false, colours);
        }
        if (bg) {
            separate();
            append_colour(out, to.bg, true, colours);
        }
        out.push_back('m');
    }
};

// CUP with every parameter that is 1 left out.
template <typename Out>
void cup(Out& out, int col, int row) {
    out.append("\x1b[");
    if (row > 0) append_number(out, row + 1);
    if (col > 0) {
        out.push_back(';');
        append_number(out, col + 1);
    }
    out.push_back('H');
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
        if (control) {
            out.append(static_cast<std::size_t>(parameter), final);
            return;
        }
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
inline Step horizontal_move(int from, int to, const TerminalTraits& traits) {
    if (from == to) return {};
    if (to == 0) return controls(1, '\r');
    const Step relative = to > from                            ? counted(to - from, 'C')
                          : from - to <= 3 && traits.backspace ? controls(from - to, '\b')
                                                               : counted(from - to, 'D');
    if (!traits.moves_to_column) return relative;
    const Step column = position(to, 'G');
    return relative.size() < column.size() ? relative : column;
}

// Up or down a column: CUU, CUD or VPA.
inline Step vertical_move(int from, int to, const TerminalTraits& traits) {
    if (from == to) return {};
    const Step relative = counted(std::abs(to - from), to > from ? 'B' : 'A');
    if (!traits.moves_to_row) return relative;
    const Step line = position(to, 'd');
    return relative.size() < line.size() ? relative : line;
}

}  // namespace

namespace sequence_size {
std::size_t cup(int col, int row) {
    return static_cast<std::size_t>(3 + (row > 0 ? digits(row + 1) : 0) + (col > 0 ? 1 + digits(col + 1) : 0));
}
std::size_t along_row(int from_col, int to_col, const TerminalTraits& traits) {
    return horizontal_move(from_col, to_col, traits).size();
}
std::size_t along_column(int from_row, int to_row, const TerminalTraits& traits) {
    return vertical_move(from_row, to_row, traits).size();
}
std::size_t erase_chars(int n) { return counted(n, 'X').size(); }
}  // namespace sequence_size

template <typename Sink>
void SequenceWriter<Sink>::move_to(int col, int row) {
    TerminalState& s = state_;
    if (col == s.col && row == s.row) return;
    // The shortest sequence that moves the cursor without writing; from an unknown place only CUP does.
    const bool placed = s.col >= 0 && s.row >= 0;
    const Step vertical = placed ? vertical_move(s.row, row, traits_) : Step{};
    const Step horizontal = placed ? horizontal_move(s.col, col, traits_) : Step{};
    const std::size_t absolute = sequence_size::cup(col, row);
    const bool relative = placed && vertical.size() + horizontal.size() < absolute;
    const std::size_t move = relative ? vertical.size() + horizontal.size() : absolute;
    if (placed && col > s.col && rewrite_fits(col, row, vertical.size(), move)) {
        vertical.append_to(out_);
        for (int c = s.col; c < col; ++c) {
            Cell& cell = s.at(c, row);
            out_.glyph(traits_.charset.glyph(cell.ch));  // in the set in use
            cell.attr = s.pen;                           // the same to the eye: a blank may take the pen's foreground
        }
        s.col = col;
        s.row = row;
        return;
    }
    if (relative) {
        vertical.append_to(out_);
        horizontal.append_to(out_);
    } else {
        cup(out_, col, row);
    }
    s.col = col;
    s.row = row;
    s.in_run = false;
}

// Going up or down to `row` in `bytes` and writing the cells from the cursor's column up to `col`
// again as they look moves the cursor there too: where that takes fewer bytes than `budget` and needs
// no change of colour (but a blank's foreground, which is not seen) or character set.
template <typename Sink>
bool SequenceWriter<Sink>::rewrite_fits(int col, int row, std::size_t bytes, std::size_t budget) const {
    for (int c = state_.col; c < col; ++c) {
        const Cell& now = state_.at(c, row);
        if (now.attr.fg == KEEP || now.attr.fg == REDRAW) return false;
        if (!(now.attr == state_.pen) && !(now.ch == ' ' && now.attr.bg == state_.pen.bg)) return false;
        const Glyph& glyph = traits_.charset.glyph(now.ch);
        if (glyph.line_drawing != state_.shifted_out) return false;
        bytes += glyph.size;
        if (bytes >= budget) return false;
    }
    return true;
}

// Erased blanks show only the pen's background: a pen on the blanks' background erases as it is.
template <typename Sink>
Attr SequenceWriter<Sink>::pen_for_blanks(Attr attr) {
    if (state_.pen.bg != attr.bg) set_colours(attr);
    return state_.pen;
}

template <typename Sink>
void SequenceWriter<Sink>::start_run(int col, int row) {
    move_to(col, row);
    if (!state_.in_run) ++state_.runs;
    state_.in_run = true;
}

template <typename Sink>
void SequenceWriter<Sink>::set_colours(Attr attr) {
    Attr& pen = state_.pen;
    if (attr == pen) return;
    const Colours colours = traits_.colours;
    if (colours == Colours::None || shown_colours(attr, colours) == shown_colours(pen, colours)) {
        pen = attr;  // looks the same
        return;
    }
    const Attr from = shown_colours(pen, colours);
    const Attr to = shown_colours(attr, colours);
    pen = attr;
    ColourChange(from, to, colours).append_to(out_, to, colours);
}

// The character set a glyph is drawn in: SO for the DEC line drawing set (designated as G1 the
// first time), SI back.
template <typename Sink>
void SequenceWriter<Sink>::shift_to(const Glyph& glyph) {
    if (glyph.line_drawing == state_.shifted_out) return;
    if (glyph.line_drawing && !state_.line_drawing_set) {
        out_.append(LINE_DRAWING_AS_G1);
        state_.line_drawing_set = true;
    }
    out_.push_back(glyph.line_drawing ? SHIFT_OUT : SHIFT_IN);
    state_.shifted_out = glyph.line_drawing;
}

// One cell written at its place; the cursor then stands right of it.
template <typename Sink>
void SequenceWriter<Sink>::put_glyph(int col, int row, const Cell& model) {
    const std::uint8_t ch = model.ch == 0 ? ' ' : model.ch;
    const Glyph& glyph = traits_.charset.glyph(ch);
    start_run(col, row);
    set_colours(model.attr);
    shift_to(glyph);
    out_.glyph(glyph);
    state_.at(col, row) = Cell{ch, state_.pen};
    state_.col = col + 1;
}

// The cell at `col` of the model's row `model`. The last column is written with autowrap off, so
// that the bottom right cell does not scroll the terminal; it stays off until the restore. On a
// terminal that cannot turn autowrap off, the cursor's place after the last column is not known
// (it waits there or has wrapped), and the bottom right cell goes in by inserting it.
template <typename Sink>
void SequenceWriter<Sink>::put_cell(const Cell* model, int col, int row) {
    if (col != cols_ - 1) return put_glyph(col, row, model[col]);
    if (traits_.autowrap_switch) {
        start_run(col, row);
        set_colours(model[col].attr);
        if (!state_.autowrap_off) {
            out_.append(AUTOWRAP_OFF);
            state_.autowrap_off = true;
        }
        put_glyph(col, row, model[col]);
        state_.col = col;  // with autowrap off the cursor stays at the last column
        return;
    }
    if (row == rows_ - 1 && !traits_.wrap_pending) return put_corner(model, col, row);
    put_glyph(col, row, model[col]);
    state_.col = state_.row = -1;
    state_.in_run = false;
}

// The bottom right cell of a terminal that would scroll on writing it: written one column to the
// left, pushed into place by inserting a blank before it, and the cell on its left written again.
// Without insert, it is left as it is.
template <typename Sink>
void SequenceWriter<Sink>::put_corner(const Cell* model, int col, int row) {
    if (!traits_.inserts_chars || col == 0) return;
    put_glyph(col - 1, row, model[col]);
    if (traits_.backspace)
        out_.push_back('\b');
    else
        out_.append("\x1b[D");
    out_.append("\x1b[@");
    state_.at(col, row) = state_.at(col - 1, row);
    state_.col = col - 1;
    put_glyph(col - 1, row, model[col - 1]);
}

// A cell in the colours and character set of the one before it carries on the run: its glyph alone
// goes out, and the cursor is known to follow.
template <typename Sink>
void SequenceWriter<Sink>::write_cells(const Cell* model, int col, int end, int row) {
    Cell* now = &state_.at(0, row);
    const int before_last = std::min(end, cols_ - 1);  // the terminal's last column is put_cell's, for autowrap
    put_cell(model, col, row);
    // Held here: the cells written below are bytes, which the compiler takes to alias everything.
    Attr pen = state_.pen;
    bool shifted_out = state_.shifted_out;
    for (++col; col < end; ++col) {
        const std::uint8_t ch = model[col].ch == 0 ? ' ' : model[col].ch;
        const Glyph& glyph = traits_.charset.glyph(ch);
        if (col < before_last && model[col].attr == pen && glyph.line_drawing == shifted_out) {
            out_.glyph(glyph);
            now[col] = Cell{ch, pen};
            continue;
        }
        state_.col = col;
        put_cell(model, col, row);
        pen = state_.pen;
        shifted_out = state_.shifted_out;
    }
    if (col != cols_) state_.col = col;  // unless the last cell written was the terminal's last
}

template <typename Sink>
void SequenceWriter<Sink>::erase_chars(int col, int end, int row, Attr attr) {
    start_run(col, row);
    const Attr pen = pen_for_blanks(attr);
    counted(end - col, 'X').append_to(out_);
    fill_cells(&state_.at(col, row), end - col, Cell{' ', pen});
    state_.in_run = false;
}

template <typename Sink>
void SequenceWriter<Sink>::erase_line(int col, int row, Attr attr) {
    start_run(col, row);
    const Attr pen = pen_for_blanks(attr);
    out_.append("\x1b[K");
    fill_cells(&state_.at(col, row), visible_cols_ - col, Cell{' ', pen});
    state_.in_run = false;
}

template <typename Sink>
void SequenceWriter<Sink>::erase_below(int row, Attr attr) {
    start_run(0, row);
    const Attr pen = pen_for_blanks(attr);
    out_.append("\x1b[J");
    for (int r = row; r < visible_rows_; ++r) fill_cells(&state_.at(0, r), visible_cols_, Cell{' ', pen});
    state_.in_run = false;
}

template <typename Sink>
void SequenceWriter<Sink>::clear() {
    if (traits_.charset.uses_line_drawing()) out_.push_back(SHIFT_IN);  // what it was left in is not known
    state_.shifted_out = false;
    set_colours(Attr{});
    out_.append("\x1b[2J");
    state_.cells.fill(Cell{' ', Attr{}});
    state_.col = state_.row = -1;
}

// The rows scrolled in are blank, in the default colours.
template <typename Sink>
void SequenceWriter<Sink>::scroll(int delta, bool region) {
    const int rows = visible_rows_;
    set_colours(Attr{});
    if (region) {
        out_.append("\x1b[1;");
        append_number(out_, rows);
        out_.push_back('r');
        state_.col = state_.row = -1;
    }
    const auto row_cells = static_cast<std::ptrdiff_t>(SCREEN_COLS);
    auto first = state_.cells.begin();
    auto last = state_.cells.begin() + rows * row_cells;
    if (delta > 0) {
        move_to(0, rows - 1);
        out_.append(static_cast<std::size_t>(delta), '\n');
        std::copy(first + delta * row_cells, last, first);
        std::fill(last - delta * row_cells, last, Cell{' ', Attr{}});
    } else {
        move_to(0, 0);
        for (int i = 0; i < -delta; ++i) out_.append("\x1bM");
        std::copy_backward(first, last + delta * row_cells, last);
        std::fill(first, first - delta * row_cells, Cell{' ', Attr{}});
    }
    if (region) out_.append("\x1b[r");
    state_.col = state_.row = -1;
}

// Without IL and DL the rows go by index within a region of just them: LF on its last row moves
// them up, RI on its first down.
template <typename Sink>
void SequenceWriter<Sink>::move_rows(int top, int bottom, int by) {
    const bool by_index = !traits_.inserts_lines;
    const bool region = by_index || bottom != rows_ - 1;
    set_colours(Attr{});
    if (region) {
        out_.append("\x1b[");
        append_number(out_, top + 1);
        out_.push_back(';');
        append_number(out_, bottom + 1);
        out_.push_back('r');
        state_.col = state_.row = -1;  // DECSTBM homes the cursor
    }
    if (!by_index) {
        move_to(0, top);
        counted(std::abs(by), by > 0 ? 'M' : 'L').append_to(out_);
    } else if (by > 0) {
        move_to(0, bottom);
        out_.append(static_cast<std::size_t>(by), '\n');
    } else {
        move_to(0, top);
        for (int i = 0; i < -by; ++i) out_.append("\x1bM");
    }
    if (region) {
        out_.append("\x1b[r");
        state_.col = state_.row = -1;
    }
    const auto row_cells = static_cast<std::ptrdiff_t>(SCREEN_COLS);
    const auto first = state_.cells.begin() + top * row_cells;
    const auto last = state_.cells.begin() + (std::min(bottom, visible_rows_ - 1) + 1) * row_cells;
    const std::ptrdiff_t moved = std::abs(by) * row_cells;
    if (by > 0) {
        std::copy(first + moved, last, first);
        std::fill(last - moved, last, Cell{' ', Attr{}});
    } else {
        std::copy_backward(first, last - moved, last);
        std::fill(first, first + moved, Cell{' ', Attr{}});
    }
    state_.in_run = false;
}

template <typename Sink>
void SequenceWriter<Sink>::hide_cursor() {
    if (!traits_.cursor_visibility) return;
    if (state_.cursor_visible != 0) out_.append(HIDE_CURSOR);
    state_.cursor_visible = 0;
}

template <typename Sink>
void SequenceWriter<Sink>::show_cursor() {
    if (!traits_.cursor_visibility) return;
    if (state_.cursor_visible != 1) out_.append(SHOW_CURSOR);
    state_.cursor_visible = 1;
}

template <typename Sink>
void SequenceWriter<Sink>::cursor_style(int decscusr_style) {
    if (!traits_.cursor_style || decscusr_style == state_.cursor_style) return;
    out_.append("\x1b[");
    append_number(out_, decscusr_style);
    out_.append(" q");
    state_.cursor_style = decscusr_style;
}

template <typename Sink>
void SequenceWriter<Sink>::text_from_home(std::string_view text) {
    out_.append("\x1b[H");
    if (traits_.autowrap_switch) out_.append(AUTOWRAP_ON);
    out_.append(text);
    state_.autowrap_off = false;
    state_.col = state_.row = -1;
}

template class SequenceWriter<ByteSink>;
template class SequenceWriter<CountingSink>;

void append_terminal_reset(std::string& out, const TerminalTraits& traits, bool autowrap_off) {
    if (traits.charset.uses_line_drawing()) out.push_back(SHIFT_IN);
    out.append("\x1b[0m");
    if (autowrap_off) out.append(AUTOWRAP_ON);
    if (traits.cursor_style) out.append(traits.cursor_reset);
    if (traits.cursor_visibility) out.append(SHOW_CURSOR);
}

void append_cup(std::string& out, int col, int row) { cup(out, col, row); }

}  // namespace platform
