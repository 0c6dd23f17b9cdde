#include "platform/terminal/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dos/cleanups.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/terminal/ending_signals.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/out.hpp"
#include "platform/terminal/terminal_kind.hpp"
#include "platform/dos/write_all.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr int MAX_ESC_TIMEOUT_MS = 10000;
// How long the rest of a key's sequence is waited for, unless ESCDELAY says: half as long again as
// the terminal took to answer the start-up question (a link that delays its answers splits keys by
// as much), and at least 100 ms. At most 1 s, which is what curses waits by default: more than a
// satellite link takes, and about as long as a lone Esc can take before it seems lost. The answer
// itself is awaited that long too.
constexpr milliseconds SEQUENCE_WAIT_FLOOR{100};
constexpr milliseconds SEQUENCE_WAIT_CEILING{1000};
constexpr int BREAK_LOOK_MS = 10;  // how often outputs look for a break while no frame is shown

// What the terminal's clean-up needs: only async-signal-safe data. There is one terminal per
// process.
struct TerminalState {
    int tty = -1;
    pid_t own_group = 0;  // our process group, which job control moves as one
    termios saved{};
    volatile std::sig_atomic_t active = 0;  // a device runs on the terminal
    volatile std::sig_atomic_t in_raw = 0;  // the terminal is in our mode and needs restoring
    char restore[2][256]{};
    volatile std::sig_atomic_t restore_len[2]{};
    volatile std::sig_atomic_t restore_slot = 0;
};
TerminalState terminal;

// Who has the terminal: our process group, another job (the shell, or a job in the foreground
// while we are in the background), or nobody any more (it hung up). Async-signal-safe.
enum class Holder { Us, OtherJob, Nobody };
Holder holder_of(int tty) {
    const pid_t foreground = ::tcgetpgrp(tty);
    return foreground < 0 ? Holder::Nobody : foreground == terminal.own_group ? Holder::Us : Holder::OtherJob;
}
bool in_foreground(int tty) { return holder_of(tty) == Holder::Us; }
bool in_background(int tty) { return holder_of(tty) == Holder::OtherJob; }

// The terminal handed back from a signal handler: the clean-up registered for an end by a signal
// and for a stop. In the background the terminal is the shell's, and a change of its modes would
// stop the program there.
void restore_from_signal() noexcept {
    if (!terminal.in_raw || !in_foreground(terminal.tty)) return;
    const int slot = terminal.restore_slot;
    [[maybe_unused]] ssize_t n =
        ::write(terminal.tty, terminal.restore[slot], static_cast<std::size_t>(terminal.restore_len[slot]));
    ::tcsetattr(terminal.tty, TCSANOW, &terminal.saved);
    terminal.in_raw = 0;
}

// How long a lone Esc waits for the rest of a key's sequence as the user sets it: ESCDELAY
// milliseconds (as curses programs take it), when set to such a number.
std::optional<milliseconds> escdelay() {
    const char* value = std::getenv("ESCDELAY");
    char* end = nullptr;
    const long ms = value ? std::strtol(value, &end, 10) : -1;
    if (!value || end == value || *end != '\0' || ms < 0 || ms > MAX_ESC_TIMEOUT_MS) return std::nullopt;
    return milliseconds(ms);
}

// The wait for the rest of a sequence on a link whose answer took `round_trip`.
milliseconds sequence_wait(Clock::duration round_trip) {
    return std::clamp(std::chrono::duration_cast<milliseconds>(round_trip * 3 / 2), SEQUENCE_WAIT_FLOOR,
                      SEQUENCE_WAIT_CEILING);
}

// The controlling terminal, when the program is to draw on it: open, and of a kind that can place
// the cursor. Otherwise -1: the program runs as it does without a terminal. Its modes go to
// terminal.saved. In the background it is opened all the same, and drawn on once the program is
// brought to the foreground.
int open_drawable_terminal(const TerminalTraits& traits) {
    if (!traits.addresses_cursor) return -1;
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return -1;
    if (::tcgetattr(tty, &terminal.saved) == 0) return tty;
    ::close(tty);
    return -1;
}

