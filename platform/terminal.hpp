#pragma once
// The real device: the controlling terminal in raw mode. The screen model is rendered as ANSI
// sequences and UTF-8, keys are decoded from the terminal's byte sequences into DOS key codes, and
// the terminal is handed back as it was on every way out of the program.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device.hpp"
#include "platform/screen.hpp"

namespace platform {

// A model cell the program has never written: it shows as a blank, and over a terminal cell that
// still shows what was there before the program started it leaves that content alone, as a DOS
// program leaves the screen it started on.
inline constexpr Cell UNTOUCHED_CELL{0, Attr{}};

// Turns the terminal's input bytes into DOS keys. Pure: bytes in, keys out; the caller owns time
// and says when the short wait for the rest of an escape sequence has elapsed.
class KeyDecoder {
public:
    void feed(std::string_view bytes);
    // No more bytes came in time: a waiting Esc is a lone Esc, an unfinished character is dropped.
    void timeout_elapsed();
    // The bytes so far end in an unfinished sequence: wait a little, then call timeout_elapsed().
    bool waiting() const { return !pending_.empty(); }
    std::optional<Key> next();
    // A Ctrl-C among the decoded keys, which stay queued.
    bool break_queued() const;
    void clear();

    // The next cursor position report (CSI row;col R) is taken as the answer to our query rather
    // than as a key; it arrives as 0-based column and row.
    void expect_cursor_report(bool expect) { expect_report_ = expect; }
    std::optional<std::pair<int, int>> cursor_report() const { return report_; }

private:
    void decode(bool flush);
    // Bytes used by the key at the start of `bytes`; 0 when it is not complete yet.
    std::size_t decode_one(std::string_view bytes, bool flush);
    std::size_t decode_escape(std::string_view bytes, bool flush);
    std::size_t decode_utf8(std::string_view bytes, bool flush);
    void emit(Key key) { keys_.push_back(key); }

    std::string pending_;
    std::deque<Key> keys_;
    bool after_cr_ = false;
    bool expect_report_ = false;
    std::optional<std::pair<int, int>> report_;
};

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

    int top() const { return top_; }
    int visible_rows() const { return rows_ < SCREEN_ROWS ? rows_ : SCREEN_ROWS; }
    int visible_cols() const { return cols_ < SCREEN_COLS ? cols_ : SCREEN_COLS; }

    // The SGR parameters of an attribute's colours as this renderer sends them ("31;44").
    std::string colour_params(Attr attr) const;

private:
    // A terminal cell whose content we do not know: KEEP stays while the model cell is untouched
    // (the shell's output from before the program), REDRAW is drawn whatever the model holds.
    static constexpr std::uint8_t KEEP = 0xFE;
    static constexpr std::uint8_t REDRAW = 0xFD;
    static constexpr std::uint8_t UNKNOWN_COLOUR = 0xFC;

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

// The controlling terminal as a Device. Without a terminal (a cron job, a pipe) screen output is
// dropped and keys come from standard input. One instance at a time: it owns the signal handlers.
class TerminalDevice final : public Device {
public:
    TerminalDevice();
    ~TerminalDevice() override;
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;

    bool has_terminal() const { return tty_ >= 0; }
    // Marks every cell of a fresh model as untouched, so the first frames keep what the terminal
    // showed before the program until the program writes there.
    static void mark_untouched(Screen& screen);
    // Hands the terminal back (also done by the destructor and by the fatal signal handlers).
    void restore();

    void initial_cursor(int& col, int& row) override;
    void present(const Screen& screen) override;
    Input read_key() override;
    bool break_pending() override;
    void flush_input() override;
    void sleep_ms(unsigned ms) override;

private:
    void enter_raw_mode();
    void query_size();
    void query_cursor();
    void move_start_into_model();
    // Waits up to `timeout` (negative: no limit) for input, a signal or a decoder timeout, and
    // decodes what came. Returns false when the time ran out with nothing new.
    bool pump_input(std::chrono::microseconds timeout);
    void read_available();
    void handle_signals();
    void draw(const Screen& screen);
    void write_out(const std::string& bytes);
    void publish_restore();

    int tty_ = -1;     // the terminal for keys and screen, -1 without one
    int in_fd_ = 0;    // where keys come from
    bool input_ended_ = false;
    std::chrono::steady_clock::time_point last_input_{};
    KeyDecoder decoder_;
    ScreenRenderer renderer_;
    Screen last_{};
    bool presented_ = false;
    int start_col_ = 0;
    int start_row_ = 0;
    bool cursor_reported_ = false;
    std::string frame_;
};

}  // namespace platform
