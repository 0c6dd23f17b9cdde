#pragma once
// The sequence writer: the bytes of each thing a frame does on the terminal (a cursor move, a colour
// change, a run of glyphs, an erase, a scroll), and what the terminal shows after it. It owns the
// terminal's state as far as we know it (cells, cursor, pen, character set, autowrap, cursor shape)
// and sends into a sink: the frame's bytes, or a count of them, so that the size of a way of
// drawing is known exactly before it is sent.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/terminal/charset.hpp"
#include "platform/terminal/renderer_diff.hpp"

namespace platform {

// How many colours the terminal shows: none, the eight ANSI colours (bright foregrounds shown in
// their dark form), eight whose bold foregrounds show bright (the Linux console: the bright ones
// drawn bold), sixteen, or any (the exact VGA palette by 24-bit colour).
enum class Colours { None, Eight, EightAndBold, Sixteen, Palette };

// What the renderer may assume of the terminal: the sequences its terminfo entry has. The
// defaults are those of the emulators in use (xterm's); a terminal without relative moves, CR or
// erase to the line's end is not provided for.
struct TerminalTraits {
    bool addresses_cursor = true;  // cup: the program can draw on it at all
    Colours colours = Colours::Sixteen;
    bool erase_in_colour = true;            // bce: erased cells take the current colours
    bool cursor_style = true;               // Ss: DECSCUSR
    std::string cursor_reset = "\x1b[2 q";  // Se: the cursor back in the terminal's shape
    bool cursor_visibility = true;          // civis and cnorm
    bool moves_to_column = true;            // hpa: CHA
    bool moves_to_row = true;               // vpa: VPA
    bool backspace = true;                  // cub1 is BS
    bool erases_chars = true;               // ech: ECH
    bool inserts_chars = true;              // ich: ICH
    bool inserts_lines = true;              // il and dl: IL and DL
    bool autowrap_switch = true;            // rmam and smam: DECAWM
    bool wrap_pending = true;               // xenl: the last column written, the cursor waits there
    bool scroll_region = true;              // csr: DECSTBM
    bool reverse_index = true;              // ri: RI
    Charset charset{};
};

// The frame's bytes, gathered in a buffer of their own before they go to the caller's string:
// most cells add one to four bytes, too few for the string's own append each time.
class ByteSink {
public:
    explicit ByteSink(std::string& text) : text_(text) {}
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;
    ~ByteSink() { flush(); }

