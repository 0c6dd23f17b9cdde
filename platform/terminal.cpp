#include "platform/terminal.hpp"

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

#include "platform/dosfile.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int ESC_TIMEOUT_MS = 25;
constexpr int CURSOR_REPORT_TIMEOUT_MS = 100;
constexpr int BREAK_LOOK_MS = 10;  // how often outputs look for a break while no frame is shown

// What the signal handlers need: only async-signal-safe data. There is one terminal per process.
struct SignalState {
    int tty = -1;
    termios saved{};
    termios raw{};
    volatile std::sig_atomic_t active = 0;   // a device runs on the terminal
    volatile std::sig_atomic_t in_raw = 0;   // the terminal is in our mode and needs restoring
    char restore[2][256]{};
    volatile std::sig_atomic_t restore_len[2]{};
    volatile std::sig_atomic_t restore_slot = 0;
    int wake[2] = {-1, -1};
    volatile std::sig_atomic_t break_flag = 0;
    volatile std::sig_atomic_t resize_flag = 0;
    volatile std::sig_atomic_t continued_flag = 0;
};
SignalState signals;

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int HANDLED_SIGNALS[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGSEGV,  SIGBUS, SIGFPE,
                                   SIGILL,  SIGABRT, SIGINT,  SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction previous_actions[std::size(HANDLED_SIGNALS)];

void wake_up() {
    if (signals.wake[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(signals.wake[1], &b, 1);
    }
}

void restore_from_signal() {
    if (!signals.in_raw) return;
    const int slot = signals.restore_slot;
    [[maybe_unused]] ssize_t n =
        ::write(signals.tty, signals.restore[slot], static_cast<std::size_t>(signals.restore_len[slot]));
    ::tcsetattr(signals.tty, TCSANOW, &signals.saved);
    signals.in_raw = 0;
}

void set_action(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_fatal_signal(int sig) {
    const int saved_errno = errno;
    remove_unfinished_replacement();
    restore_from_signal();
    set_action(sig, SIG_DFL);
    unblock(sig);
    ::raise(sig);
    errno = saved_errno;
}

void on_interrupt(int) {
    const int saved_errno = errno;
    signals.break_flag = 1;
    wake_up();
    errno = saved_errno;
}

void on_resize(int) {
    const int saved_errno = errno;
    signals.resize_flag = 1;
    wake_up();
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    if (signals.active && !signals.in_raw) {
        ::tcsetattr(signals.tty, TCSANOW, &signals.raw);
        signals.in_raw = 1;
    }
    signals.continued_flag = 1;
    wake_up();
    errno = saved_errno;
}

void on_stop(int sig) {
    const int saved_errno = errno;
    restore_from_signal();
    set_action(sig, SIG_DFL);
    unblock(sig);
    ::raise(sig);  // stops here; SIGCONT's handler re-enters raw mode
    set_action(sig, on_stop);
    errno = saved_errno;
}

void install_handlers() {
    for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) {
        const int sig = HANDLED_SIGNALS[i];
        void (*handler)(int) = on_fatal_signal;
        if (sig == SIGINT) handler = on_interrupt;
        if (sig == SIGTSTP) handler = on_stop;
        if (sig == SIGCONT) handler = on_continue;
        if (sig == SIGWINCH) handler = on_resize;
        struct sigaction action{};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &previous_actions[i]);
    }
    static_assert(std::size(FATAL_SIGNALS) + 4 == std::size(HANDLED_SIGNALS));
}

void uninstall_handlers() {
    for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i)
        ::sigaction(HANDLED_SIGNALS[i], &previous_actions[i], nullptr);
}

bool truecolor_announced() {
    const char* value = std::getenv("COLORTERM");
    return value && (std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0);
}

// GNU screen erases in the default colours unless told otherwise, as its terminfo entry says.
bool erases_in_colour() {
    const char* term = std::getenv("TERM");
    return !(term && std::strncmp(term, "screen", 6) == 0);
}

// Time left until `deadline`, never negative; microseconds, so that pauses end on time.
std::chrono::microseconds time_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::microseconds(0));
}

}  // namespace

TerminalDevice::TerminalDevice() : TerminalDevice(Charset::from_environment()) {}

TerminalDevice::TerminalDevice(const Charset& charset)
    : decoder_(charset.single_byte_input()),
      renderer_(TerminalTraits{truecolor_announced(), erases_in_colour(), charset}) {
    if (::pipe2(signals.wake, O_NONBLOCK | O_CLOEXEC) != 0) signals.wake[0] = signals.wake[1] = -1;
    tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ >= 0 && ::tcgetattr(tty_, &signals.saved) != 0) {
        ::close(tty_);
        tty_ = -1;
    }
    install_handlers();
    if (tty_ < 0) return;
    in_fd_ = tty_;
    enter_raw_mode();
    query_size();
    query_cursor();
    move_start_into_model();
    publish_restore();
}

