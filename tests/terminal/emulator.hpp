#pragma once
// A real terminal emulator (libvterm) fed with bytes, read back as cells with their characters and
// DOS colours, the cursor, bells and the rows scrolled off the top.
#include <ostream>
#include <string>
#include <string_view>

#include "platform/dos/screen.hpp"

struct VTerm;
struct VTermScreen;

namespace pty_test {

inline constexpr int DEFAULT_COLOUR = -1;  // the terminal's own default colour
inline constexpr int OTHER_COLOUR = -2;    // a colour outside the 16 DOS colours

// A colour the terminal shows by its DOS name: "light grey", "default", "other".
inline std::string shown_colour(int colour) {
    if (colour == DEFAULT_COLOUR) return "default";
    if (colour == OTHER_COLOUR) return "other";
    return platform::colour_name(static_cast<std::uint8_t>(colour));
}

struct TermCell {
    std::string text = " ";   // the character as UTF-8
    int fg = DEFAULT_COLOUR;  // DOS colour 0-15, DEFAULT_COLOUR or OTHER_COLOUR
    int bg = DEFAULT_COLOUR;
    friend bool operator==(const TermCell&, const TermCell&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TermCell& cell) {
        return out << "'" << cell.text << "' " << shown_colour(cell.fg) << " on " << shown_colour(cell.bg);
    }
};

// The cell a terminal shows for `text` in the model's colours `colours`.
inline TermCell cell_in(std::string text, platform::Attr colours) {
    auto colour = [](std::uint8_t c) { return c == platform::Attr::DEFAULT ? DEFAULT_COLOUR : int{c}; };
    return TermCell{std::move(text), colour(colours.fg), colour(colours.bg)};
}

// Two cells look the same: a blank's foreground is not seen (but for the cursor's colour).
inline bool looks_alike(const TermCell& a, const TermCell& b) {
    return a.text == b.text && a.bg == b.bg && (a.fg == b.fg || a.text == " ");
}

class Emulator {
public:
    // `utf8` false: an 8-bit terminal, which takes bytes 0x80-0x9F for control codes.
    Emulator(int cols, int rows, bool utf8 = true);
    virtual ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Bytes the program wrote, shown as the terminal shows them.
    void show(std::string_view bytes);
    // From now on erased and scrolled-in cells take the default background, whatever the pen's, as
    // on a terminal without bce (GNU screen); libvterm by itself erases in the pen's.
    void erase_in_default_background() { erases_in_pen_ = false; }
    // From now on a bold foreground of the eight colours shows bright, as on the Linux console.
    void show_bold_bright();
    void resize(int cols, int rows);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    std::string row_text(int row) const;  // UTF-8, trailing blanks kept
    std::string screen_text() const;      // every row, each ended by '\n'
    TermCell cell(int col, int row) const;
    int cursor_col() const;
    int cursor_row() const;
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }  // libvterm's VTERM_PROP_CURSORSHAPE_*
    bool cursor_blinking() const { return cursor_blink_; }
    int lines_scrolled_off() const { return scrolled_off_; }  // rows pushed into the scrollback
    int bells() const { return bells_; }

protected:
    // The terminal's answer to a query (the cursor position report), as xterm gives it.
    virtual void answer(std::string_view) {}

private:
    friend struct EmulatorCallbacks;
    void feed(std::string_view bytes);
    void feed_erasing_in_default(std::string_view sequence);

    int cols_;
    int rows_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
    int cursor_shape_ = 1;
    bool cursor_blink_ = true;
    int scrolled_off_ = 0;
    int bells_ = 0;
    bool erases_in_pen_ = true;
    std::string pending_;  // an escape sequence not yet whole, where erases are told apart
};

}  // namespace pty_test
