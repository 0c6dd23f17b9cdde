// A small program on the terminal layer for the harness's own tests. DEMO_MODE selects how it
// behaves after drawing its page:
//   (unset)  wait for a key, show its code, end normally
//   keys     show the code of every key on its own line until Esc
//   error    wait for a key, then fail with runtime error 101
//   sleep    pause for ten seconds (a break ends the pause and the program)
//   busy     show the page, then work for three seconds writing a line every millisecond with no
//            frame shown between them, write "done" and wait for a key
//   lines    no page: 24 numbered lines, then a prompt on the 25th row, wait for a key
//   keep     no page: a text through OUT where the cursor stood, no line end; end at once
//   throw    wait for a key, then let a C++ exception escape
//   hang     open the FIFO named by DEMO_FIFO, which no one writes: a wait the device knows nothing
//            of, as a file operation on a hung file system is
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/dos/console.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/out.hpp"
#include "platform/terminal/posix_system.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/system.hpp"

namespace {

using platform::Attr;
using platform::Console;

std::string key_text(platform::Key key) { return "key " + std::to_string(key.ch) + " " + std::to_string(key.scan); }

void draw_page(Console& console) {
    console.set_attr(Attr::of(14, 1));
    console.clear();
    console.goto_xy(2, 1);
    console.set_attr(Attr::of(15, 4));
    console.write(std::string(1, platform::BOX_DOUBLE_TL) + std::string(20, platform::BOX_DOUBLE_H) +
                  std::string(1, platform::BOX_DOUBLE_TR));
    console.goto_xy(2, 2);
    console.write(std::string(1, platform::BOX_DOUBLE_V) + " Terminal demo      " +
                  std::string(1, platform::BOX_DOUBLE_V));
    console.goto_xy(2, 3);
    console.write(std::string(1, platform::BOX_DOUBLE_BL) + std::string(20, platform::BOX_DOUBLE_H) +
                  std::string(1, platform::BOX_DOUBLE_BR));
    // Every colour once, as foreground on the background of the same number (mod 8).
    for (int c = 0; c < 16; ++c) {
        console.goto_xy(c, 5);
        console.set_attr(Attr::of(c, 7 - c % 8));
        console.write("X");
    }
    console.goto_xy(0, 7);
    console.restore_startup_attr();
    console.write("Press a key: ");
}

void run_demo(platform::System& sys, const std::string& mode) {
    Console& console = sys.console();
    if (mode == "keep") {
        sys.out().write("kept above");
        return;
    }
    if (mode == "lines") {
        console.clear();
        for (int n = 1; n <= 24; ++n) console.write_line("line " + std::to_string(n));
        console.write("prompt> ");
        console.read_key();
        return;
    }
    draw_page(console);
    if (mode == "hang") {
        console.sync();
        const std::string fifo = sys.getenv("DEMO_FIFO").value_or("");
        if (::open(fifo.c_str(), O_RDONLY | O_CLOEXEC) < 0) platform::fail(platform::dos_code_for_errno(errno, false));
        return;
    }
    if (mode == "sleep") {
        console.delay(10000);
        console.write_line("slept");
        return;
    }
    if (mode == "busy") {
        console.sync();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (int n = 1; std::chrono::steady_clock::now() < end; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            console.write_line("busy " + std::to_string(n));
        }
        console.write_line("done");
        console.read_key();
        return;
    }
    if (mode == "keys") {
        console.write_line();
        for (;;) {
            platform::Key key = console.read_key();
            console.write_line(key_text(key));
            if (key == platform::Key{platform::KEY_ESC, 0}) return;
        }
    }
    platform::Key key = console.read_key();
    if (mode == "error") platform::fail(platform::dos_error::DISK_WRITE_ERROR);
    if (mode == "throw") throw std::logic_error("escaped");
    console.write_line(key_text(key));
}

}  // namespace

int main() {
    return platform::posix_main("demo",
                                [](platform::System& sys) { run_demo(sys, sys.getenv("DEMO_MODE").value_or("")); });
}
