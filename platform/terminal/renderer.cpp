// The planner. What the bytes' correctness rests on:
// - The state is the terminal. Every byte goes out through the sequence writer, which brings the
//   state's cells, cursor, pen, character set and autowrap up to date with what it sent; nothing
//   else changes the state except forgetting it (a resize, a stop), after which the next frame
//   clears or redraws. A cell is only ever skipped where the state says the terminal shows it.
// - The writer's count of a way of drawing is the size of its bytes: the planner compares ways by
//   running the writer into a counting sink on a copy of the state. A way sent and then not taken
//   is undone whole: its bytes cut and the state put back as one value, never field by field.
// - A cursor whose place is not known is moved to by CUP only; a pen not known is set from the
//   reset; erased cells take the pen's colours only where the terminal erases in colour.
// - The last column is written with autowrap off, so no write ever scrolls the terminal; only
//   scroll_view and the writer's move_rows (IL and DL, or LF and RI inside a scroll region) move
//   its rows, and the state's rows move with them.
#include "platform/terminal/renderer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace platform {

namespace {

// DOS cursor shapes as DECSCUSR styles, blinking as the DOS cursor does: the underline, and a
// block for every larger shape.
int decscusr_style(int shape) { return shape <= 1 ? 3 : 1; }

// The cells a row must show more of a few rows off than in its place to be taken for moved.
constexpr int MOVED_ROW_LEAST_GAIN = 8;

// The bytes a pseudo-terminal hands its reader in one piece (a page of the kernel's buffer).
constexpr std::size_t ONE_READ = 4096;

}  // namespace

