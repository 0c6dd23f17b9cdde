#pragma once
// The differ: which cells of a frame the terminal does not show yet, found row by row against what
// it shows, most of a row compared eight bytes at a time. Pure and stateless.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/dos/screen.hpp"

namespace platform {

// A model cell the program has never written: it shows as a blank, and over a terminal cell that
// still shows what was there before the program started it leaves that content alone, as a DOS
// program leaves the screen it started on.
inline constexpr Cell UNTOUCHED_CELL{0, Attr{}};

// What the terminal shows, by terminal row (visible part only). A known cell holds the glyph as
// written, never 0; a cell whose content is not known holds 0 in colours no model cell has: KEEP
// stays while the model cell is untouched (the shell's output from before the program), REDRAW is
// drawn whatever the model holds.
using ShownCells = std::array<Cell, SCREEN_COLS * SCREEN_ROWS>;
inline constexpr std::uint8_t KEEP = 0xFE;
inline constexpr std::uint8_t REDRAW = 0xFD;
inline constexpr std::uint8_t UNKNOWN_COLOUR = 0xFC;

inline bool blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

// The terminal shows `model` in a cell that holds `now`: the same glyph (a never written cell as a
// blank) in the same colours, or the shell's where the model is untouched. A blank's foreground is
// seen only where the cursor may stand on it, which is drawn in that colour (`fg_seen`, the
// cursor's row); elsewhere a blank on the same background shows it.
inline bool shows(const Cell& now, const Cell& model, bool fg_seen) {
    if (!fg_seen && blank(model) && now.ch == ' ') return now.attr.bg == model.attr.bg;
    return now == Cell{model.ch == 0 ? std::uint8_t{' '} : model.ch, model.attr} ||
           (now.attr.fg == KEEP && model == UNTOUCHED_CELL);
}

// Erased cells take the pen's background only on a terminal that erases in colour; on others, the
// default one.
inline bool erasable(Attr attr, bool erase_in_colour) { return erase_in_colour || attr.bg == Attr::DEFAULT; }

// A run of blanks that look alike from a changed one at `col` on: `last` is the last blank that
// changes, `end` the end of the blanks that look as that one does (those on the default background
// stop at the first cell that keeps the shell's output).
struct BlankRun {
    int col, last, end;
};

namespace diff_detail {

// Eight copies of a cell as three words, made in registers: a copy built cell by cell in memory
// and read back by the word would stall the processor. Little-endian order.
struct EightCells {
    explicit EightCells(Cell cell) {
        const auto bytes = [](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            return (a | std::uint64_t{b} << 8 | std::uint64_t{c} << 16) * 0x0001000001000001;  // at 0, 3 and 6
        };
        words[0] = bytes(cell.ch, cell.attr.fg, cell.attr.bg);
        words[1] = bytes(cell.attr.bg, cell.ch, cell.attr.fg);  // bytes 8 to 15 start with the third
        words[2] = bytes(cell.attr.fg, cell.attr.bg, cell.ch);
    }
    bool in(const Cell* cells) const {
        std::uint64_t found[3];
        std::memcpy(found, cells, sizeof found);
        return found[0] == words[0] && found[1] == words[1] && found[2] == words[2];
    }
    static constexpr int COUNT = 8;
    static constexpr bool USABLE = std::endian::native == std::endian::little;
    std::uint64_t words[3];
};

}  // namespace diff_detail

// `n` copies of `cell` from `cells` on; cells are three bytes: a long run is filled eight at a time.
inline void fill_cells(Cell* cells, int n, Cell cell) {
    using Eight = diff_detail::EightCells;
    if constexpr (Eight::USABLE) {
        const Eight eight(cell);
        for (; n >= Eight::COUNT; n -= Eight::COUNT, cells += Eight::COUNT)
            std::memcpy(cells, eight.words, sizeof eight.words);
    }
    std::fill_n(cells, n, cell);
}

// The first column from `col` on, before `cols`, where two rows of cells differ in their bytes;
// compared eight bytes at a time, as most of a row is the same.
inline int first_difference(const Cell* a, const Cell* b, int col, int cols) {
    if (col < cols && !(a[col] == b[col])) return col;  // where much changes
    static_assert(sizeof(Cell) == 3);
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    const auto end = static_cast<std::size_t>(cols) * sizeof(Cell);
    auto at = static_cast<std::size_t>(col) * sizeof(Cell);
    for (std::uint64_t u, v; at + sizeof u <= end; at += sizeof u) {
        std::memcpy(&u, x + at, sizeof u);
        std::memcpy(&v, y + at, sizeof v);
        if (u != v) break;
    }
    while (at < end && x[at] == y[at]) ++at;
    return static_cast<int>(at / sizeof(Cell));
}

// The first column from `col` on, before `cols`, where the terminal's row `now` does not show the
// model's row, a blank compared by its background (see shows).
inline int first_unshown(const Cell* model, const Cell* now, int col, int cols) {
    col = first_difference(model, now, col, cols);
    while (col < cols && shows(now[col], model[col], false)) col = first_difference(model, now, col + 1, cols);
    return col;
}

// The first column from `col` on, before `cols`, where the model's row may not look as it should:
// where it differs from the terminal's row `now` and from `drawn`, the model's row the terminal was
// last brought to show (cells the model keeps look as that frame left them); without `drawn`, where
// `now` does not show it.
inline int first_change(const Cell* model, const Cell* now, const Cell* drawn, int col, int cols) {
    if (drawn == nullptr) return first_unshown(model, now, col, cols);
    for (;;) {
        col = first_difference(model, now, col, cols);
        if (col >= cols) return col;
        const int kept = first_difference(model, drawn, col, cols);
        if (kept == col) return col;
        col = kept;
    }
}

// Whether the first `cols` cells of two rows are byte for byte the same.
inline bool same_cells(const Cell* a, const Cell* b, int cols) {
    return std::memcmp(a, b, sizeof(Cell) * static_cast<std::size_t>(cols)) == 0;
}

// The end of the run of blanks that look as the one at `col` does (on its background, and in its
// foreground where that is seen), before `cols`: spaces in its colours compared eight cells at a
// time.
inline int blanks_end(const Cell* row, int col, int cols, bool fg_seen) {
    using Eight = diff_detail::EightCells;
    const Attr attr = row[col].attr;
    if constexpr (Eight::USABLE) {
        const Eight spaces(Cell{' ', attr});
        while (col + Eight::COUNT <= cols && spaces.in(row + col)) col += Eight::COUNT;
    }
    while (col < cols && blank(row[col]) && row[col].attr.bg == attr.bg && (!fg_seen || row[col].attr.fg == attr.fg))
        ++col;
    return col;
}

// A cell of the row holds the shell's output where the model is untouched.
inline bool holds_kept(const Cell* model, const Cell* now, int cols) {
    const auto count = static_cast<std::size_t>(cols);
    if (std::memchr(now, KEEP, count * sizeof(Cell)) == nullptr) return false;  // most rows: no byte of the kind
    for (std::size_t col = 0; col < count; ++col)
        if (now[col].attr.fg == KEEP && model[col] == UNTOUCHED_CELL) return true;
    return false;
}

inline BlankRun blank_run(const Cell* model, const Cell* now, int col, int cols, bool fg_seen) {
    const Attr attr = model[col].attr;
    int end = col;
    int last = col;
    if (attr.bg == Attr::DEFAULT) {
        // Among the untouched cells the shell's may be kept: the run stops at the first.
        for (; end < cols; ++end) {
            if (!blank(model[end]) || model[end].attr.bg != attr.bg || (fg_seen && model[end].attr.fg != attr.fg))
                break;
            if (now[end].attr.fg == KEEP && model[end] == UNTOUCHED_CELL) break;
            if (shows(now[end], model[end], fg_seen)) continue;  // shown already
            last = end;
        }
    } else {
        end = blanks_end(model, col, cols, fg_seen);
        for (last = end - 1; shows(now[last], model[last], fg_seen); --last) {  // the first changes: it stops there
        }
    }
    return BlankRun{col, last, end};
}

// The end of the run of cells from `col` on that change and are no blanks to erase.
inline int text_end(const Cell* model, const Cell* now, int col, int cols, bool erase_in_colour) {
    while (++col < cols && !shows(now[col], model[col], false) &&
           !(blank(model[col]) && erasable(model[col].attr, erase_in_colour))) {}
    return col;
}

}  // namespace platform
