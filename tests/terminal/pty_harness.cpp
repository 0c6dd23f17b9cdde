#include "tests/terminal/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "platform/cp437.hpp"

namespace pty_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int ANSI_TO_DOS[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t VGA[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A colour as a DOS colour number: ANSI indexes map back through the blue/red swap, RGB values
// through the VGA palette.
int dos_colour(const VTermColor& colour, bool is_default) {
    if (is_default) return DEFAULT_COLOUR;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        int idx = colour.indexed.idx;
        return idx < 16 ? ANSI_TO_DOS[idx & 7] + (idx & 8) : OTHER_COLOUR;
    }
    for (int c = 0; c < 16; ++c)
        if (colour.rgb.red == VGA[c][0] && colour.rgb.green == VGA[c][1] && colour.rgb.blue == VGA[c][2]) return c;
    return OTHER_COLOUR;
}

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"TERM=xterm-256color"};
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The null-terminated array of C strings that execve takes.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Points the child's descriptor `target` at the file `path`, when one is given.
void redirect(const std::string& path, int target) {
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(126);
    ::close(fd);
}

[[noreturn]] void exec_child(const std::string& path, const PtyOptions& options, int slave) {
    if (::login_tty(slave) != 0) ::_exit(126);
    redirect(options.stdout_path, 1);
    redirect(options.stderr_path, 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    std::vector<std::string> env = child_environment(options.env);
    std::vector<std::string> args = {path};
    args.insert(args.end(), options.args.begin(), options.args.end());
    ::execve(path.c_str(), c_strings(args).data(), c_strings(env).data());
    ::_exit(127);
}

}  // namespace

struct PtyCallbacks {
    static int property(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<PtyProgram*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
        if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blink_ = value->boolean;
        return 1;
    }
    static int scrollback(int, const VTermScreenCell*, void* user) {
        ++static_cast<PtyProgram*>(user)->scrolled_off_;
        return 1;
    }
    static void reply(const char* bytes, std::size_t len, void* user) {
        auto* self = static_cast<PtyProgram*>(user);
        while (len > 0) {
            ssize_t n = ::write(self->master_, bytes, len);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes += n;
            len -= static_cast<std::size_t>(n);
        }
    }
    static int bell(void* user) {
        ++static_cast<PtyProgram*>(user)->bells_;
        return 1;
    }
    static constexpr VTermScreenCallbacks SCREEN = {
        nullptr, nullptr, nullptr, &property, &bell, nullptr, &scrollback, nullptr,
    };
};

PtyProgram::PtyProgram(const std::string& path, PtyOptions options) : cols_(options.cols), rows_(options.rows) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtyCallbacks::reply, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &PtyCallbacks::SCREEN, this);
    vterm_screen_reset(screen_, 1);
    vterm_input_write(vt_, options.shown_before.data(), options.shown_before.size());

    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols_);
    size.ws_row = static_cast<unsigned short>(rows_);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &modes_before_);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) exec_child(path, options, slave_);
}

PtyProgram::~PtyProgram() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    vterm_free(vt_);
}

void PtyProgram::send(std::string_view bytes) { PtyCallbacks::reply(bytes.data(), bytes.size(), this); }

void PtyProgram::signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

void PtyProgram::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground group
}

void PtyProgram::reap(bool block) {
    if (exited_ || pid_ <= 0) return;
    if (::waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) exited_ = true;
}

// Reads what is there (waiting up to timeout_ms for the first bytes); true when something came.
bool PtyProgram::pump(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    bool got = false;
    while (::poll(&fd, 1, got ? 0 : timeout_ms) > 0) {
        char buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, static_cast<std::size_t>(n));
        vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
        got = true;
    }
    reap(false);
    return got;
}

bool PtyProgram::wait_until(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        pump(20);
    }
}

bool PtyProgram::wait_for_text(std::string_view utf8, int timeout_ms) {
    return wait_until([&] { return screen_text().find(utf8) != std::string::npos; }, timeout_ms);
}

void PtyProgram::settle(int quiet_ms) {
    while (pump(quiet_ms)) {
    }
}

bool PtyProgram::wait_exit(int timeout_ms) {
    if (!wait_until([&] { return exited_; }, timeout_ms)) return false;
    while (pump(0)) {
    }
    return true;
}

int PtyProgram::exit_code() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int PtyProgram::exit_signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

TermCell PtyProgram::cell(int col, int row) const {
    VTermScreenCell vcell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &vcell);
    TermCell result;
    result.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vcell.chars[i] != 0; ++i)
        platform::append_utf8(result.text, vcell.chars[i]);
    if (result.text.empty()) result.text = " ";
    result.fg = dos_colour(vcell.fg, VTERM_COLOR_IS_DEFAULT_FG(&vcell.fg));
    result.bg = dos_colour(vcell.bg, VTERM_COLOR_IS_DEFAULT_BG(&vcell.bg));
    return result;
}

std::string PtyProgram::row_text(int row) const {
    std::string text;
    for (int col = 0; col < cols_; ++col) text += cell(col, row).text;
    return text;
}

std::string PtyProgram::screen_text() const {
    std::string text;
    for (int row = 0; row < rows_; ++row) text += row_text(row) + "\n";
    return text;
}

int PtyProgram::cursor_col() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

int PtyProgram::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

termios PtyProgram::terminal_modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
}

bool is_cooked(const termios& modes) {
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) && (modes.c_lflag & ISIG);
}

}  // namespace pty_test