// A terminal whose line discipline collects typed lines (ICANON), as a shell leaves it.
bool in_line_mode(int fd) {
    termios modes{};
    return ::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

// Time left until `deadline`, never negative; microseconds, so that pauses end on time.
std::chrono::microseconds time_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::microseconds(0));
}

}  // namespace

TerminalDevice::TerminalDevice() : TerminalDevice(Charset::from_environment()) {}

TerminalDevice::TerminalDevice(const Charset& charset)
    : escdelay_(escdelay()),
      esc_timeout_(escdelay_.value_or(SEQUENCE_WAIT_FLOOR)),
      charset_(charset),
      decoder_(charset.typed_text()),
      renderer_(terminal_traits(
          {std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("STY"), std::getenv("VELDOR_COLOURS")},
          charset)) {
    terminal.own_group = ::getpgrp();
    tty_ = open_drawable_terminal(renderer_.traits());
    install_signal_handlers(tty_ >= 0 ? SignalPolicy::ScreenOnTerminal : SignalPolicy::ScreenWithoutTerminal);
    hangup_ends_ = signal_handled(SIGHUP);
    if (tty_ < 0) {
        input_is_terminal_ = ::isatty(in_fd_) == 1;
        typed_lines_ = input_is_terminal_ && in_line_mode(in_fd_);
        return;
    }
    in_fd_ = tty_;
    terminal.tty = tty_;
    terminal.active = 1;
    register_cleanup(restore_from_signal, CleanupDue::AtEndAndStop);
    publish_restore();
    // Started in the background, the program learns where the shell's cursor is only in the
    // foreground; it then draws its frames whole.
    if (!in_foreground(tty_)) return;
    enter_raw_mode();
    query_size();
    query_cursor();
    move_start_into_model();
    publish_restore();
}

TerminalDevice::~TerminalDevice() {
    restore();
    uninstall_signal_handlers();
    if (tty_ >= 0) ::close(tty_);
}

void TerminalDevice::enter_raw_mode() {
    termios raw = terminal.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CR and LF go out as they are (LF as CR LF where ONLCR is set): the renderer moves by them.
    raw.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-C raises SIGINT, and nothing else does: so it is seen however the program is held up,
    // keys typed before it stay queued (NOFLSH), and Ctrl-\ and Ctrl-Z remain keys. Where SIGINT
    // is ignored Ctrl-C stays a byte, which the key decoder takes as the break.
    if (signal_handled(SIGINT)) {
        raw.c_lflag |= ISIG | NOFLSH;
        raw.c_cc[VINTR] = KEY_CTRL_C;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    }
    ::tcsetattr(tty_, TCSANOW, &raw);
    terminal.in_raw = 1;
    ever_in_our_mode_ = true;
    enter_when_foreground_ = false;
}

void TerminalDevice::restore() {
    if (!terminal.active || tty_ < 0) return;
    repaint_if_due();  // a window made big enough at the last moment shows the last frame
    terminal.active = 0;
    std::string bytes;
    renderer_.append_restore(bytes);
    if (presented_ && renderer_.too_small()) bytes += unseen_frame_as_lines();
    // Not in our mode, or in the background (started there, or stopped and continued there),
    // where a change of modes would stop the program again: the terminal is the shell's as it is.
    if (terminal_is_ours()) {
        write_out(bytes);
        ::tcsetattr(tty_, TCSANOW, &terminal.saved);
    } else if (presented_ && !ever_in_our_mode_ && may_write_from_background()) {
        // A run that ended in the background without ever being brought back (`veld-ra &`) drew
        // nothing: what it said last (a farewell, a file not found) follows as lines, as a
        // background job's output does.
        write_out(unseen_frame_as_lines());
    }
    terminal.in_raw = 0;
}

// Whether a write of ours to the terminal goes through while another job has it: not where the
// terminal stops background jobs that write (stty tostop).
bool TerminalDevice::may_write_from_background() const {
    termios modes{};
    return ::tcgetattr(tty_, &modes) == 0 && !(modes.c_lflag & TOSTOP);
}

