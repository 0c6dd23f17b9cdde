#include "tests/terminal/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace pty_test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"TERM=xterm-256color"};
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

[[noreturn]] void exec_child(const std::string& path, const PtyOptions& options, int slave) {
    if (::login_tty(slave) != 0) ::_exit(126);
    if (!options.stdout_path.empty()) {
        int fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
        ::close(fd);
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    std::vector<std::string> env = child_environment(options.env);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{path};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

PtyProgram::PtyProgram(const std::string& path, PtyOptions options) : Emulator(options.cols, options.rows) {
    show(options.shown_before);

    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.cols);
    size.ws_row = static_cast<unsigned short>(options.rows);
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
}

void PtyProgram::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyProgram::signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

void PtyProgram::resize(int cols, int rows) {
    Emulator::resize(cols, rows);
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
        show(std::string_view(buf, static_cast<std::size_t>(n)));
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

termios PtyProgram::terminal_modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
}

bool is_cooked(const termios& modes) {
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) && (modes.c_lflag & ISIG);
}

}  // namespace pty_test