TerminalDevice::~TerminalDevice() {
    restore();
    uninstall_handlers();
    if (tty_ >= 0) ::close(tty_);
    for (int& fd : signals.wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TerminalDevice::enter_raw_mode() {
    termios raw = signals.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CR and LF go out as they are (LF as CR LF where ONLCR is set): the renderer moves by them.
    raw.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    signals.tty = tty_;
    signals.raw = raw;
    signals.active = 1;
    ::tcsetattr(tty_, TCSANOW, &raw);
    signals.in_raw = 1;
}

void TerminalDevice::restore() {
    if (!signals.active || tty_ < 0) return;
    signals.active = 0;
    std::string bytes;
    renderer_.append_restore(bytes);
    if (signals.in_raw) write_out(bytes);
    ::tcsetattr(tty_, TCSANOW, &signals.saved);
    signals.in_raw = 0;
}

void TerminalDevice::publish_restore() {
    std::string bytes;
    renderer_.append_restore(bytes);
    const int slot = 1 - signals.restore_slot;
    const std::size_t len = std::min(bytes.size(), sizeof signals.restore[0]);
    std::memcpy(signals.restore[slot], bytes.data(), len);
    signals.restore_len[slot] = static_cast<std::sig_atomic_t>(len);
    signals.restore_slot = slot;
}

void TerminalDevice::query_size() {
    winsize size{};
    if (::ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        renderer_.resize(size.ws_col, size.ws_row);
}

// Asks the terminal where its cursor is; keys typed meanwhile stay queued.
void TerminalDevice::query_cursor() {
    write_out("\x1b[6n");
    decoder_.expect_cursor_report(true);
    const auto deadline = Clock::now() + std::chrono::milliseconds(CURSOR_REPORT_TIMEOUT_MS);
    while (!decoder_.cursor_report() && !input_ended_ && Clock::now() < deadline) pump_input(time_until(deadline));
    decoder_.expect_cursor_report(false);
    if (auto report = decoder_.cursor_report()) {
        start_col_ = report->first;
        start_row_ = report->second;
        cursor_reported_ = true;
    }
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
    // What follows the shell's cursor is blank as a rule: the program's output there needs no
    // erasing of old content, and the prompt can come right after the program's last line.
    if (cursor_reported_) renderer_.assume_blank_from(start_col_, start_row_);
}

void TerminalDevice::initial_cursor(int& col, int& row) {
    col = start_col_;
    row = start_row_;
}

void TerminalDevice::write_out(const std::string& bytes) {
    std::size_t done = 0;
    while (tty_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(tty_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone; input will tell the program
        done += static_cast<std::size_t>(n);
    }
}

void TerminalDevice::draw(const Screen& screen) {
    frame_.clear();
    renderer_.render(screen, frame_);
    if (!frame_.empty()) write_out(frame_);
    publish_restore();
}

void TerminalDevice::present(const Screen& screen) {
    next_look_ = {};
    if (tty_ < 0) return;
    take_repaint_signals();
    draw(screen);
    if (&screen != &last_) last_ = screen;
    last_.pending_bells = 0;  // a repaint must not ring again
    presented_ = true;
}

// A resize or a continue after a stop: what the terminal shows is to be drawn anew.
void TerminalDevice::take_repaint_signals() {
    if (signals.resize_flag) {
        signals.resize_flag = 0;
        query_size();
    }
    if (signals.continued_flag) {
        signals.continued_flag = 0;
        renderer_.invalidate();
    }
}

// While the program waits for a key or a pause to end, a repaint due shows the last frame again.
void TerminalDevice::repaint_if_due() {
    if (presented_ && (signals.resize_flag || signals.continued_flag)) present(last_);
}

bool TerminalDevice::break_waiting() const { return signals.break_flag || decoder_.break_queued(); }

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
        const auto esc_left = time_until(last_input_ + std::chrono::milliseconds(ESC_TIMEOUT_MS));
        wait = wait < std::chrono::microseconds(0) ? esc_left : std::min(wait, esc_left);
    }
    pollfd fds[2] = {{input_ended_ ? -1 : in_fd_, POLLIN, 0}, {signals.wake[0], POLLIN, 0}};
    timespec until{};
    until.tv_sec = static_cast<time_t>(wait.count() / 1000000);
    until.tv_nsec = static_cast<long>(wait.count() % 1000000) * 1000;
    const int ready = ::ppoll(fds, 2, wait < std::chrono::microseconds(0) ? nullptr : &until, nullptr);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        while (::read(signals.wake[0], drain, sizeof drain) > 0) {
        }
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_available();
    if (decoder_.waiting() && (input_ended_ || Clock::now() >= last_input_ + std::chrono::milliseconds(ESC_TIMEOUT_MS)))
        decoder_.timeout_elapsed();
    next_look_ = Clock::now() + std::chrono::milliseconds(BREAK_LOOK_MS);
    return ready != 0;
}

Input TerminalDevice::read_key() {
    for (;;) {
        // A break comes before the keys typed ahead of it; the console empties the input for it.
        if (break_pending()) return Input{Input::Kind::Break, Key{}};
        if (auto input = decoder_.next()) return *input;
        if (input_ended_ && !decoder_.waiting()) return Input{Input::Kind::End, Key{}};
        repaint_if_due();
        pump_input(std::chrono::microseconds(-1));
    }
}

// Asked before every output and at every key read, but the input itself is looked at once per
// frame (at the key read that follows it, or at the first output when none comes) and again when
// the program works on for BREAK_LOOK_MS without one. So a page of many lines costs one poll
// whatever is typed ahead; a break signalled or already read shows at once.
bool TerminalDevice::break_pending() {
    if (!signals.break_flag && !input_ended_ && Clock::now() >= next_look_) pump_input(std::chrono::microseconds(0));
    return break_waiting();
}

void TerminalDevice::flush_input() {
    if (tty_ >= 0) ::tcflush(tty_, TCIFLUSH);
    decoder_.clear();
    signals.break_flag = 0;
}

void TerminalDevice::sleep_ms(unsigned ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (break_waiting()) return;
        if (input_ended_ && tty_ >= 0) return;  // hung up: the program should end soon
        const auto left = time_until(deadline);
        if (left <= std::chrono::microseconds(0)) return;
        repaint_if_due();
        // The kernel lets a poll timeout run 0.1% late; asking for a little less and then waiting
        // out the rest ends the pause on time.
        pump_input(left - left / 500);
    }
}

}  // namespace platform
