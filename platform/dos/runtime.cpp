#include "platform/dos/errors.hpp"

#include "platform/dos/console.hpp"
#include "platform/dos/out.hpp"
#include "platform/dos/system.hpp"

namespace platform {

int run_program(System& sys, const std::function<void()>& body) {
    int code = 0;
    try {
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
    } catch (...) {
    }
    return code;
}

}  // namespace platform
