#pragma once
// The 80x25 text screen as the DOS programs see it: one CP437 byte and one attribute per cell,
// a cursor, the current attribute, the text window set by the window kit and a cursor shape.
// The model is the single source of truth; devices only ever present it.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace platform {

inline constexpr int SCREEN_COLS = 80;
inline constexpr int SCREEN_ROWS = 25;

// The 16 text colours by their DOS numbers; only the first 8 exist as backgrounds.
enum class Colour : std::uint8_t {
    Black,
    Blue,
    Green,
    Cyan,
    Red,
    Magenta,
    Brown,
    LightGrey,
    DarkGrey,
    LightBlue,
    LightGreen,
    LightCyan,
    LightRed,
    LightMagenta,
    Yellow,
    White
};

// "light grey"; "default" for the terminal's own colour, the number for anything else.
std::string colour_name(std::uint8_t number);

// A colour pair. Either half may be the terminal's own default colour, which is what the
// console holds at start; restoring the start-up attribute gives the user's colours back.
struct Attr {
    static constexpr std::uint8_t DEFAULT = 0xFF;
    std::uint8_t fg = DEFAULT;  // 0-15 or DEFAULT
    std::uint8_t bg = DEFAULT;  // 0-7 or DEFAULT

    // A DOS attribute byte: background * 16 + foreground; the blink bit is dropped.
    static constexpr Attr from_byte(std::uint8_t b) {
        return Attr{static_cast<std::uint8_t>(b & 0x0F), static_cast<std::uint8_t>((b >> 4) & 0x07)};
    }
    static constexpr Attr of(int fg, int bg) {
        return Attr{static_cast<std::uint8_t>(fg & 0x0F), static_cast<std::uint8_t>(bg & 0x07)};
    }
    // A background of 8 to 15 shows as that colour minus 8.
    static constexpr Attr of(Colour fg, Colour bg) { return of(static_cast<int>(fg), static_cast<int>(bg)); }
    friend constexpr bool operator==(Attr, Attr) = default;
};

struct Cell {
    std::uint8_t ch = ' ';
    Attr attr{};
    friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

// By name, as a failing test shows them: "red", "red on light grey", "'╔' red on light grey".
std::ostream& operator<<(std::ostream& out, Colour colour);
std::ostream& operator<<(std::ostream& out, Attr attr);
std::ostream& operator<<(std::ostream& out, const Cell& cell);

// 0-based, inclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = SCREEN_COLS - 1;
    int bottom = SCREEN_ROWS - 1;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Screen {
    std::array<Cell, SCREEN_COLS * SCREEN_ROWS> cells{};
    int cursor_col = 0;  // 0-based, absolute
    int cursor_row = 0;
    Attr attr{};            // current text attribute
    Attr startup_attr{};    // the attribute found at start
    Rect window{};          // current text window
    int cursor_shape = 1;   // 0 hidden, 1 underline, 2-4 larger up to a full block
    int pending_bells = 0;  // bells rung since the last presentation
    int scrolled = 0;       // times the whole screen scrolled up since the last presentation
    bool cleared = false;   // the whole screen was cleared since the last presentation

    Cell& at(int col, int row) { return cells[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }
    const Cell& at(int col, int row) const { return cells[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }

    friend bool operator==(const Screen&, const Screen&) = default;
};

}  // namespace platform
