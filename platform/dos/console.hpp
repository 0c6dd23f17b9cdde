#pragma once
// The DOS text console on the screen model, and the only writer of it: output at the cursor,
// colours, line deletion, cursor shape, the window kit's placed text, colour rectangles and screen
// restore, keys, line and number input, pauses. Every output and key read first looks for a pending
// Ctrl-Break; key reads, line reads and pauses are sync points at which the device shows the model.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/device.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/screen.hpp"

namespace platform {

inline constexpr std::size_t LINE_INPUT_MAX = 126;

class Console {
public:
    explicit Console(Device& device);

    // What the model holds now; every change to it goes through the operations below.
    const Screen& screen() const { return screen_; }

    // Output (each looks for Ctrl-Break first).
    void clear();                       // the text window in the current attribute; cursor to its top left
    void write(std::string_view text);  // at the cursor; CR, LF, BS and BEL are controls
    void write_line(std::string_view text = {});
    void delete_line();  // the cursor's row inside the window
    void set_fg(Colour colour);
    void set_bg(Colour colour);  // 8 to 15 show as that colour minus 8
    void set_attr(Attr attr);
    void restore_startup_attr();
    void set_cursor_shape(int shape);
    void set_window(Rect window);    // absolute, 0-based; the cursor goes to its top left
    void goto_xy(int col, int row);  // absolute, 0-based

    // For the window kit: absolute, 0-based, clipped to the screen; the cursor, the text window and
    // the current attribute stay as they are.
    void place_text(int col, int row, std::string_view cp437, Attr attr);  // output: every byte as its glyph
    void paint(Rect rect, Attr attr);  // the cells' colours; a screen operation like clear()
    // Back to a screen saved as screen() showed it: cells, colours, text window, cursor and its
    // shape. Bells and scrolls not yet presented stay due.
    void restore_screen(const Screen& saved);

    // Input and time (sync points).
    Key read_key();
    // Non-blocking: takes `key` out of the keys typed ahead, if there (Device::take_key).
    bool take_key(Key key) { return device_.take_key(key); }
    // A line with echo and editing, at most LINE_INPUT_MAX characters; Enter moves to the next row.
    std::string read_line();
    // Number entry: skips blanks and empty lines, then an optional sign and decimal digits or "$" and
    // hex digits up to the next blank or the line end; the rest of the line is discarded. An answer
    // that is not such a number (or does not fit 32 bits) gives nullopt.
    std::optional<std::int32_t> read_number();
    void delay(unsigned ms);
    // A pause that gives the screen time to be read: presented, then waited out only where
    // someone sees it (Device::screen_seen). Where no one does it ends at once, and reads no key.
    void pace(unsigned ms);
    // The end of the program: present the model.
    void sync();

    // Ctrl-Break: if one is pending, empty the input, write "^C" and a line end, end with 255.
    // Every break the device reports is taken here (on the terminal, the way of a Ctrl-C from the
    // key to the exit code is written in platform/terminal/ending_signals.hpp).
    void check_break();
    // A failure reported only at the next console output (a failed open shown by the next line).
    void defer_error(int code, platform::CallSite loc = {});
    // The same with a line for the user before the error line (RuntimeError::detail).
    void defer_error(int code, std::string detail, platform::CallSite loc = {});
    // For output that bypasses write(): Ctrl-Break and any deferred error.
    void before_output();

private:
    void put_glyph(std::uint8_t ch);
    void line_feed();
    void scroll_window_up();
    void present();
    void wait(unsigned ms, bool only_while_seen);
    [[noreturn]] void do_break();

    Device& device_;
    Screen screen_;
    std::optional<RuntimeError> deferred_;
    bool breaking_ = false;
};

// Parses a number answer as number entry does, from a line already read.
struct NumberParse {
    bool blank = true;       // the line holds nothing but blanks
    bool valid = false;      // the first word is a number that fits 32 bits
    std::int32_t value = 0;  // that number, when valid
};
NumberParse parse_number(std::string_view line);

}  // namespace platform