// The last frame, which a terminal too small for it never showed, as lines of text after the
// notice: its rows from the first with text on it to the last, so that what the program said last
// (a farewell, an error) is not lost.
std::string TerminalDevice::unseen_frame_as_lines() const {
    std::vector<std::string> rows;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string text;
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const std::uint8_t ch = last_.at(col, row).ch;
            text.push_back(ch == 0 || kept_as_itself(ch, Controls::LayoutKept) ? ' ' : static_cast<char>(ch));
        }
        rows.push_back(text.erase(text.find_last_not_of(' ') + 1));
    }
    auto has_text = [](const std::string& row) { return !row.empty(); };
    const auto first = std::find_if(rows.begin(), rows.end(), has_text);
    const auto end = std::find_if(rows.rbegin(), rows.rend(), has_text).base();
    std::string lines;
    for (auto row = first; row < end; ++row) lines.append("\r\n").append(charset_.terminal_lines(*row));
    return lines.empty() ? lines : lines + "\r\n";
}

void TerminalDevice::publish_restore() {
    std::string bytes;
    renderer_.append_restore(bytes);
    const int slot = 1 - terminal.restore_slot;
    const std::size_t len = std::min(bytes.size(), sizeof terminal.restore[0]);
    std::memcpy(terminal.restore[slot], bytes.data(), len);
    terminal.restore_len[slot] = static_cast<std::sig_atomic_t>(len);
    terminal.restore_slot = slot;
}

