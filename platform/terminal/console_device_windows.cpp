#include "platform/terminal/console_device_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/dos/cp437.hpp"
#include "platform/dos/cleanups.hpp"
#include "platform/dos/errors.hpp"
#include "platform/terminal/charset.hpp"
#include "platform/terminal/console_break_windows.hpp"
#include "platform/terminal/ending_signals.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// What the control handler (a thread of its own) needs to hand the console back.
struct SavedConsole {
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    DWORD in_mode = 0;
    WORD attributes = 0x07;
    CONSOLE_CURSOR_INFO cursor{};
    volatile LONG active = 0;
};
SavedConsole saved;

void restore_saved_console() noexcept {
    if (::InterlockedExchange(&saved.active, 0) == 0) return;
    ::SetConsoleMode(saved.in, saved.in_mode);
    ::SetConsoleTextAttribute(saved.out, saved.attributes);
    ::SetConsoleCursorInfo(saved.out, &saved.cursor);
}

// A crash still hands the console back, and leaves no temporary file, before Windows ends the
// program, as the fatal signals' handlers do on POSIX.
LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    run_end_cleanups();
    return EXCEPTION_CONTINUE_SEARCH;
}

// The console's cursor sizes (per cent of the cell) for the DOS shapes: hidden, underline, and
// larger up to the full block.
constexpr DWORD CURSOR_SIZES[] = {25, 25, 50, 75, 100};

CONSOLE_CURSOR_INFO cursor_for(int shape) {
    const int index = std::clamp(shape, 0, 4);
    return CONSOLE_CURSOR_INFO{CURSOR_SIZES[index], index != 0};
}

Modifier modifier_of(DWORD state) {
    if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return Modifier::Alt;
    if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return Modifier::Ctrl;
    if (state & SHIFT_PRESSED) return Modifier::Shift;
    return Modifier::None;
}

// AltGr arrives as right Alt with left Ctrl, and types a character.
bool alt_alone(DWORD state) {
    return (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) &&
           !((state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED));
}

// The DOS key of a key press, if it has one: a cursor or function key by its scan code, Alt with a
// letter as the letter's scan code, a character as its CP437 byte (none for one CP437 lacks).
std::optional<Key> dos_key(const KEY_EVENT_RECORD& event) {
    const auto scan = static_cast<std::uint8_t>(event.wVirtualScanCode);
    const wchar_t ch = event.uChar.UnicodeChar;
    const bool letter = event.wVirtualKeyCode >= 'A' && event.wVirtualKeyCode <= 'Z';
    if (alt_alone(event.dwControlKeyState) && letter) return Key{0, scan};
    // Enter, Backspace and Esc are CR, BS and ESC whatever character the console gives them (a
    // terminal's line feed or DEL under Wine, which also takes an Esc typed after Esc as Alt+Esc).
    if (event.wVirtualKeyCode == VK_RETURN) return Key{KEY_ENTER, 0};
    if (event.wVirtualKeyCode == VK_BACK) return Key{KEY_BACKSPACE, 0};
    if (event.wVirtualKeyCode == VK_ESCAPE) return Key{KEY_ESC, 0};
    if (ch == 0) return extended_key_with(scan, modifier_of(event.dwControlKeyState));
    if (ch < 0x20) return Key{static_cast<std::uint8_t>(ch), 0};  // Ctrl with a letter, Tab
    if (const std::uint8_t byte = typed_cp437(static_cast<char32_t>(ch))) return Key{byte, 0};
    return std::nullopt;
}

WORD attribute_of(Attr attr, WORD default_attr) {
    const WORD fg = attr.fg == Attr::DEFAULT ? (default_attr & 0x0F) : attr.fg;
    const WORD bg = attr.bg == Attr::DEFAULT ? ((default_attr >> 4) & 0x0F) : attr.bg;
    return static_cast<WORD>(fg | (bg << 4));
}

}  // namespace

