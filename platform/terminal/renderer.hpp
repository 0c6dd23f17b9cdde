#pragma once
// Screen output: the bytes that bring a terminal from what it shows to a new frame of the screen
// model, as few as the terminal's common sequences allow: only the cells that look different, runs
// of blanks erased, the shortest cursor move, colours and modes sent only when they change.
// Three parts: the differ (renderer_diff) finds the cells the terminal does not show yet, the
// sequence writer (sequence_writer) sends them and knows what each sequence costs, and this
// planner chooses among ways of drawing by running the writer into a counting sink.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "platform/dos/screen.hpp"
#include "platform/terminal/sequence_writer.hpp"

namespace platform {

// What the terminal shows, and the bytes that make it show a new frame of the model. Pure: the
// device writes the bytes. The model sits at the top left of a larger terminal; a terminal with
// fewer than 25 rows shows the rows around the model's cursor. Between frames the terminal keeps
// the colours, autowrap and character set the last frame left; the restore sequence resets them.
class ScreenRenderer {
public:
    explicit ScreenRenderer(TerminalTraits traits = {}) : traits_(std::move(traits)) {
        forget(KEEP);
        formed_from_.fill(Cell{0, Attr{KEEP, KEEP}});  // no frame's row: all are formed at first
    }

    // A new terminal size: the next frame clears the whole terminal and draws the model anew.
    void resize(int cols, int rows);
    // The terminal's content is no longer known (continued after a stop): clear it and redraw.
    void invalidate();
    // Smaller than 80x24 the page cannot be shown: a one-line notice stands in its place, and the
    // page comes back when the terminal is big enough.
    bool too_small() const { return cols_ < SCREEN_COLS || rows_ < MIN_ROWS; }
    // At start: the terminal's cells from its cursor on are the shell's to come, their content not
    // known (blank as a rule, but old text where the cursor was moved up over it): the first frame
    // erases there whatever it does not paint, so that it shows the model whatever was there.
    void unknown_from(int col, int row);
    // Appends the bytes that bring the terminal from what it shows to `screen`.
    void render(const Screen& screen, std::string& out);
    // Appends the bytes that give the terminal back to the shell: colours reset, autowrap on where
    // a frame turned it off, the cursor visible in the shape the entry's Se gives and placed so that
    // the prompt comes below the program's last output. Nothing is cleared.
    void append_restore(std::string& out) const;

    const TerminalTraits& traits() const { return traits_; }
    int top() const { return top_; }  // the model row on the terminal's first row
    int visible_rows() const { return rows_ < SCREEN_ROWS ? rows_ : SCREEN_ROWS; }
    int visible_cols() const { return cols_ < SCREEN_COLS ? cols_ : SCREEN_COLS; }

private:
    static constexpr int MIN_ROWS = SCREEN_ROWS - 1;

    template <typename Sink>
    SequenceWriter<Sink> writer(TerminalState& state, Sink& out) const {
        return SequenceWriter<Sink>(state, out, traits_, cols_, rows_);
    }
    // Erased cells show as the model's: where the terminal erases in colour, or shows none.
    bool erases_in_colour() const { return traits_.erase_in_colour || traits_.colours == Colours::None; }
    void forget(std::uint8_t how);
    int view_top(int cursor_row) const;
    void follow_cursor(int cursor_row, SequenceWriter<ByteSink>& out);
    void clear_terminal(SequenceWriter<ByteSink>& out);
    void render_notice(SequenceWriter<ByteSink>& out);
    void scroll_view(int delta, SequenceWriter<ByteSink>& out);
    void draw_frame(const Screen& screen, std::string& text, bool follow_scroll);
    bool shows_shell_output() const;
    void draw_scrolled(const Screen& screen, std::string& text);
    struct EraseBelow;
    using RowsShown = std::array<bool, SCREEN_ROWS>;
    RowsShown rows_shown(const Screen& screen, const TerminalState& state) const;
    bool row_as_shown(const Screen& screen, const TerminalState& state, int row, const RowsShown* shown) const;
    std::optional<EraseBelow> erase_below_pays(const Screen& screen, const TerminalState& state,
                                               const RowsShown* shown) const;
    struct MovedRows;
    std::optional<MovedRows> find_moved_rows(const Screen& screen, const RowsShown& shown) const;
    std::size_t count_frame(const Screen& screen, TerminalState state, const std::optional<MovedRows>& move,
                            const RowsShown& as_found) const;
    void draw_changes(const Screen& screen, ByteSink& bytes, SequenceWriter<ByteSink>& out);
    template <typename Sink>
    void draw_cells(const Screen& screen, SequenceWriter<Sink>& out, const RowsShown* shown) const;
    std::size_t count_drawing(const Screen& screen, TerminalState state, std::size_t budget,
                              const RowsShown* shown) const;
    template <typename Sink>
    void draw_row(const Screen& screen, int row, SequenceWriter<Sink>& out, const Cell* drawn) const;
    const Cell* drawn_row(int row, const RowsShown* shown) const;
    struct Blanks;
    Blanks plan_blanks(const Cell* model, const Cell* now, int col, bool fg_seen) const;
    const Screen& without_colours(const Screen& frame);
    void colour_cursor_cell(const Screen& screen, int col, int row, SequenceWriter<ByteSink>& out);
    void place_cursor(const Screen& screen, SequenceWriter<ByteSink>& out);
    bool shown_row_blank(int row) const;

    TerminalTraits traits_;
    int cols_ = SCREEN_COLS;
    int rows_ = SCREEN_ROWS;
    int top_ = 0;  // the model row shown on the terminal's first row
    TerminalState state_;
    int cursor_row_ = 0;           // the model's cursor row at the last frame
    bool rendered_ = false;        // a frame has been drawn
    bool redraw_all_ = false;      // nothing is known: the next frame draws every cell
    bool clear_all_ = false;       // the next frame clears the whole terminal first
    bool foreign_outside_ = true;  // beyond the model the terminal may show the shell's text
    bool notice_shown_ = false;    // the too-small notice stands for this size
    Screen without_colours_;       // the frame without colours, for a terminal that has none
    ShownCells formed_from_{};     // the frame's cells last put in it, as the program drew them
    ShownCells drawn_{};           // the visible rows of the last frame drawn, by terminal row
    bool drawn_kept_ = false;      // the terminal still shows them (nothing scrolled, cleared or lost since)
};

}  // namespace platform
