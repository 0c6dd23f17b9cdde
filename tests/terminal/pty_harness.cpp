#include "tests/terminal/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace pty_test {
namespace {

using Clock = std::chrono::steady_clock;

// The test's own variables, then those of a UTF-8 terminal of the xterm kind that it does not set;
// a bare "NAME" leaves NAME unset.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    std::copy_if(extra.begin(), extra.end(), std::back_inserter(env),
                 [](const std::string& e) { return e.find('=') != std::string::npos; });
    auto add_unless_set = [&](const std::string& name, const char* value) {
        auto named = [&](const std::string& e) { return e == name || e.rfind(name + "=", 0) == 0; };
        if (value && std::none_of(extra.begin(), extra.end(), named)) env.push_back(name + "=" + value);
    };
    add_unless_set("TERM", "xterm-256color");
    add_unless_set("LANG", "C.UTF-8");
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        add_unless_set(name, std::getenv(name));
    return env;
}

// The null-terminated array of C strings that execve takes.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A program's arguments and environment, made before the fork: the tests fork from several
// threads, and a child of a threaded process may only make async-signal-safe calls until it
// execs (an allocation there can wait for ever on a lock another thread held at the fork).
struct ExecImage {
    ExecImage(const std::string& path, const std::vector<std::string>& extra_args,
              const std::vector<std::string>& extra_env)
        : args{path}, env(child_environment(extra_env)) {
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        argv = c_strings(args);
        envp = c_strings(env);
    }
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Runs the image's program with its arguments and environment.
[[noreturn]] void exec_program(const ExecImage& image) {
    ::execve(image.argv[0], image.argv.data(), image.envp.data());
    ::_exit(127);
}

// Points the child's descriptor `target` at the file `path`, when one is given.
void redirect(const std::string& path, int target) {
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(126);
    ::close(fd);
}

// The terminal's session leader stays in the foreground and waits; the program runs in a process
// group of its own, and its end is passed on as the leader's.
void start_in_background() {
    pid_t program = ::fork();
    if (program < 0) ::_exit(126);
    if (program == 0) {
        ::setpgid(0, 0);
        return;
    }
    ::setpgid(program, program);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

// The largest file the program may write, as "ulimit -f" sets it, when one is given.
void limit_file_size(long bytes) {
    if (bytes <= 0) return;
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
}

[[noreturn]] void exec_child(const ExecImage& image, const PtyOptions& options, int slave) {
    if (::login_tty(slave) != 0) ::_exit(126);
    limit_file_size(options.file_size_limit);
    redirect(options.stdout_path, 1);
    redirect(options.stderr_path, 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    for (int sig : options.ignored_signals) ::signal(sig, SIG_IGN);
    if (options.background) start_in_background();
    exec_program(image);
}

}  // namespace

PtyProgram::PtyProgram(const std::string& path, PtyOptions options)
    : Emulator(options.cols, options.rows, options.utf8),
      answer_delay_ms_(options.answer_delay_ms),
      answer_gap_ms_(options.answer_gap_ms) {
    show(options.shown_before);

    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.cols);
    size.ws_row = static_cast<unsigned short>(options.rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &modes_before_);
    const ExecImage image(path, options.args, options.env);
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) exec_child(image, options, slave_);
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

void PtyProgram::hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void PtyProgram::reap(bool block) {
    if (exited_ || pid_ <= 0) return;
    if (::waitpid(pid_, &status_, block ? 0 : WNOHANG) != pid_) return;
    exited_ = true;
    ended_ = Clock::now();
}

double PtyProgram::seconds() const { return std::chrono::duration<double>(ended_ - started_).count(); }

void PtyProgram::answer(std::string_view bytes) {
    if (answer_delay_ms_ == 0 && answer_gap_ms_ == 0) return send(bytes);
    const auto due = Clock::now() + std::chrono::milliseconds(answer_delay_ms_);
    const std::size_t first = answer_gap_ms_ > 0 ? std::min<std::size_t>(2, bytes.size()) : bytes.size();
    answers_.push_back({due, std::string(bytes.substr(0, first))});
    if (first < bytes.size())
        answers_.push_back({due + std::chrono::milliseconds(answer_gap_ms_), std::string(bytes.substr(first))});
}

void PtyProgram::send_due_answers() {
    while (!answers_.empty() && answers_.front().due <= Clock::now()) {
        send(answers_.front().bytes);
        answers_.erase(answers_.begin());
    }
}

// Reads what is there (waiting up to timeout_ms for the first bytes, or until an answer is due);
// true when something came.
bool PtyProgram::pump(int timeout_ms) {
    send_due_answers();
    if (!answers_.empty()) {
        const auto until_due = std::chrono::ceil<std::chrono::milliseconds>(answers_.front().due - Clock::now());
        timeout_ms = std::min(timeout_ms, static_cast<int>(std::max<long long>(until_due.count(), 0)));
    }
    pollfd fd{master_, POLLIN, 0};  // none after a hang-up: the wait is only for the program's end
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
    while (pump(quiet_ms) || !answers_.empty()) {}
}

bool PtyProgram::wait_exit(int timeout_ms) {
    if (!wait_until([&] { return exited_; }, timeout_ms)) return false;
    while (pump(0)) {}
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

PlainRun run_without_terminal(const std::string& path, const PlainOptions& options) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.stdout_reader_gone) ::close(out[0]);
    const ExecImage image(path, options.args, options.env);
    const auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();  // no controlling terminal
        if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0) ::_exit(126);
        redirect(options.stderr_path, 2);
        for (int fd : options.closed) ::close(fd);
        // Nothing of the test runner's beyond the three standard ones, so a limit on descriptors
        // leaves the program what it says.
        ::close_range(3, ~0U, 0);
        limit_file_size(options.file_size_limit);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        exec_program(image);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The program may end before it reads its input: a write to a closed pipe is no failure here.
    void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < options.input.size();) {
        ssize_t n = ::write(in[1], options.input.data() + done, options.input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::signal(SIGPIPE, previous);
    ::close(in[1]);
    // Output is read until the program ends; one that runs past the time is killed.
    PlainRun result;
    const auto deadline = start + std::chrono::milliseconds(options.timeout_ms);
    int status = 0;
    for (bool ended = false; !ended;) {
        pollfd fd{options.stdout_reader_gone ? -1 : out[0], POLLIN, 0};
        if (::poll(&fd, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n > 0) result.stdout_text.append(buf, static_cast<std::size_t>(n));
        }
        if (Clock::now() >= deadline) ::kill(pid, SIGKILL);
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!options.stdout_reader_gone) {
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            result.stdout_text.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.exit_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

}  // namespace pty_test
