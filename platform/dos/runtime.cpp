#include "platform/dos/errors.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "platform/dos/console.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/out.hpp"
#include "platform/dos/system.hpp"

namespace platform {

namespace {

class ScreenLockWaiter : public LockWaiter {
public:
    explicit ScreenLockWaiter(System& sys) : sys_(sys) { sys_.files().set_lock_waiter(this); }
    ~ScreenLockWaiter() override { sys_.files().set_lock_waiter(nullptr); }
    ScreenLockWaiter(const ScreenLockWaiter&) = delete;
    ScreenLockWaiter& operator=(const ScreenLockWaiter&) = delete;

    bool waiting(const LockWait& wait) override {
        Console& console = sys_.console();
        console.check_break();
        // Esc counts once the line offers it: a key typed before is the program's.
        if (saved_) return !console.take_key(Key{KEY_ESC, 0});
        if (wait.waited < std::chrono::seconds(1)) return true;
        // The file by its own name, so the line fits the screen's row.
        LockWait told = wait;
        told.file.erase(0, told.file.find_last_of("/\\") + 1);
        const std::string line = told.line() + " - Esc gives up";
        saved_ = console.screen();
        std::string row = " " + line;
        row.resize(SCREEN_COLS, ' ');  // a long program name may cut its end
        console.place_text(0, SCREEN_ROWS - 1, row, Attr::of(0, 7));
        console.sync();
        sys_.note(told.line() + ": waiting");
        return true;
    }
    void waited() override {
        if (!saved_) return;
        sys_.console().restore_screen(*saved_);
        saved_.reset();
        sys_.console().sync();
    }

private:
    System& sys_;
    std::optional<Screen> saved_;
};

}  // namespace

int run_program(System& sys, const std::function<void()>& body) {
    int code = 0;
    try {
        ScreenLockWaiter waiter(sys);
        body();
    } catch (const ProgramExit& exit) {
        code = exit.code;
    } catch (const RuntimeError& error) {
        code = error.code;
        try {
            // Like any output, the error line first takes a pending break: a file operation that
            // Ctrl-C or a hang-up cut short ends the program as the break it was.
            if (!error.detail.empty()) sys.out().write_line(error.detail);
            sys.out().write_line(error.message());
        } catch (const ProgramExit& exit) {
            code = exit.code;
        } catch (...) {
            // Standard output itself is failing: the exit code still tells.
        }
    }
    try {
        sys.console().sync();
    } catch (...) {}
    return code;
}

}  // namespace platform
