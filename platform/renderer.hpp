#pragma once
// Screen output: the bytes (ANSI sequences and UTF-8) that bring a terminal from what it shows to a
// new frame of the screen model, sending only the cells that changed.
#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.hpp"

namespace platform {

// A model cell the program has never written: it shows as a blank, and over a terminal cell that
// still shows what was there before the program started it leaves that content alone, as a DOS
// program leaves the screen it started on.
inline constexpr Cell UNTOUCHED_CELL{0, Attr{}};

// What the terminal shows, and the bytes that make it show a new frame of the model. Pure: the
// device writes the bytes. The model sits at the top left of a larger terminal; a terminal with
// fewer than 25 rows shows the rows around the model's cursor.
class ScreenRenderer {
public:
    explicit ScreenRenderer(bool truecolor = false) : truecolor_(truecolor) {
        forget(KEEP);
    }

    // A new terminal size: whatever it shows now is drawn anew at the next frame.
    void resize(int cols, int rows);
    // The terminal's content is no longer known (continued after a stop): redraw it all.
    void invalidate() { forget(REDRAW); }
    // At start: the terminal's cells from its cursor on are taken to be blank.
    void assume_blank_from(int col, int row);
    // Appends the bytes that bring the terminal from what it shows to `screen`.
    void render(const Screen& screen, std::string& out);
    // Appends the bytes that give the terminal back to the shell: colours reset, autowrap on, the
    // cursor visible in its default shape and placed so that the prompt comes below the program's
    // last output. Nothing is cleared.
    void append_restore(std::string& out) const;

    int top() const { return top_; }  // the model row on the terminal's first row

    // The SGR parameters of an attribute's colours as this renderer sends them ("31;44").
    std::string colour_params(Attr attr) const;

private:
    // A terminal cell whose content we do not know: KEEP stays while the model cell is untouched
    // (the shell's output from before the program), REDRAW is drawn whatever the model holds.
    static constexpr std::uint8_t KEEP = 0xFE;
    static constexpr std::uint8_t REDRAW = 0xFD;
    static constexpr std::uint8_t UNKNOWN_COLOUR = 0xFC;

    int visible_rows() const { return rows_ < SCREEN_ROWS ? rows_ : SCREEN_ROWS; }
    int visible_cols() const { return cols_ < SCREEN_COLS ? cols_ : SCREEN_COLS; }
    void forget(std::uint8_t how);
    void follow_cursor(int cursor_row, std::string& out);
    void scroll_view(int delta, std::string& out);
    void move_to(int col, int row, std::string& out);
    void set_colours(Attr attr, std::string& out);
    void put_cell(int col, int row, const Cell& model, std::string& out);
    void place_cursor(const Screen& screen, bool drew, std::string& out);
    Cell& shown(int col, int row) { return shown_[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }
    const Cell& shown(int col, int row) const { return shown_[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }
    bool shown_row_blank(int row) const;

    bool truecolor_;
    int cols_ = SCREEN_COLS;
    int rows_ = SCREEN_ROWS;
    int top_ = 0;                        // the model row shown on the terminal's first row
    std::array<Cell, SCREEN_COLS * SCREEN_ROWS> shown_{};  // by terminal row, visible part only
    int term_col_ = -1;                  // the terminal's cursor, -1 when not known
    int term_row_ = -1;
    Attr term_attr_{UNKNOWN_COLOUR, UNKNOWN_COLOUR};
    int shape_ = -1;                     // the cursor shape sent, -1 none yet
    int cursor_row_ = 0;                 // the model's cursor row at the last frame
    bool rendered_ = false;              // a frame has been drawn
    bool redraw_all_ = false;            // nothing is known: the next frame draws every cell
};

}  // namespace platform
