#include "platform/dos/console.hpp"

#include "platform/dos/ascii.hpp"

#include <limits>

namespace platform {

Console::Console(Device& device) : device_(device) {
    screen_.cells.fill(device_.initial_cell());
    device_.initial_cursor(screen_.cursor_col, screen_.cursor_row);
}

void Console::check_break() {
    if (!breaking_ && device_.break_pending()) do_break();
}

void Console::do_break() {
    breaking_ = true;
    device_.flush_input();
    for (char c : std::string_view("^C")) put_glyph(static_cast<std::uint8_t>(c));
    screen_.cursor_col = screen_.window.left;
    line_feed();
    present();
    throw ProgramExit{BREAK_EXIT_CODE};
}

void Console::defer_error(int code, platform::CallSite loc) { defer_error(code, {}, loc); }

void Console::defer_error(int code, std::string detail, platform::CallSite loc) {
    deferred_ = RuntimeError{code, ErrorPlace::of(loc), std::move(detail)};
}

void Console::before_output() {
    check_break();
    if (deferred_) {
        RuntimeError error = *deferred_;
        deferred_.reset();
        throw error;
    }
}

// Clearing and deleting a line are screen operations, not output: they look for Ctrl-Break but
// leave a deferred error to the next text written.
void Console::clear() {
    check_break();
    const Rect& w = screen_.window;
    for (int row = w.top; row <= w.bottom; ++row)
        for (int col = w.left; col <= w.right; ++col) screen_.at(col, row) = Cell{' ', screen_.attr};
    screen_.cursor_col = w.left;
    screen_.cursor_row = w.top;
    if (w == Rect{}) screen_.cleared = true;
}

void Console::write(std::string_view text) {
    before_output();
    for (char c : text) {
        auto b = static_cast<std::uint8_t>(c);
        switch (b) {
        case '\r': screen_.cursor_col = screen_.window.left; break;
        case '\n': line_feed(); break;
        case '\b':
            if (screen_.cursor_col > screen_.window.left) --screen_.cursor_col;
            break;
        case '\a': ++screen_.pending_bells; break;
        default: put_glyph(b);
        }
    }
}

void Console::write_line(std::string_view text) {
    write(text);
    write("\r\n");
}

void Console::put_glyph(std::uint8_t ch) {
    screen_.at(screen_.cursor_col, screen_.cursor_row) = Cell{ch, screen_.attr};
    if (++screen_.cursor_col > screen_.window.right) {
        screen_.cursor_col = screen_.window.left;
        line_feed();
    }
}

void Console::line_feed() {
    if (screen_.cursor_row < screen_.window.bottom)
        ++screen_.cursor_row;
    else
        scroll_window_up();
}

// Rows `from`+1 .. bottom of the window move up one; the bottom row becomes blank.
static void shift_rows_up(Screen& screen, int from) {
    const Rect& w = screen.window;
    for (int row = from; row < w.bottom; ++row)
        for (int col = w.left; col <= w.right; ++col) screen.at(col, row) = screen.at(col, row + 1);
    for (int col = w.left; col <= w.right; ++col) screen.at(col, w.bottom) = Cell{' ', screen.attr};
}

void Console::scroll_window_up() {
    // A scroll of the whole screen is mirrored on the terminal, so that what the shell left there
    // (which the model does not know) moves up with the model.
    if (screen_.window == Rect{}) ++screen_.scrolled;
    shift_rows_up(screen_, screen_.window.top);
}

void Console::delete_line() {
    check_break();
    shift_rows_up(screen_, screen_.cursor_row);
}

void Console::set_fg(Colour colour) { screen_.attr.fg = static_cast<std::uint8_t>(colour); }
void Console::set_bg(Colour colour) { screen_.attr.bg = static_cast<std::uint8_t>(static_cast<int>(colour) & 0x07); }
void Console::set_attr(Attr attr) { screen_.attr = attr; }
void Console::restore_startup_attr() { screen_.attr = screen_.startup_attr; }
void Console::set_cursor_shape(int shape) { screen_.cursor_shape = shape; }

void Console::set_window(Rect window) {
    screen_.window = window;
    screen_.cursor_col = window.left;
    screen_.cursor_row = window.top;
}

void Console::goto_xy(int col, int row) {
    screen_.cursor_col = col;
    screen_.cursor_row = row;
}

static bool on_screen(int col, int row) { return col >= 0 && col < SCREEN_COLS && row >= 0 && row < SCREEN_ROWS; }

void Console::place_text(int col, int row, std::string_view cp437, Attr attr) {
    before_output();
    for (char c : cp437) {
        if (on_screen(col, row)) screen_.at(col, row) = Cell{static_cast<std::uint8_t>(c), attr};
        ++col;
    }
}

void Console::paint(Rect rect, Attr attr) {
    check_break();
    for (int row = rect.top; row <= rect.bottom; ++row)
        for (int col = rect.left; col <= rect.right; ++col)
            if (on_screen(col, row)) screen_.at(col, row).attr = attr;
}

void Console::restore_screen(const Screen& saved) {
    before_output();
    screen_.cells = saved.cells;
    screen_.cursor_col = saved.cursor_col;
    screen_.cursor_row = saved.cursor_row;
    screen_.attr = saved.attr;
    screen_.window = saved.window;
    screen_.cursor_shape = saved.cursor_shape;
}

void Console::present() {
    device_.present(screen_);
    screen_.pending_bells = 0;
    screen_.scrolled = 0;
    screen_.cleared = false;
}

void Console::sync() { present(); }

Key Console::read_key() {
    check_break();
    present();
    Input input = device_.read_key();
    if (input.kind != Input::Kind::Key) do_break();
    return input.key;
}

namespace {

// The keys of a typed answer, on every way out of it (a break ends it too).
class Answer {
public:
    explicit Answer(Device& device) : device_(device) { device_.answer_begins(); }
    ~Answer() { device_.answer_ends(); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

private:
    Device& device_;
};

}  // namespace

std::string Console::read_line() {
    const Answer answer(device_);
    std::string line;
    for (;;) {
        Key key = read_key();
        if (key.extended()) continue;
        switch (key.ch) {
        case KEY_ENTER: write("\r\n"); return line;
        case KEY_BACKSPACE:
            if (!line.empty()) {
                line.pop_back();
                write("\b \b");
            }
            break;
        case KEY_ESC:
            for (; !line.empty(); line.pop_back()) write("\b \b");
            break;
        default:
            if (key.ch >= ' ' && line.size() < LINE_INPUT_MAX) {
                line.push_back(static_cast<char>(key.ch));
                write(std::string_view(&line.back(), 1));
            }
        }
    }
}

std::optional<std::int32_t> Console::read_number() {
    for (;;) {
        NumberParse parsed = parse_number(read_line());
        if (parsed.blank) continue;
        if (!parsed.valid) return std::nullopt;
        return parsed.value;
    }
}

void Console::delay(unsigned ms) { wait(ms, false); }

void Console::pace(unsigned ms) { wait(ms, true); }

void Console::wait(unsigned ms, bool only_while_seen) {
    check_break();
    present();
    if (!only_while_seen || device_.screen_seen()) device_.sleep_ms(ms);
    check_break();
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static int digit_value(char c, int base) {
    const int v = hex_digit_value(c);
    return v < base ? v : -1;
}

NumberParse parse_number(std::string_view line) {
    NumberParse result;
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) return result;
    result.blank = false;
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    std::string_view word = line.substr(i, end - i);

    bool negative = false;
    if (word.front() == '+' || word.front() == '-') {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    int base = 10;
    if (!word.empty() && word.front() == '$') {
        base = 16;
        word.remove_prefix(1);
    }
    if (word.empty()) return result;
    std::int64_t value = 0;
    for (char c : word) {
        int d = digit_value(c, base);
        if (d < 0) return result;
        value = value * base + d;
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return result;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return result;
    result.valid = true;
    result.value = static_cast<std::int32_t>(value);
    return result;
}

}  // namespace platform