void TerminalDevice::query_size() {
    winsize size{};
    if (::ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        renderer_.resize(size.ws_col, size.ws_row);
}

// Asks the terminal where its cursor is, and so learns how long its answers take; keys typed
// meanwhile stay queued. The answer is awaited up to the ceiling, however its bytes are spread: a
// piece of it waits that long for the next one.
void TerminalDevice::query_cursor() {
    const auto asked = Clock::now();
    write_out("\x1b[6n");
    decoder_.expect_cursor_report(true);
    esc_timeout_ = SEQUENCE_WAIT_CEILING;
    const auto deadline = asked + SEQUENCE_WAIT_CEILING;
    auto asking = [&] { return Clock::now() < deadline; };
    while (!decoder_.cursor_report() && !input_ended_ && (asking() || decoder_.waiting()))
        pump_input(asking() ? time_until(deadline) : std::chrono::microseconds(-1));
    decoder_.expect_cursor_report(false);
    const auto round_trip = Clock::now() - asked;
    if (auto report = decoder_.cursor_report()) {
        start_col_ = report->first;
        start_row_ = report->second;
        cursor_reported_ = true;
    }
    esc_timeout_ = escdelay_.value_or(cursor_reported_ ? sequence_wait(round_trip) : SEQUENCE_WAIT_FLOOR);
}

// A cursor below the model's last row on a tall terminal: scroll the shell's output up so that
// the cursor stands on the model's last row, where the program goes on from.
void TerminalDevice::move_start_into_model() {
    start_col_ = std::clamp(start_col_, 0, SCREEN_COLS - 1);
    if (start_row_ >= SCREEN_ROWS) {
        std::string bytes;
        winsize size{};
        const int rows = ::ioctl(tty_, TIOCGWINSZ, &size) == 0 ? size.ws_row : start_row_ + 1;
        bytes.append("\x1b[").append(std::to_string(rows)).append("H");
        bytes.append(static_cast<std::size_t>(start_row_ - (SCREEN_ROWS - 1)), '\n');
        start_row_ = SCREEN_ROWS - 1;
        bytes.append("\x1b[").append(std::to_string(start_row_ + 1)).append(";");
        bytes.append(std::to_string(start_col_ + 1)).append("H");
        write_out(bytes);
    }
    start_row_ = std::clamp(start_row_, 0, SCREEN_ROWS - 1);
    // What follows the shell's cursor is the program's: the first frame erases there what it does
    // not paint (old text the cursor was moved up over, a multiplexer's restored pane), and the
    // prompt can come right after the program's last line. Before it, the shell's output stays
    // where the program does not write.
    if (cursor_reported_) renderer_.unknown_from(start_col_, start_row_);
}

void TerminalDevice::initial_cursor(int& col, int& row) {
    col = start_col_;
    row = start_row_;
}

// A failed write means the terminal is gone; input will tell the program.
void TerminalDevice::write_out(const std::string& bytes) {
    if (tty_ >= 0) write_all(tty_, bytes, true);
}

// The restore is published before the frame goes out: a signal that ends the program while it is
// written finds what the frame turns off (autowrap) turned on again.
void TerminalDevice::draw(const Screen& screen) {
    frame_.clear();
    renderer_.render(screen, frame_);
    publish_restore();
    if (!frame_.empty()) write_out(frame_);
}

// In the background the frame is kept, and drawn once the program is in the foreground again.
void TerminalDevice::present(const Screen& screen) {
    next_look_ = {};
    if (tty_ < 0) return;
    if (&screen != &last_) last_ = screen;
    presented_ = true;
    if (!take_terminal()) return;
    take_resize();
    draw(screen);
    last_.pending_bells = 0;  // a repaint must not ring again
}

bool TerminalDevice::terminal_is_ours() const { return tty_ >= 0 && terminal.in_raw && in_foreground(tty_); }

// Whether the terminal is the program's to draw on now, decided at every frame and key wait: in
// the background it is the shell's (and left in our mode no longer). Coming to the foreground (the
// first time after a start in the background, or continued after a stop, which may have left the
// shell's modes) the program puts it in its mode again and draws the next frame whole. Handed
// back for a stop, it stays the shell's until the program is continued.
bool TerminalDevice::take_terminal() {
    const Holder holder = holder_of(tty_);
    if (holder == Holder::OtherJob) {
        terminal.in_raw = 0;
        enter_when_foreground_ = true;
    }
    if (holder != Holder::Us) return false;
    if (signal_events.continued) enter_when_foreground_ = true;
    if (!enter_when_foreground_) return terminal.in_raw;
    signal_events.continued = 0;
    // Started in the background, the program hands back at its end the modes the terminal has now
    // that the shell gives it over, not those of the shell's line editor while it ran in the back.
    if (!ever_in_our_mode_) ::tcgetattr(tty_, &terminal.saved);
    enter_raw_mode();
    query_size();
    renderer_.invalidate();
    return true;
}

void TerminalDevice::take_resize() {
    if (!signal_events.resized) return;
    signal_events.resized = 0;
    query_size();
}

// While the program waits for a key or a pause to end, a repaint due shows the last frame again.
void TerminalDevice::repaint_if_due() {
    const bool due = signal_events.resized || signal_events.continued || (tty_ >= 0 && enter_when_foreground_);
    if (presented_ && due) present(last_);
}

// Keys are wanted, and the terminal is another job's: the program stops as a read there would
// stop it (SIGTTIN), until the shell brings it to the foreground and continues it. Where it cannot
// be stopped (SIGTTIN ignored, or no shell left to bring it back), no key can come: the input has
// ended, as the read would have said.
void TerminalDevice::wait_for_foreground() {
    signal_events.continued = 0;
    ::raise(SIGTTIN);
    if (!signal_events.continued && in_background(tty_)) input_ended_ = true;
}

// The terminal's reads fail (it hung up) and SIGHUP, which would have ended us already, did not
// come or is ignored: unless it is ignored (nohup), that ends the program as a break does.
bool TerminalDevice::hung_up() const { return tty_ >= 0 && input_ended_ && hangup_ends_; }

bool TerminalDevice::break_waiting() const { return signal_events.interrupted || decoder_.break_queued() || hung_up(); }

// The keys' terminal while the program is in its background, or in the foreground but not yet in
// our mode again after a stop: a read would stop the program (SIGTTIN) or wait for a whole line,
// so it is not read until the program has the terminal again. A terminal that hung up is read:
// the failing read tells the program.
bool TerminalDevice::input_held_by_job_control() const {
    if (tty_ < 0) return input_is_terminal_ && !in_foreground(in_fd_);
    const Holder holder = holder_of(tty_);
    return holder == Holder::OtherJob || (holder == Holder::Us && !terminal.in_raw);
}

void TerminalDevice::read_available() {
    char buf[512];
    ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        last_input_ = Clock::now();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    input_ended_ = true;  // end of file, or EIO from a hung-up terminal
}

bool TerminalDevice::pump_input(std::chrono::microseconds timeout) {
    std::chrono::microseconds wait = timeout;
    if (decoder_.waiting()) {
        const auto esc_left = time_until(last_input_ + esc_timeout_);
        wait = wait < std::chrono::microseconds(0) ? esc_left : std::min(wait, esc_left);
    }
    const bool readable = !input_ended_ && !input_held_by_job_control();
    pollfd fds[2] = {{readable ? in_fd_ : -1, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    timespec until{};
    until.tv_sec = static_cast<time_t>(wait.count() / 1000000);
    until.tv_nsec = static_cast<long>(wait.count() % 1000000) * 1000;
    const int ready = ::ppoll(fds, 2, wait < std::chrono::microseconds(0) ? nullptr : &until, nullptr);
    if (ready > 0 && (fds[1].revents & POLLIN)) drain_signal_wake();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_available();
    if (decoder_.waiting() && (input_ended_ || Clock::now() >= last_input_ + esc_timeout_)) decoder_.timeout_elapsed();
    next_look_ = Clock::now() + std::chrono::milliseconds(BREAK_LOOK_MS);
    return ready != 0;
}

Input TerminalDevice::read_key() {
    for (;;) {
        // A break comes before the keys typed ahead of it; the console empties the input for it.
        // While the terminal is too small, keys wait until the page can be seen; a break does not.
        if (break_pending()) return Input{Input::Kind::Break, Key{}};
        if (!renderer_.too_small())
            if (auto input = next_input()) return *input;
        if (input_ended_ && !decoder_.waiting()) return Input{Input::Kind::End, Key{}};
        if (tty_ >= 0 && in_background(tty_)) {
            wait_for_foreground();
            continue;
        }
        repaint_if_due();
        pump_input(std::chrono::microseconds(-1));
    }
}

// The next decoded key; from typed lines, a command's line ends with its first key.
std::optional<Input> TerminalDevice::next_input() {
    while (auto input = decoder_.next()) {
        const bool enter = input->kind == Input::Kind::Key && input->key == Key{KEY_ENTER, 0};
        if (skipping_line_) {
            skipping_line_ = !enter;
            continue;
        }
        if (typed_lines_ && !in_answer_ && !enter) skipping_line_ = true;
        return input;
    }
    return std::nullopt;
}

// Asked before every output and at every key read, but the terminal's input itself is looked at
// once per frame (at the key read that follows it, or at the first output when none comes) and
// again when the program works on for BREAK_LOOK_MS without one. So a page of many lines costs one
// poll whatever is typed ahead; a break signalled or already read shows at once. Standard input
// without a terminal is not looked at here: its bytes are keys, for the program when it asks for
// one, else for whoever reads the input next (a Ctrl-C typed at a terminal in line mode is a
// signal).
bool TerminalDevice::break_pending() {
    if (tty_ >= 0 && !signal_events.interrupted && !input_ended_ && Clock::now() >= next_look_)
        pump_input(std::chrono::microseconds(0));
    return break_waiting();
}

// Looks at the terminal's input now; keys from standard input without one, and typed lines, are
// left to the key reads.
bool TerminalDevice::take_key(Key key) {
    if (tty_ < 0 || typed_lines_) return false;
    pump_input(std::chrono::microseconds(0));
    return decoder_.take(key);
}

void TerminalDevice::flush_input() {
    if (terminal_is_ours()) ::tcflush(tty_, TCIFLUSH);
    decoder_.clear();
    signal_events.interrupted = 0;
}

void TerminalDevice::sleep_ms(unsigned ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (break_waiting()) return;
        const auto left = time_until(deadline);
        if (left <= std::chrono::microseconds(0)) return;
        repaint_if_due();
        // The kernel lets a poll timeout run 0.1% late; asking for a little less and then waiting
        // out the rest ends the pause on time.
        pump_input(left - left / 500);
    }
}

}  // namespace platform
