#pragma once
// The real device: the controlling terminal in raw mode. Keys come through the key decoder, frames
// go out through the renderer, signals are handled, and the terminal is handed back as it was on
// every way out of the program.
#include <chrono>
#include <optional>
#include <string>

#include "platform/dos/device.hpp"
#include "platform/terminal/keys.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/dos/screen.hpp"

namespace platform {

// The controlling terminal as a Device. Without a terminal (a cron job, a pipe), and with one that
// cannot place the cursor (TERM=dumb), screen output is dropped and keys come from standard input,
// which is read only while a key or a pause waits: a program that asks for no key leaves it to
// whoever reads it next.
// In the background (started there, or stopped and continued there) frames are kept and drawn
// once the program is in the foreground again; a key wanted there stops the program until then.
// One instance at a time: it installs the signal handlers (platform/terminal/ending_signals).
class TerminalDevice final : public Device {
public:
    TerminalDevice();
    explicit TerminalDevice(const Charset& charset);
    ~TerminalDevice() override;
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;

    bool has_terminal() const { return tty_ >= 0; }
    // Hands the terminal back (also done by the destructor, and by the clean-up it registers for
    // the signal handlers).
    void restore();

    void initial_cursor(int& col, int& row) override;
    // Untouched: the first frames keep what the terminal showed before the program until the
    // program writes there.
    Cell initial_cell() override { return UNTOUCHED_CELL; }
    void present(const Screen& screen) override;
    Input read_key() override;
    bool break_pending() override;
    bool take_key(Key key) override;
    void flush_input() override;
    void answer_begins() override { in_answer_ = true; }
    void answer_ends() override { in_answer_ = false; }
    void sleep_ms(unsigned ms) override;
    // The frames are drawn: a terminal of ours, the program in its foreground.
    bool screen_seen() override { return terminal_is_ours(); }

private:
    void enter_raw_mode();
    void query_size();
    void query_cursor();
    void move_start_into_model();
    // Waits up to `timeout` (negative: no limit) for input, a signal or a decoder timeout, and
    // decodes what came; it never draws. Returns false when the time ran out with nothing new.
    bool pump_input(std::chrono::microseconds timeout);
    void read_available();
    std::optional<Input> next_input();
    bool terminal_is_ours() const;
    bool take_terminal();
    void take_resize();
    void repaint_if_due();
    void wait_for_foreground();
    bool hung_up() const;
    bool break_waiting() const;
    bool input_held_by_job_control() const;
    void draw(const Screen& screen);
    std::string unseen_frame_as_lines() const;
    bool may_write_from_background() const;
    void write_out(const std::string& bytes);
    void publish_restore();

    int tty_ = -1;                    // the terminal for keys and screen, -1 without one
    int in_fd_ = 0;                   // where keys come from
    bool input_is_terminal_ = false;  // without a terminal of our own: standard input is one
    bool input_ended_ = false;
    // Keys come from a terminal in its own line mode (no cursor addressing): typed lines, each
    // ended by Enter. A command takes the first key of its line and the rest of it is discarded,
    // Enter included; an answer takes its line whole.
    bool typed_lines_ = false;
    bool in_answer_ = false;
    bool skipping_line_ = false;
    bool hangup_ends_ = true;            // SIGHUP is ours, not ignored (nohup)
    bool enter_when_foreground_ = true;  // our mode is to be set once the terminal is ours
    bool ever_in_our_mode_ = false;
    std::optional<std::chrono::milliseconds> escdelay_;  // ESCDELAY, when set
    std::chrono::milliseconds esc_timeout_;              // the wait for the rest of a key's sequence
    std::chrono::steady_clock::time_point last_input_{};
    std::chrono::steady_clock::time_point next_look_{};  // when a break check looks at the input again
    Charset charset_;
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
