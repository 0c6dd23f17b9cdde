#pragma once
// The real device on Windows: the console through its classic API. The model's cells go out with
// WriteConsoleOutputW (only the cells that changed), the cursor and its shape with
// SetConsoleCursorPosition and SetConsoleCursorInfo; keys come from ReadConsoleInputW with their
// scan codes as the DOS extended keys; Ctrl-C and Ctrl-Break come through the console's control
// handler as the break. The console's input mode, colours and cursor are handed back on every way
// out of the program.
#include <deque>
#include <optional>

#include "platform/dos/device.hpp"
#include "platform/dos/screen.hpp"
#include "platform/terminal/keys.hpp"

namespace platform {

// The process's console as a Device. Without one (a scheduled task, a service), screen output is
// dropped and keys come from standard input, as on a POSIX system without a terminal. One instance
// at a time: it owns the console's control handler.
class ConsoleDevice final : public Device {
public:
    ConsoleDevice();
    ~ConsoleDevice() override;
    ConsoleDevice(const ConsoleDevice&) = delete;
    ConsoleDevice& operator=(const ConsoleDevice&) = delete;

    bool has_console() const { return console_; }
    // Hands the console back (also done by the destructor and by the control handler).
    void restore();

    void initial_cursor(int& col, int& row) override;
    // Untouched: what the console showed before the program stays until the program writes there.
    Cell initial_cell() override { return UNTOUCHED; }
    void present(const Screen& screen) override;
    Input read_key() override;
    bool break_pending() override;
    bool take_key(Key key) override;
    void flush_input() override;
    void sleep_ms(unsigned ms) override;
    bool screen_seen() override { return console_; }

    static constexpr Cell UNTOUCHED{0, Attr{}};

private:
    // Waits up to `timeout_ms` (INFINITE: no limit) for input or a break and takes what came.
    void pump(unsigned long timeout_ms);
    void take_console_input();
    void take_stream_input();
    void draw(const Screen& screen, bool everything);
    void repaint_if_due();
    void place_cursor_for_prompt();

    bool console_ = false;
    void* in_ = nullptr;   // the console's input, or standard input without a console
    void* out_ = nullptr;  // the console's screen buffer
    int origin_col_ = 0;   // where the model's top left cell stands in the screen buffer
    int origin_row_ = 0;
    int start_col_ = 0;
    int start_row_ = 0;
    unsigned short default_attr_ = 0x07;
    std::deque<Key> keys_;
    KeyDecoder decoder_;  // standard input's bytes, without a console
    bool input_ended_ = false;
    bool repaint_due_ = false;
    bool presented_ = false;
    Screen last_{};
};

}  // namespace platform
