#pragma once
// Screen output: the bytes that bring a terminal from what it shows to a new frame of the screen
// model, as few as the terminal's common sequences allow: only the cells that look different, runs
// of blanks erased, the shortest cursor move, colours and modes sent only when they change.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/terminal/charset.hpp"
#include "platform/dos/screen.hpp"

namespace platform {

// A model cell the program has never written: it shows as a blank, and over a terminal cell that
// still shows what was there before the program started it leaves that content alone, as a DOS
// program leaves the screen it started on.
inline constexpr Cell UNTOUCHED_CELL{0, Attr{}};

// What the renderer may assume of the terminal.
struct TerminalTraits {
    bool truecolor = false;       // 24-bit colour: the exact VGA palette
    bool erase_in_colour = true;  // erased cells take the current colours (xterm's bce)
    Charset charset{};
};

// What the terminal shows, and the bytes that make it show a new frame of the model. Pure: the
// device writes the bytes. The model sits at the top left of a larger terminal; a terminal with
// fewer than 25 rows shows the rows around the model's cursor. Between frames the terminal keeps
// the colours, autowrap and character set the last frame left; the restore sequence resets them.
class ScreenRenderer {
public:
    explicit ScreenRenderer(TerminalTraits traits = {}) : traits_(std::move(traits)) { forget(KEEP); }

    // A new terminal size: the next frame clears the whole terminal and draws the model anew.
    void resize(int cols, int rows);
    // The terminal's content is no longer known (continued after a stop): clear it and redraw.
    void invalidate();
    // Smaller than 80x24 the page cannot be shown: a one-line notice stands in its place, and the
    // page comes back when the terminal is big enough.
    bool too_small() const { return cols_ < SCREEN_COLS || rows_ < MIN_ROWS; }
    // At start: the terminal's cells from its cursor on are taken to be blank.
    void assume_blank_from(int col, int row);
    // Appends the bytes that bring the terminal from what it shows to `screen`.
    void render(const Screen& screen, std::string& out);
    // Appends the bytes that give the terminal back to the shell: colours reset, autowrap on, the
    // cursor visible in its default shape and placed so that the prompt comes below the program's
    // last output. Nothing is cleared.
    void append_restore(std::string& out) const;

    int top() const { return top_; }  // the model row on the terminal's first row
    int visible_rows() const { return rows_ < SCREEN_ROWS ? rows_ : SCREEN_ROWS; }
    int visible_cols() const { return cols_ < SCREEN_COLS ? cols_ : SCREEN_COLS; }

    // The SGR parameters of an attribute's colours as this renderer sends them ("31;44").
    std::string colour_params(Attr attr) const;

private:
    class Out;  // the bytes of a frame, as they are gathered
    // A terminal cell whose content we do not know: KEEP stays while the model cell is untouched
    // (the shell's output from before the program), REDRAW is drawn whatever the model holds.
    static constexpr std::uint8_t KEEP = 0xFE;
    static constexpr std::uint8_t REDRAW = 0xFD;
    static constexpr std::uint8_t UNKNOWN_COLOUR = 0xFC;

    // The terminal as far as we know it: its cells (by terminal row, visible part only), cursor,
    // pen and modes.
    struct Shown {
        std::array<Cell, SCREEN_COLS * SCREEN_ROWS> cells{};
        int col = -1;  // the cursor, -1 when not known
        int row = -1;
        Attr pen{UNKNOWN_COLOUR, UNKNOWN_COLOUR};
        bool autowrap_off = false;  // we turned autowrap off
        bool shifted_out = false;   // SO: the line drawing set is in use
        bool line_drawing_set = false;  // G1 holds the DEC line drawing set
        int cursor_visible = -1;    // 0 hidden, 1 shown, -1 not known
        int cursor_style = -1;      // the DECSCUSR style sent, -1 none yet
    };

    static constexpr int MIN_ROWS = SCREEN_ROWS - 1;

    void forget(std::uint8_t how);
    int view_top(int cursor_row) const;
    void follow_cursor(int cursor_row, Out& out);
    void clear_terminal(Out& out);
    void render_notice(Out& out);
    void scroll_view(int delta, Out& out);
    void draw_changes(const Screen& screen, Out& out);
    struct Survey;
    Survey survey_changes(const Screen& screen) const;
    bool holds_kept(const Cell* model, const Cell* now) const;
    void draw_cells(const Screen& screen, Out& out);
    void erase_below(int row, Attr attr, Out& out);
    struct Blanks;
    void draw_row(const Screen& screen, int row, Out& out);
    template <typename OnBlanks, typename OnText>
    void each_change(const Cell* model, const Cell* now, OnBlanks on_blanks, OnText on_text) const;
    Blanks plan_blanks(const Cell* model, const Cell* now, int col) const;
    int text_end(const Cell* model, const Cell* now, int col) const;
    void draw_blanks(const Cell* model, const Blanks& blanks, int row, Out& out);
    void write_cells(const Cell* model, int col, int end, int row, Out& out);
    void put_cell(int col, int row, const Cell& model, Out& out);
    void shift_to(const Glyph& glyph, Out& out);
    void start_run(int col, int row, Out& out);
    void move_to(int col, int row, Out& out);
    bool rewrite_fits(int col, int row, std::size_t bytes, std::size_t budget) const;
    void set_colours(Attr attr, Out& out);
    void erase(int col, int end, int row);
    void place_cursor(const Screen& screen, Out& out);
    static bool shows(const Cell& now, const Cell& model);
    static bool known(Attr pen) { return pen.fg != UNKNOWN_COLOUR && pen.bg != UNKNOWN_COLOUR; }
    // Erased cells take the pen's colours only on a terminal that erases in colour; on others, the
    // default colours.
    bool can_erase(Attr attr) const { return traits_.erase_in_colour || attr == Attr{}; }
    Cell& shown(int col, int row) { return shown_.cells[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }
    const Cell& shown(int col, int row) const { return shown_.cells[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }
    bool shown_row_blank(int row) const;

    TerminalTraits traits_;
    int cols_ = SCREEN_COLS;
    int rows_ = SCREEN_ROWS;
    int top_ = 0;             // the model row shown on the terminal's first row
    Shown shown_;
    int runs_ = 0;            // places the frame being drawn writes at
    bool in_run_ = false;     // the cursor stands right after what the frame wrote last
    int cursor_row_ = 0;      // the model's cursor row at the last frame
    bool rendered_ = false;   // a frame has been drawn
    bool redraw_all_ = false; // nothing is known: the next frame draws every cell
    bool clear_all_ = false;  // the next frame clears the whole terminal first
    bool foreign_outside_ = true;  // beyond the model the terminal may show the shell's text
    bool notice_shown_ = false;    // the too-small notice stands for this size
};

}  // namespace platform