    void push_back(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void append(std::string_view bytes) {
        if (sizeof buffer_ - used_ < bytes.size()) flush();
        if (bytes.size() > sizeof buffer_) {
            text_.append(bytes);
            return;
        }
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

// The size of what would be sent, and nothing sent.
class CountingSink {
public:
    void push_back(char) { ++size_; }
    void append(std::string_view bytes) { size_ += bytes.size(); }
    void append(std::size_t n, char) { size_ += n; }
    void glyph(const Glyph& glyph) { size_ += glyph.size; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";

// The sizes of single sequences as the writer sends them (CSI, parameters that are 1 left out).
namespace sequence_size {
std::size_t cup(int col, int row);  // CUP to a 0-based place
// CR, backspaces, CUF, CUB or CHA; CUU, CUD or VPA: those the terminal has.
std::size_t along_row(int from_col, int to_col, const TerminalTraits& traits);
std::size_t along_column(int from_row, int to_row, const TerminalTraits& traits);
std::size_t erase_chars(int n);               // ECH
inline constexpr std::size_t ERASE_LINE = 3;  // EL
}  // namespace sequence_size

// The terminal as far as we know it: its cells, cursor, pen and modes, and how many places the
// frame being drawn writes at. A plain value: a way of drawing is tried on a copy.
struct TerminalState {
    ShownCells cells{};
    int col = -1;  // the cursor, -1 when not known
    int row = -1;
    Attr pen{UNKNOWN_COLOUR, UNKNOWN_COLOUR};
    bool autowrap_off = false;      // we turned autowrap off
    bool shifted_out = false;       // SO: the line drawing set is in use
    bool line_drawing_set = false;  // G1 holds the DEC line drawing set
    int cursor_visible = -1;        // 0 hidden, 1 shown, -1 not known
    int cursor_style = -1;          // the DECSCUSR style sent, -1 none yet
    int runs = 0;                   // places the frame being drawn writes at
    bool in_run = false;            // the cursor stands right after what the frame wrote last

    Cell& at(int c, int r) { return cells[static_cast<std::size_t>(r * SCREEN_COLS + c)]; }
    const Cell& at(int c, int r) const { return cells[static_cast<std::size_t>(r * SCREEN_COLS + c)]; }
};

// Writes on a terminal of `cols` by `rows` whose top left shows the model (as much of it as fits); every call appends its bytes to the sink and brings the state up to date.
template <typename Sink>
class SequenceWriter {
public:
    SequenceWriter(TerminalState& state, Sink& out, const TerminalTraits& traits, int cols, int rows)
        : state_(state),
          out_(out),
          traits_(traits),
          cols_(cols),
          rows_(rows),
          visible_cols_(cols < SCREEN_COLS ? cols : SCREEN_COLS),
          visible_rows_(rows < SCREEN_ROWS ? rows : SCREEN_ROWS) {}

    const TerminalState& state() const { return state_; }

    // The shortest way there: a relative move, CUP, or writing the cells in between again.
    void move_to(int col, int row);
    // The cursor at a place to write at; a place not right after the last write starts a new run.
    void start_run(int col, int row);
    void set_colours(Attr attr);
    // The model's cells from `col` up to `end` of a terminal row.
    void write_cells(const Cell* model, int col, int end, int row);
    // Blanks on `attr`'s background from `col` up to `end` by ECH, or to the end of the row by EL.
    void erase_chars(int col, int end, int row, Attr attr);
    void erase_line(int col, int row, Attr attr);
    // From the start of `row` down by ED.
    void erase_below(int row, Attr attr);
    // The whole terminal erased in the default colours, back in the first character set.
    void clear();
    // The terminal's content moved up (delta > 0) or down by fewer rows than it shows; with
    // `region` only the model's rows move.
    void scroll(int delta, bool region);
    // The rows from `top` to `bottom` moved up (by > 0) or down by `by` rows, blank rows in the
    // default colours coming in: DL or IL, within a scroll region unless `bottom` is the terminal's
    // last row; without them, LF or RI within a scroll region.
    void move_rows(int top, int bottom, int by);
    void hide_cursor();
    void show_cursor();
    void cursor_style(int decscusr_style);
    // Text from the top left corner with autowrap on, the cursor then unknown.
    void text_from_home(std::string_view text);

private:
    bool rewrite_fits(int col, int row, std::size_t bytes, std::size_t budget) const;
    Attr pen_for_blanks(Attr attr);
    void put_glyph(int col, int row, const Cell& model);
    void put_cell(const Cell* model, int col, int row);
    void put_corner(const Cell* model, int col, int row);
    void shift_to(const Glyph& glyph);

    TerminalState& state_;
    Sink& out_;
    const TerminalTraits& traits_;
    int cols_;
    int rows_;
    int visible_cols_;
    int visible_rows_;
};

extern template class SequenceWriter<ByteSink>;
extern template class SequenceWriter<CountingSink>;

// The colours a terminal of `colours` shows for an attribute: none without colours, and on eight
// colours a bright foreground in its dark form.
inline Attr shown_colours(Attr attr, Colours colours) {
    if (colours == Colours::None) return Attr{};
    if (colours == Colours::Eight && attr.fg != Attr::DEFAULT && attr.fg != UNKNOWN_COLOUR) attr.fg &= 7;
    return attr;
}

// What a terminal is given back at the end: colours reset, autowrap on where it was turned off
// (`autowrap_off`), the cursor visible in its default shape (as far as the terminal has the
// sequences).
void append_terminal_reset(std::string& out, const TerminalTraits& traits, bool autowrap_off);
// CUP to a 0-based place.
void append_cup(std::string& out, int col, int row);

}  // namespace platform
