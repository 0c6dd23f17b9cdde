#pragma once
// What the console needs of the machine it runs on: a display that presents the screen model at
// sync points, a keyboard that delivers DOS key codes, and a clock for pauses. Production binds it
// to the terminal (platform/terminal/terminal), tests to a scripted keyboard and a virtual clock.
#include <cstdint>

#include "platform/dos/screen.hpp"

namespace platform {

// One keystroke as DOS delivers it: a character, or for a key without one (cursor and function
// keys, Alt+letter) character 0 and the scan code. An extended key is always one Key.
struct Key {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    bool extended() const { return ch == 0; }
    friend constexpr bool operator==(Key, Key) = default;
};

inline constexpr std::uint8_t KEY_CTRL_C = 3;  // the keyboard's Ctrl-Break
inline constexpr std::uint8_t KEY_BACKSPACE = 8;
inline constexpr std::uint8_t KEY_ENTER = 13;
inline constexpr std::uint8_t KEY_ESC = 27;

struct Input {
    enum class Kind { Key, Break, End };
    Kind kind = Kind::End;  // Break: Ctrl-C typed or SIGINT; End: no more input (closed, hung up)
    Key key{};
};

class Device {
public:
    virtual ~Device() = default;

    // Where the cursor stands when the program starts (0-based column, row).
    virtual void initial_cursor(int& col, int& row) {
        col = 0;
        row = 0;
    }
    // What every cell of the screen model holds when the program starts.
    virtual Cell initial_cell() { return Cell{}; }
    // A sync point: show the model. Bells pending in the model are rung here.
    virtual void present(const Screen& screen) = 0;
    // Blocks until a key, a break or the end of input. A break typed ahead comes before the keys
    // ahead of it.
    virtual Input read_key() = 0;
    // Non-blocking, and cheap enough to ask before every output: has a break been typed or
    // signalled since the input was last emptied? A device may look at its input only at key
    // reads, once per frame and every few milliseconds; a break typed in between is then reported
    // at the next output after such a look.
    virtual bool break_pending() = 0;
    // Non-blocking: if `key` is among the keys typed ahead, takes the first of it out and returns
    // true; the other keys stay for the reads, in their order. Keys a device gives only to a read
    // (standard input without a terminal, typed lines) are not looked at.
    virtual bool take_key(Key key) {
        (void)key;
        return false;
    }
    // Empty the keyboard buffer.
    virtual void flush_input() = 0;
    // The keys read until answer_ends() make up a typed answer, not commands. A device whose keys
    // come in typed lines (a terminal in its own line mode) gives a command one line, but an
    // answer every key of its line.
    virtual void answer_begins() {}
    virtual void answer_ends() {}
    // Pause; returns early when a break arrives or the input ends.
    virtual void sleep_ms(unsigned ms) = 0;
    // Whether someone sees the screen now: a display shows the frames as they are presented. Not
    // so where none does (no terminal, or one that cannot place the cursor) nor in the background,
    // where frames wait for the foreground. Asked after a presentation.
    virtual bool screen_seen() { return true; }
};

}  // namespace platform