void ScreenRenderer::forget(std::uint8_t how) {
    drawn_kept_ = false;
    state_ = TerminalState{};
    state_.cells.fill(Cell{0, Attr{how, how}});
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

void ScreenRenderer::follow_cursor(int cursor_row, SequenceWriter<ByteSink>& out) {
    const int top = view_top(cursor_row);
    if (top != top_ && !redraw_all_) scroll_view(top - top_, out);
    top_ = top;
}

void ScreenRenderer::clear_terminal(SequenceWriter<ByteSink>& out) {
    out.clear();
    drawn_kept_ = false;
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

void ScreenRenderer::render_notice(SequenceWriter<ByteSink>& out) {
    if (notice_shown_) return;
    clear_terminal(out);
    const std::string notice = "This tool needs a terminal of at least " + std::to_string(SCREEN_COLS) + "x" +
                               std::to_string(MIN_ROWS) + "; this one is " + std::to_string(cols_) + "x" +
                               std::to_string(rows_);
    out.text_from_home(wrapped(notice, cols_));
    out.show_cursor();
    notice_shown_ = true;
    rendered_ = true;
    clear_all_ = true;  // the page comes back on a clear terminal
}

// Moves the terminal's content up (delta > 0) or down, so what it already shows, including the
// shell's output from before the program, need not be sent again.
void ScreenRenderer::scroll_view(int delta, SequenceWriter<ByteSink>& out) {
    const bool region = rows_ > visible_rows();  // a taller terminal scrolls only the model's rows
    if (std::abs(delta) >= visible_rows() || (region && !traits_.scroll_region) ||
        (delta < 0 && !traits_.reverse_index)) {
        forget(REDRAW);
        return;
    }
    out.scroll(delta, region);
    drawn_kept_ = false;
}

void ScreenRenderer::unknown_from(int col, int row) {
    drawn_kept_ = false;
    for (int r = row; r < visible_rows(); ++r)
        for (int c = r == row ? col : 0; c < visible_cols(); ++c) state_.at(c, r) = Cell{0, Attr{REDRAW, REDRAW}};
}

// A run of blanks from a changed one at `col` on, up to `end` (the last of its colours): written as
// spaces up to `last`, the last blank that changes, or erased (EL to the end of the row, ECH up to
// `last`) where that takes fewer bytes.
struct ScreenRenderer::Blanks {
    BlankRun run;
    bool to_line_end;
    bool erase;
};

ScreenRenderer::Blanks ScreenRenderer::plan_blanks(const Cell* model, const Cell* now, int col, bool fg_seen) const {
    const BlankRun run = blank_run(model, now, col, visible_cols(), fg_seen);
    const int count = run.last - col + 1;
    // EL reaches the terminal's last column: only where that is the model's.
    const bool to_line_end = run.end == visible_cols() && cols_ <= SCREEN_COLS;
    // ECH leaves the cursor where it was; spaces leave it after them.
    if (!to_line_end && !traits_.erases_chars) return Blanks{run, false, false};
    const std::size_t erasing = to_line_end ? sequence_size::ERASE_LINE : 2 * sequence_size::erase_chars(count);
    return Blanks{run, to_line_end, erasing < static_cast<std::size_t>(count)};
}

// A row drawn over what the terminal shows, left to right: cells shown already are passed over, a
// changed blank that may be erased starts a run of blanks, any other changed cell a run of text.
template <typename Sink>
void ScreenRenderer::draw_row(const Screen& screen, int row, SequenceWriter<Sink>& out, const Cell* drawn) const {
    const Cell* model = &screen.at(0, top_ + row);
    const Cell* now = &out.state().at(0, row);
    const int cols = visible_cols();
    for (int col = 0; col < cols;) {
        if (model[col] == now[col] || (drawn != nullptr && model[col] == drawn[col])) {
            col = first_change(model, now, drawn, col + 1, cols);
        } else if (shows(now[col], model[col], false)) {
            ++col;
        } else if (blank(model[col]) && erasable(model[col].attr, erases_in_colour())) {
            const Blanks blanks = plan_blanks(model, now, col, false);
            const int last = blanks.run.last;
            if (!blanks.erase)
                out.write_cells(model, col, last + 1, row);
            else if (blanks.to_line_end)
                out.erase_line(col, row, model[col].attr);
            else
                out.erase_chars(col, last + 1, row, model[col].attr);
            col = blanks.erase && blanks.to_line_end ? cols : last + 1;
        } else {
            const int end = text_end(model, now, col, cols, erases_in_colour());
            out.write_cells(model, col, end, row);
            col = end;
        }
    }
}

// Which rows of the frame the terminal shows as they are, compared once for the ways of drawing
// tried over the same state: those it holds cell for cell, and those the last frame brought it to
// show and the frame has not changed (their blanks may show in another foreground).
ScreenRenderer::RowsShown ScreenRenderer::rows_shown(const Screen& screen, const TerminalState& state) const {
    RowsShown shown{};
    for (int row = 0; row < visible_rows(); ++row) {
        const Cell* model = &screen.at(0, top_ + row);
        shown[static_cast<std::size_t>(row)] =
            same_cells(model, &state.at(0, row), visible_cols()) ||
            (drawn_kept_ && same_cells(model, &drawn_[static_cast<std::size_t>(row * SCREEN_COLS)], visible_cols()));
    }
    return shown;
}

// The model's row the terminal was last brought to show, where the state is still the one found at
// the frame's start (`shown`) and shows it.
const Cell* ScreenRenderer::drawn_row(int row, const RowsShown* shown) const {
    return shown != nullptr && drawn_kept_ ? &drawn_[static_cast<std::size_t>(row * SCREEN_COLS)] : nullptr;
}

// `shown`: the rows as shown, where the state is the one they were found on; else compared here.
bool ScreenRenderer::row_as_shown(const Screen& screen, const TerminalState& state, int row,
                                  const RowsShown* shown) const {
    return shown ? (*shown)[static_cast<std::size_t>(row)]
                 : same_cells(&screen.at(0, top_ + row), &state.at(0, row), visible_cols());
}

namespace {

// The rows in the order they are drawn: the cursor's own first, so that what changes where the
// program was typing (an answer taken, its prompt erased) costs no trip there and back; then the
// others from the top. `i` counts from 0; `cursor_row` is -1 where the cursor's place is not known.
int row_in_order(int i, int cursor_row) {
    if (cursor_row < 0) return i;
    return i == 0 ? cursor_row : i <= cursor_row ? i - 1 : i;
}

}  // namespace

template <typename Sink>
void ScreenRenderer::draw_cells(const Screen& screen, SequenceWriter<Sink>& out, const RowsShown* shown) const {
    const int cursor_row = out.state().row < visible_rows() ? out.state().row : -1;
    for (int i = 0; i < visible_rows(); ++i) {
        const int row = row_in_order(i, cursor_row);
        if (!row_as_shown(screen, out.state(), row, shown))
            draw_row(screen, row, out, drawn_row(row, shown));  // most rows are as shown
    }
}

// Counts the bytes of drawing the frame's changes, stopping once they pass `budget`.
std::size_t ScreenRenderer::count_drawing(const Screen& screen, TerminalState state, std::size_t budget,
                                          const RowsShown* shown) const {
    CountingSink count;
    auto out = writer(state, count);
    const int cursor_row = state.row < visible_rows() ? state.row : -1;
    for (int i = 0; i < visible_rows() && count.size() <= budget; ++i) {
        const int row = row_in_order(i, cursor_row);
        if (!row_as_shown(screen, state, row, shown)) draw_row(screen, row, out, drawn_row(row, shown));
    }
    return count.size();
}

// Erasing from the first changed row down (ED), in the colours most of the changed blanks have,
// may take fewer bytes where at least a row's worth of blanks changes; never on a terminal larger
// than the model, nor over the shell's output kept below.
struct ScreenRenderer::EraseBelow {
    int row;
    Attr attr;
};

std::optional<ScreenRenderer::EraseBelow> ScreenRenderer::erase_below_pays(const Screen& screen,
                                                                           const TerminalState& state,
                                                                           const RowsShown* shown) const {
    if (cols_ > SCREEN_COLS || rows_ > SCREEN_ROWS) return std::nullopt;
    // Changed blanks by background: 8 colours and the default.
    std::array<int, 9> blanks{};
    int changed_blanks = 0;
    int first = -1;
    const int cols = visible_cols();
    for (int row = 0; row < visible_rows(); ++row) {
        const Cell* model = &screen.at(0, top_ + row);
        const Cell* now = &state.at(0, row);
        if (row_as_shown(screen, state, row, shown)) continue;
        if (holds_kept(model, now, cols)) return std::nullopt;
        if (first < 0) first = row;
        const Cell* drawn = drawn_row(row, shown);
        for (int col = first_change(model, now, drawn, 0, cols); col < cols;
             col = first_change(model, now, drawn, col, cols)) {
            if (!blank(model[col])) {
                ++col;
                continue;
            }
            const std::uint8_t bg = model[col].attr.bg;
            const int end = blanks_end(model, col, cols, false);
            int changed = 0;
            for (; col < end; ++col) changed += !shows(now[col], model[col], false);
            changed_blanks += changed;
            blanks[bg == Attr::DEFAULT ? 8 : bg & 7] += changed;
        }
    }
    if (changed_blanks < SCREEN_COLS) return std::nullopt;
    const auto most = static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
    const Attr attr{Attr::DEFAULT, static_cast<std::uint8_t>(most == 8 ? Attr::DEFAULT : most)};
    if (!erasable(attr, erases_in_colour())) return std::nullopt;
    return EraseBelow{first, attr};
}

// Rows of the frame that the terminal shows elsewhere: the model's rows `first` to `last` stand
// `by` rows lower (by > 0) or higher on the terminal, and moving the terminal's rows from `top` to
// `bottom` by that many brings them into place.
struct ScreenRenderer::MovedRows {
    int first, last, by;
    int top, bottom;
};

// The run of changed rows that the terminal shows a few rows off with the most cells in place,
// counted over the rows in it that are not all blanks (those match anywhere). Only where the
// terminal moves rows (IL and DL, within a scroll region or down to its last row; or a scroll
// region and index, LF up and RI down), and the rows moved hold nothing of the shell's beside the
// model.
std::optional<ScreenRenderer::MovedRows> ScreenRenderer::find_moved_rows(const Screen& screen,
                                                                         const RowsShown& shown_rows) const {
    const int rows = visible_rows();
    const int cols = visible_cols();
    const bool indexes = !traits_.inserts_lines && traits_.scroll_region;
    if ((!traits_.inserts_lines && !indexes) || (!traits_.scroll_region && rows_ != rows) ||
        (cols_ > SCREEN_COLS && foreign_outside_))
        return std::nullopt;
    const auto model = [&](int row) { return &screen.at(0, top_ + row); };
    const auto shown = [&](int row) { return &state_.at(0, row); };
    // The rows that change, and the first column where each does: a row elsewhere that differs
    // there is no match, most often told by that cell alone.
    std::array<int, SCREEN_ROWS> changed{};
    std::array<int, SCREEN_ROWS> changes_at{};
    int count = 0;
    for (int row = 0; row < rows; ++row) {
        if (shown_rows[static_cast<std::size_t>(row)]) continue;
        const int at = first_change(model(row), shown(row), drawn_row(row, &shown_rows), 0, cols);
        if (at == cols) continue;  // it looks as it should
        changed[static_cast<std::size_t>(count)] = row;
        changes_at[static_cast<std::size_t>(count++)] = at;
    }
    if (count < 2) return std::nullopt;  // one row's move saves nothing over drawing it
    // How many more of a changed row's first cells the terminal shows `by` rows off than in its
    // place: a row moved, and perhaps changed further on (a number beside a label). Less than a
    // word's worth is chance, not a move.
    const auto gain = [&](int i, int by) {
        const int row = changed[static_cast<std::size_t>(i)];
        const int col = changes_at[static_cast<std::size_t>(i)];
        if (row + by < 0 || row + by >= rows) return 0;
        const Cell* drawn = drawn_row(row + by, &shown_rows);
        const Cell& first = model(row)[col];
        if (!(first == shown(row + by)[col]) && !(drawn != nullptr && first == drawn[col])) return 0;  // most often
        const int more = first_change(model(row), shown(row + by), drawn, col, cols) - col;
        return more >= MOVED_ROW_LEAST_GAIN ? more : 0;
    };
    std::optional<MovedRows> best;
    int best_score = 0;
    for (int by : {1, -1, 2, -2, 3, -3}) {
        if (by < 0 && indexes && !traits_.reverse_index) continue;
        for (int i = 0; i < count;) {
            // A run of changed rows one after the other, each shown (or begun) `by` rows off.
            int end = i;
            int score = 0;
            for (int more = 0; end < count &&
                               (end == i || changed[static_cast<std::size_t>(end)] ==
                                                changed[static_cast<std::size_t>(end - 1)] + 1) &&
                               (more = gain(end, by)) > 0;
                 ++end)
                if (blanks_end(model(changed[static_cast<std::size_t>(end)]), 0, cols, false) != cols) score += more;
            const int first = changed[static_cast<std::size_t>(i)];
            const int last = first + (end - i) - 1;
            // Rows moved up into the first row go to the scrollback on some emulators: not done.
            if (score > best_score && !(by > 0 && first == 0)) {
                best_score = score;
                best = MovedRows{first, last, by, by > 0 ? first : first + by, by > 0 ? last + by : last};
            }
            i = std::max(end, i + 1);
        }
    }
    if (best && !traits_.scroll_region) best->bottom = rows_ - 1;  // everything below moves too
    return best;
}

// The bytes of the frame drawn over `state`, after moving rows where `move` says: drawn alone or
// after erasing from the first changed row down, whichever is shorter.
std::size_t ScreenRenderer::count_frame(const Screen& screen, TerminalState state, const std::optional<MovedRows>& move,
                                        const RowsShown& as_found) const {
    CountingSink moving;
    if (move) writer(state, moving).move_rows(move->top, move->bottom, move->by);
    const RowsShown* shown = move ? nullptr : &as_found;  // while the state is as found
    const std::size_t drawing = count_drawing(screen, state, SIZE_MAX, shown);
    const std::optional<EraseBelow> erase = erase_below_pays(screen, state, shown);
    if (!erase) return moving.size() + drawing;
    CountingSink erasing;
    auto out = writer(state, erasing);
    out.erase_below(erase->row, erase->attr);
    draw_cells(screen, out, nullptr);
    return moving.size() + std::min(drawing, erasing.size());
}

// Draws the frame's changes over what the terminal shows. Rows it shows elsewhere are moved first
// where that makes the frame shorter. Where much changes, the frame is drawn after erasing from the
// first changed row down, the way without the erase counted on a copy of the state from before,
// and where that is not longer, the erase is undone and that way sent instead.
void ScreenRenderer::draw_changes(const Screen& screen, ByteSink& bytes, SequenceWriter<ByteSink>& out) {
    const RowsShown as_found = rows_shown(screen, state_);
    const RowsShown* shown = &as_found;  // while the state is as found
    const std::optional<MovedRows> move = find_moved_rows(screen, as_found);
    if (move && count_frame(screen, state_, move, as_found) < count_frame(screen, state_, std::nullopt, as_found)) {
        out.move_rows(move->top, move->bottom, move->by);
        shown = nullptr;
    }
    const std::optional<EraseBelow> erase = erase_below_pays(screen, state_, shown);
    if (!erase) return draw_cells(screen, out, shown);
    const TerminalState before = state_;
    const std::size_t start = bytes.size();
    out.erase_below(erase->row, erase->attr);
    draw_cells(screen, out, nullptr);
    const std::size_t erasing = bytes.size() - start;
    if (count_drawing(screen, before, erasing, shown) > erasing) return;
    bytes.text().resize(start);
    state_ = before;
    draw_cells(screen, out, shown);
}

// The cursor is drawn in the foreground colour of the cell it stands on, which elsewhere a blank
// does not show: a blank under it in another is written again. Where the terminal erases in colour,
// the blanks that follow in the same colours are erased with it, so that the cursor keeps its
// colour as typing moves it along them.
void ScreenRenderer::colour_cursor_cell(const Screen& screen, int col, int row, SequenceWriter<ByteSink>& out) {
    const Cell* model = &screen.at(0, top_ + row);
    const Cell* now = &out.state().at(0, row);
    if (traits_.colours == Colours::None || shows(now[col], model[col], true) || !shows(now[col], model[col], false))
        return;
    const Blanks blanks = plan_blanks(model, now, col, true);
    if (!erases_in_colour() || !blanks.erase) return out.write_cells(model, col, col + 1, row);
    out.set_colours(model[col].attr);
    if (blanks.to_line_end)
        out.erase_line(col, row, model[col].attr);
    else
        out.erase_chars(col, blanks.run.last + 1, row, model[col].attr);
}

void ScreenRenderer::place_cursor(const Screen& screen, SequenceWriter<ByteSink>& out) {
    const int shape = std::clamp(screen.cursor_shape, 0, 4);
    if (shape == 0) {
        out.hide_cursor();
        return;
    }
    const int col = std::clamp(screen.cursor_col, 0, visible_cols() - 1);
    const int row = screen.cursor_row - top_;
    colour_cursor_cell(screen, col, row, out);
    out.cursor_style(decscusr_style(shape));
    out.move_to(col, row);
    out.show_cursor();
}

namespace {

// The cursor, attributes, window and the counts of the frame; its cells stay as they are.
void copy_all_but_cells(const Screen& from, Screen& to) {
    static_assert(std::is_trivially_copyable_v<Screen> && std::is_standard_layout_v<Screen> &&
                  offsetof(Screen, cells) == 0);
    constexpr std::size_t after_cells = sizeof(Screen::cells);
    std::memcpy(reinterpret_cast<char*>(&to) + after_cells, reinterpret_cast<const char*>(&from) + after_cells,
                sizeof(Screen) - after_cells);
}

}  // namespace

// The frame as a terminal without colours shows it: every written cell in the default colours, so
// cells that differ only in colour are not drawn again. Only the cells that changed since the last
// frame are formed again.
const Screen& ScreenRenderer::without_colours(const Screen& frame) {
    if (traits_.colours != Colours::None) return frame;
    for (std::size_t start = 0; start < frame.cells.size(); start += SCREEN_COLS) {
        const Cell* drawn = &frame.cells[start];
        Cell* from = &formed_from_[start];
        if (same_cells(drawn, from, SCREEN_COLS)) continue;  // most rows
        int first = first_difference(drawn, from, 0, SCREEN_COLS);
        int last = SCREEN_COLS - 1;
        while (drawn[last] == from[last]) --last;
        for (; first <= last; ++first) {
            const Cell& cell = drawn[first];
            from[first] = cell;
            // A written cell is no longer the untouched one, even where it holds 0.
            const bool written_zero = cell.ch == 0 && !(cell.attr == Attr{});
            without_colours_.cells[start + static_cast<std::size_t>(first)] =
                Cell{written_zero ? std::uint8_t{' '} : cell.ch, Attr{}};
        }
    }
    copy_all_but_cells(frame, without_colours_);
    return without_colours_;
}

// Brings the terminal to the frame's cells: cleared first where it must be, else its view moved
// to the cursor's rows and, with `follow_scroll`, its rows scrolled as the model's were.
void ScreenRenderer::draw_frame(const Screen& screen, std::string& text, bool follow_scroll) {
    ByteSink bytes(text);
    auto out = writer(state_, bytes);
    if (clear_all_) {
        top_ = view_top(cursor_row_);
        clear_terminal(out);
    } else {
        if (follow_scroll && screen.scrolled > 0 && !redraw_all_)
            scroll_view(std::min(screen.scrolled, SCREEN_ROWS), out);
        follow_cursor(cursor_row_, out);
    }
    draw_changes(screen, bytes, out);
}

// Whether the terminal shows, among the model's rows, some of the shell's output the model keeps,
// or the shell's beside them: a scroll of the model's must then scroll the terminal too, so that
// it stays in order with the program's.
bool ScreenRenderer::shows_shell_output() const {
    if (cols_ > SCREEN_COLS && foreign_outside_) return true;
    for (int row = 0; row < visible_rows(); ++row) {
        const Cell* now = &state_.at(0, row);
        if (std::memchr(now, KEEP, sizeof(Cell) * static_cast<std::size_t>(visible_cols())) == nullptr) continue;
        for (int col = 0; col < visible_cols(); ++col)
            if (now[col].attr.fg == KEEP) return true;
    }
    return false;
}

// The model scrolled (a line written below its last row, as the DOS console does): the terminal
// gets the shorter of its rows scrolled the same way and the frame drawn after, or the frame drawn
// over what it shows, which never sends a scroll the program's frames do not show. The way not
// taken is undone whole: the renderer put back as it was before it.
void ScreenRenderer::draw_scrolled(const Screen& screen, std::string& text) {
    if (clear_all_ || redraw_all_ || shows_shell_output()) return draw_frame(screen, text, true);
    ScreenRenderer unscrolled = *this;
    std::string over;
    unscrolled.draw_frame(screen, over, false);
    const std::size_t start = text.size();
    draw_frame(screen, text, true);
    if (over.size() >= text.size() - start) return;
    *this = std::move(unscrolled);
    text.resize(start);
    text += over;
}

void ScreenRenderer::render(const Screen& frame, std::string& text) {
    const Screen& screen = without_colours(frame);
    const std::size_t start = text.size();
    text.reserve(start + 4096);
    state_.runs = 0;
    state_.in_run = false;
    cursor_row_ = std::clamp(screen.cursor_row, 0, SCREEN_ROWS - 1);
    const auto bells = static_cast<std::size_t>(std::max(screen.pending_bells, 0));
    if (too_small()) {
        ByteSink bytes(text);
        auto out = writer(state_, bytes);
        render_notice(out);
        bytes.append(bells, '\a');
        return;
    }
    // The program cleared its screen: on a larger terminal, what the shell left beside and below
    // the model goes too.
    if (screen.cleared && foreign_outside_ && (cols_ > SCREEN_COLS || rows_ > SCREEN_ROWS)) clear_all_ = true;
    if (screen.scrolled > 0)
        draw_scrolled(screen, text);
    else
        draw_frame(screen, text, false);
    ByteSink bytes(text);
    auto out = writer(state_, bytes);
    // A frame goes out in one write. Up to what a pseudo-terminal passes in one piece, the emulator
    // (or the SSH server relaying it) takes it in one read and shows it whole, so the cursor's trip
    // between the places written is never on screen. A larger frame that writes at several places
    // arrives in pieces, each shown as it comes: the cursor is hidden meanwhile.
    if (state_.runs > 1 && bytes.size() - start > ONE_READ && state_.cursor_visible != 0 && traits_.cursor_visibility) {
        bytes.text().insert(start, HIDE_CURSOR);
        state_.cursor_visible = 0;
    }
    bytes.append(bells, '\a');
    place_cursor(screen, out);
    rendered_ = true;
    redraw_all_ = false;
    // The terminal now shows the frame's visible rows, each as it should look.
    std::copy_n(&screen.at(0, top_), visible_rows() * SCREEN_COLS, drawn_.begin());
    drawn_kept_ = true;
}

bool ScreenRenderer::shown_row_blank(int row) const {
    for (int col = 0; col < visible_cols(); ++col) {
        const Cell& cell = state_.at(col, row);
        if (cell.ch != ' ' || cell.attr.bg != Attr::DEFAULT) return false;
    }
    return true;
}

void ScreenRenderer::append_restore(std::string& out) const {
    append_terminal_reset(out, traits_, state_.autowrap_off);
    if (notice_shown_) {
        out.append("\r\n");
        return;
    }
    if (!rendered_) return;
    int row = cursor_row_ - top_;
    if (!shown_row_blank(row)) ++row;
    if (row < rows_) return append_cup(out, 0, row);
    append_cup(out, 0, rows_ - 1);
    out.append("\r\n");
}

}  // namespace platform