ConsoleDevice::ConsoleDevice() {
    in_ = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    out_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    DWORD in_mode = 0;
    console_ = in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(in_, &in_mode) &&
               ::GetConsoleScreenBufferInfo(out_, &info);
    install_signal_handlers(console_ ? SignalPolicy::ScreenOnTerminal : SignalPolicy::ScreenWithoutTerminal);
    if (!console_) {
        if (in_ != INVALID_HANDLE_VALUE) ::CloseHandle(in_);
        if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
        in_ = ::GetStdHandle(STD_INPUT_HANDLE);
        out_ = nullptr;
        return;
    }
    saved.in = in_;
    saved.out = out_;
    saved.in_mode = in_mode;
    saved.attributes = info.wAttributes;
    ::GetConsoleCursorInfo(out_, &saved.cursor);
    ::InterlockedExchange(&saved.active, 1);
    register_cleanup(restore_saved_console, CleanupDue::AtEnd);
    ::SetUnhandledExceptionFilter(on_crash);
    default_attr_ = info.wAttributes & 0xFF;
    // Keys as key events with their scan codes, Ctrl-C to the control handler, resizes as events.
    ::SetConsoleMode(
        in_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (in_mode & ENABLE_QUICK_EDIT_MODE));
    // The model stands at the top left of the window, or higher up the buffer where the cursor is
    // further down than the model's last row, so that the program goes on from the cursor.
    origin_col_ = info.srWindow.Left;
    origin_row_ = std::max<int>(info.srWindow.Top, info.dwCursorPosition.Y - (SCREEN_ROWS - 1));
    start_col_ = std::clamp(info.dwCursorPosition.X - origin_col_, 0, SCREEN_COLS - 1);
    start_row_ = std::clamp(info.dwCursorPosition.Y - origin_row_, 0, SCREEN_ROWS - 1);
}

ConsoleDevice::~ConsoleDevice() {
    restore();
    uninstall_signal_handlers();
    if (console_) {
        ::CloseHandle(in_);
        ::CloseHandle(out_);
    }
}

void ConsoleDevice::restore() {
    if (!console_) return;
    place_cursor_for_prompt();
    restore_saved_console();
}

// As on a terminal, the prompt that follows the program starts on the cursor's row when nothing
// shows there, else on the next one (the window scrolled up for it at the bottom).
void ConsoleDevice::place_cursor_for_prompt() {
    if (!presented_ || !saved.active) return;
    int row = last_.cursor_row;
    for (int col = 0; col < SCREEN_COLS; ++col) {
        const Cell& cell = last_.at(col, row);
        if (cell != UNTOUCHED && (cell.ch != ' ' || cell.attr.bg != Attr::DEFAULT)) {
            ++row;
            break;
        }
    }
    const int shown = std::min(row, SCREEN_ROWS - 1);
    ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(origin_col_), static_cast<SHORT>(origin_row_ + shown)});
    if (row > shown) ::WriteConsoleW(out_, L"\r\n", 2, nullptr, nullptr);
}

void ConsoleDevice::initial_cursor(int& col, int& row) {
    col = start_col_;
    row = start_row_;
}

// The cells that changed since the last frame (every cell the program wrote, when `everything`),
// one WriteConsoleOutputW per run of them; cells the program never wrote keep what was there.
void ConsoleDevice::draw(const Screen& screen, bool everything) {
    std::vector<CHAR_INFO> run;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        int col = 0;
        while (col < SCREEN_COLS) {
            auto due = [&](int c) {
                const Cell& cell = screen.at(c, row);
                return cell != UNTOUCHED && (everything || cell != last_.at(c, row));
            };
            if (!due(col)) {
                ++col;
                continue;
            }
            const int first = col;
            run.clear();
            for (; col < SCREEN_COLS && due(col); ++col) {
                const Cell& cell = screen.at(col, row);
                CHAR_INFO info{};
                info.Char.UnicodeChar = static_cast<WCHAR>(cp437_glyph(cell.ch));
                info.Attributes = attribute_of(cell.attr, default_attr_);
                run.push_back(info);
            }
            const auto width = static_cast<SHORT>(col - first);
            SMALL_RECT where{static_cast<SHORT>(origin_col_ + first), static_cast<SHORT>(origin_row_ + row),
                             static_cast<SHORT>(origin_col_ + col - 1), static_cast<SHORT>(origin_row_ + row)};
            ::WriteConsoleOutputW(out_, run.data(), COORD{width, 1}, COORD{0, 0}, &where);
        }
    }
    const CONSOLE_CURSOR_INFO cursor = cursor_for(screen.cursor_shape);
    if (everything || screen.cursor_shape != last_.cursor_shape) ::SetConsoleCursorInfo(out_, &cursor);
    ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(origin_col_ + screen.cursor_col),
                                           static_cast<SHORT>(origin_row_ + screen.cursor_row)});
    for (int bell = 0; bell < screen.pending_bells; ++bell) ::WriteConsoleW(out_, L"\a", 1, nullptr, nullptr);
}

