#include "bench/byte_bound.hpp"

#include <algorithm>
#include <string>

#include "platform/dos/cp437.hpp"
#include "platform/terminal/sequence_writer.hpp"

namespace bench {
namespace {

using platform::Cell;
using platform::Screen;
namespace size = platform::sequence_size;

std::size_t glyph_bytes(const Cell& cell) {
    std::string text;
    platform::append_utf8(text, platform::cp437_glyph(cell.ch == 0 ? ' ' : cell.ch));
    return text.size();
}

// Along a row: the writer's shortest move, or writing the cells in between again.
std::size_t along_row(const Screen& to, int row, int from_col, int to_col) {
    const std::size_t move = size::along_row(from_col, to_col, platform::TerminalTraits{});
    if (to_col <= from_col) return move;
    std::size_t rewrite = 0;
    for (int col = from_col; col < to_col; ++col) rewrite += glyph_bytes(to.at(col, row));
    return std::min(move, rewrite);
}

std::size_t move(const Screen& to, int from_col, int from_row, int to_col, int to_row) {
    return std::min(size::cup(to_col, to_row),
                    size::along_column(from_row, to_row, platform::TerminalTraits{}) + along_row(to, to_row, from_col, to_col));
}

bool looks_same(const Cell& a, const Cell& b) {
    if (platform::blank(a) && platform::blank(b)) return a.attr.bg == b.attr.bg;
    return a == b;
}

}  // namespace

std::size_t redraw_lower_bound(const Screen& from, const Screen& to) {
    int col = from.cursor_col;
    int row = from.cursor_row;
    std::size_t total = 0;
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) {
        for (int c = 0; c < platform::SCREEN_COLS; ++c) {
            if (looks_same(from.at(c, r), to.at(c, r))) continue;
            int end = c;
            std::size_t cells = 0;
            bool blanks = true;
            while (end < platform::SCREEN_COLS && !looks_same(from.at(end, r), to.at(end, r))) {
                cells += glyph_bytes(to.at(end, r));
                blanks = blanks && platform::blank(to.at(end, r));
                ++end;
            }
            total += move(to, col, row, c, r);
            const std::size_t erase = end == platform::SCREEN_COLS ? size::ERASE_LINE : size::erase_chars(end - c);
            if (blanks && erase < cells) {
                total += erase;  // the cursor stays at the start of what it erased
                col = c;
            } else {
                total += cells;
                col = std::min(end, platform::SCREEN_COLS - 1);
            }
            row = r;
            c = end;
        }
    }
    return total + move(to, col, row, to.cursor_col, to.cursor_row);
}

}  // namespace bench
