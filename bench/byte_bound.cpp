#include "bench/byte_bound.hpp"

#include <algorithm>
#include <string>

#include "platform/dos/cp437.hpp"

namespace bench {
namespace {

using platform::Cell;
using platform::Screen;

std::size_t digits(int n) { return std::to_string(n).size(); }

// CSI, an optional count (left out when it is 1) and a final byte: CUU, CUD, CUF, CUB, ECH.
std::size_t counted(int n) { return 3 + (n > 1 ? digits(n) : 0); }

// CSI row;col H with every parameter that is 1 left out.
std::size_t absolute(int col, int row) {
    if (col == 0) return 3 + (row > 0 ? digits(row + 1) : 0);
    return 4 + (row > 0 ? digits(row + 1) : 0) + digits(col + 1);
}

std::size_t glyph_bytes(const Cell& cell) {
    std::string text;
    platform::append_utf8(text, platform::cp437_glyph(cell.ch == 0 ? ' ' : cell.ch));
    return text.size();
}

// Along a row: CR, backspaces, CUF/CUB, CHA, or writing the cells in between again.
std::size_t along_row(const Screen& to, int row, int from_col, int to_col) {
    if (from_col == to_col) return 0;
    std::size_t best = to_col == 0 ? 1 : 3 + digits(to_col + 1);
    if (to_col < from_col) return std::min({best, std::size_t(from_col - to_col), counted(from_col - to_col)});
    std::size_t rewrite = 0;
    for (int col = from_col; col < to_col; ++col) rewrite += glyph_bytes(to.at(col, row));
    return std::min({best, counted(to_col - from_col), rewrite});
}

// Up or down a column: CUU/CUD or VPA.
std::size_t along_column(int from_row, int to_row) {
    if (from_row == to_row) return 0;
    return std::min(counted(std::abs(to_row - from_row)), std::size_t(3) + (to_row > 0 ? digits(to_row + 1) : 0));
}

std::size_t move(const Screen& to, int from_col, int from_row, int to_col, int to_row) {
    return std::min(absolute(to_col, to_row),
                    along_column(from_row, to_row) + along_row(to, to_row, from_col, to_col));
}

bool blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

bool looks_same(const Cell& a, const Cell& b) {
    if (blank(a) && blank(b)) return a.attr.bg == b.attr.bg;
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
                blanks = blanks && blank(to.at(end, r));
                ++end;
            }
            total += move(to, col, row, c, r);
            const std::size_t erase = end == platform::SCREEN_COLS ? 3 : counted(end - c);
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
