#pragma once
// Checks the terminal tests share.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <fstream>
#include <limits>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "tests/programs/ra_fixture.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/terminal/pty_harness.hpp"

namespace pty_test {

// What an xterm is given back at the end: attributes reset, the cursor in the shape of its entry's
// Se and visible (and autowrap on, where it was turned off). A terminal whose entry lacks some of
// these gets the others.
inline constexpr const char* XTERM_RESET = "\x1b[0m\x1b[2 q\x1b[?25h";
inline constexpr std::string_view AUTOWRAP_OFF = "\x1b[?7l";
inline constexpr std::string_view AUTOWRAP_ON = "\x1b[?7h";

// string[N] at `offset` of a record: the counted characters.
inline std::string field(const std::string& record, std::size_t offset) {
    return record.substr(offset + 1, static_cast<unsigned char>(record[offset]));
}

// The little-endian word at `offset` of a record.
inline std::uint16_t word_at(const std::string& record, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(record[offset]) |
                                      static_cast<unsigned char>(record[offset + 1]) << 8);
}

inline std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The terminal is handed back as it was found: the shell's line discipline, the cursor visible,
// attributes reset and autowrap on, so text written now wraps in the default colours.
inline void expect_restored(const PtyProgram& run, const char* reset = XTERM_RESET) {
    const termios modes = run.terminal_modes();
    EXPECT_TRUE(is_cooked(modes));
    EXPECT_EQ(modes.c_lflag, run.modes_before().c_lflag);
    EXPECT_EQ(modes.c_iflag, run.modes_before().c_iflag);
    EXPECT_TRUE(run.cursor_visible());
    std::string out = run.output();
    const std::size_t off = out.rfind(AUTOWRAP_OFF);
    if (off != std::string::npos) {
        EXPECT_NE(out.find(AUTOWRAP_ON, off), std::string::npos);
    }
    for (std::size_t on; (on = out.find(AUTOWRAP_ON)) != std::string::npos;) out.erase(on, AUTOWRAP_ON.size());
    EXPECT_NE(out.rfind(reset), std::string::npos);
}

// A board with the converters' sources, the area table `table` and the system record `record`.
inline const std::set<std::string> BOARD_FILES = {"MESSAGES.RA", "MSGCFG.DAT", "SYSVELD.DAT", "VELDOR2.DAT",
                                                  "VELDINFO.DAT"};
inline void fill_board(const scripted::BoardDir& board, const std::string& table, const std::string& record) {
    board.write("MESSAGES.RA", ra_fixture::ra_bytes({"General", 30, 7, 500}));
    board.write("MSGCFG.DAT", std::string(400, 'q'));
    board.write("SYSVELD.DAT", std::string(300, 'o'));
    board.write("VELDOR2.DAT", table);
    board.write("VELDINFO.DAT", record);
}

// On veld-sys's main menu: the Path & Log screen (4), edited (e) with `path` and log choice `log`,
// up to the log file's line; asserts each prompt as it comes.
inline void edit_path_and_log(PtyProgram& sys, const std::string& path, const std::string& log) {
    sys.send("4");
    ASSERT_TRUE(sys.wait_for_text("Message Path              :", 4000));
    sys.send("e");
    ASSERT_TRUE(sys.wait_for_text("Message Base Path      : "));
    sys.send(path + "\r");
    ASSERT_TRUE(sys.wait_for_text("Which log will you use : "));
    sys.send(log + "\r");
    ASSERT_TRUE(sys.wait_for_text("Log File Name"));
}

inline std::set<std::string> files_in(const scripted::BoardDir& board) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(board.dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Another program stopped (SIGSTOP) while it holds the update lock of the file at `path`, as a load
// or a save holds it while it changes the file; ended by the destructor.
class StoppedLockHolder {
public:
    explicit StoppedLockHolder(const std::filesystem::path& path) : pid_(::fork()) {
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = std::numeric_limits<off_t>::max();  // the update lock's byte
            lock.l_len = 1;
            if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) ::_exit(1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        int status = 0;
        stopped_ = pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
        std::getline(std::ifstream("/proc/" + std::to_string(pid_) + "/comm"), program_);
    }
    ~StoppedLockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    StoppedLockHolder(const StoppedLockHolder&) = delete;
    StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

    bool stopped() const { return stopped_; }
    // How a waiting tool names it: "terminal_tests (process 4321)".
    std::string named() const { return program_ + " (process " + std::to_string(pid_) + ")"; }

private:
    pid_t pid_;
    bool stopped_ = false;
    std::string program_;
};

}  // namespace pty_test