void ConsoleDevice::present(const Screen& screen) {
    if (!console_) return;
    draw(screen, !presented_ || repaint_due_);
    repaint_due_ = false;
    if (&screen != &last_) last_ = screen;
    last_.pending_bells = 0;  // a repaint must not ring again
    presented_ = true;
}

// A resized window may have lost what it showed: while the program waits, the last frame is shown
// again.
void ConsoleDevice::repaint_if_due() {
    if (presented_ && repaint_due_) present(last_);
}

void ConsoleDevice::take_console_input() {
    DWORD waiting = 0;
    while (::GetNumberOfConsoleInputEvents(in_, &waiting) && waiting > 0) {
        INPUT_RECORD records[64];
        DWORD n = 0;
        if (!::ReadConsoleInputW(in_, records, static_cast<DWORD>(std::size(records)), &n) || n == 0) {
            input_ended_ = true;
            return;
        }
        for (DWORD i = 0; i < n; ++i) {
            const INPUT_RECORD& record = records[i];
            if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) repaint_due_ = true;
            if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
            const auto key = dos_key(record.Event.KeyEvent);
            if (!key) continue;
            // Ctrl-C as a key (where the control handler did not take it) is the break too.
            if (*key == Key{KEY_CTRL_C, 0}) {
                console_breaks::raise();
                continue;
            }
            keys_.insert(keys_.end(), std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1), *key);
        }
    }
}

void ConsoleDevice::take_stream_input() {
    char buf[512];
    DWORD n = 0;
    if (!::ReadFile(in_, buf, sizeof buf, &n, nullptr) || n == 0) {
        if (::GetLastError() == ERROR_OPERATION_ABORTED) return;  // a break cut the read short
        input_ended_ = true;
        decoder_.timeout_elapsed();
    } else {
        decoder_.feed(std::string_view(buf, n));
    }
    while (auto input = decoder_.next()) {
        if (input->kind == Input::Kind::Break)
            console_breaks::raise();
        else
            keys_.push_back(input->key);
    }
}

void ConsoleDevice::pump(unsigned long timeout_ms) {
    if (!console_) {
        if (!input_ended_ && timeout_ms != 0) take_stream_input();
        return;
    }
    HANDLE handles[2] = {console_breaks::wake_event(), in_};
    const DWORD ready = ::WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
    if (ready == WAIT_OBJECT_0 + 1) take_console_input();
}

Input ConsoleDevice::read_key() {
    for (;;) {
        // A break comes before the keys typed ahead of it; the console empties the input for it.
        if (break_pending()) return Input{Input::Kind::Break, Key{}};
        if (!keys_.empty()) {
            const Key key = keys_.front();
            keys_.pop_front();
            return Input{Input::Kind::Key, key};
        }
        if (input_ended_) return Input{Input::Kind::End, Key{}};
        repaint_if_due();
        pump(INFINITE);
    }
}

bool ConsoleDevice::break_pending() {
    if (!console_breaks::pending() && console_) pump(0);
    return console_breaks::pending();
}

// Standard input without a console is left to the key reads.
bool ConsoleDevice::take_key(Key key) {
    if (!console_) return false;
    pump(0);
    const auto found = std::find(keys_.begin(), keys_.end(), key);
    if (found == keys_.end()) return false;
    keys_.erase(found);
    return true;
}

void ConsoleDevice::flush_input() {
    if (console_) ::FlushConsoleInputBuffer(in_);
    keys_.clear();
    decoder_.clear();
    console_breaks::clear();
}

void ConsoleDevice::sleep_ms(unsigned ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (console_breaks::pending()) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        repaint_if_due();
        if (console_)
            pump(static_cast<DWORD>(left));
        else
            ::WaitForSingleObject(console_breaks::wake_event(), static_cast<DWORD>(left));
    }
}

}  // namespace platform
