#include "bench/byte_bound.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/cp437.hpp"

namespace bench {
namespace {

using platform::Attr;
using platform::Cell;
using platform::Colours;
using platform::Screen;
using platform::TerminalTraits;
namespace size = platform::sequence_size;
constexpr int COLS = platform::SCREEN_COLS;
constexpr int ROWS = platform::SCREEN_ROWS;
constexpr std::size_t SHORTEST_CSI = 3;  // ESC [ and a final byte: EL, ED, IL, DL, DCH, ICH, CUP home
constexpr int MOST_SHIFTED = 3;          // the furthest a row's cells are taken to move by DCH or ICH

std::size_t glyph_bytes(const Cell& cell) {
    std::string text;
    platform::append_utf8(text, platform::cp437_glyph(cell.ch == 0 ? ' ' : cell.ch));
    return text.size();
}

Attr shown_colours(Attr attr, const TerminalTraits& traits) { return platform::shown_colours(attr, traits.colours); }

bool looks_same(const Cell& a, const Cell& b, const TerminalTraits& traits) {
    const Attr x = shown_colours(a.attr, traits);
    const Attr y = shown_colours(b.attr, traits);
    if (platform::blank(a) && platform::blank(b)) return x.bg == y.bg;
    return a.ch == b.ch && x == y;
}

// Whether erasing in background `bg` leaves the cell as it should look.
bool erased_shows(const Cell& cell, std::uint8_t bg, const TerminalTraits& traits) {
    return platform::blank(cell) &&
           shown_colours(cell.attr, traits).bg == shown_colours(Attr{Attr::DEFAULT, bg}, traits).bg;
}

// The backgrounds the terminal can erase in.
bool erases_in(std::uint8_t bg, const TerminalTraits& traits) {
    return bg == Attr::DEFAULT || traits.erase_in_colour || traits.colours == Colours::None;
}

// Those backgrounds, the default one first.
std::vector<std::uint8_t> erase_backgrounds(const TerminalTraits& traits) {
    std::vector<std::uint8_t> backgrounds{Attr::DEFAULT};
    for (std::uint8_t bg = 0; bg < 8; ++bg)
        if (erases_in(bg, traits)) backgrounds.push_back(bg);
    return backgrounds;
}

// A screen of blanks in background `bg`, as IL, DL or a scroll brings rows in.
const Screen& blank_screen(std::uint8_t bg) {
    static const std::array<Screen, 9> screens = [] {
        std::array<Screen, 9> made;
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i].cells.fill(Cell{' ', Attr{Attr::DEFAULT, static_cast<std::uint8_t>(i == 8 ? Attr::DEFAULT : i)}});
        return made;
    }();
    return screens[bg == Attr::DEFAULT ? 8 : bg];
}

// Along a row: the writer's shortest move, or writing the cells in between again.
std::size_t along_row(const Screen& to, int row, int from_col, int to_col, const TerminalTraits& traits) {
    const std::size_t move = size::along_row(from_col, to_col, traits);
    if (to_col <= from_col) return move;
    std::size_t rewrite = 0;
    for (int col = from_col; col < to_col && rewrite < move; ++col) rewrite += glyph_bytes(to.at(col, row));
    return std::min(move, rewrite);
}

// Up or down: the writer's shortest, or line feeds down the column.
std::size_t along_column(int from_row, int to_row, const TerminalTraits& traits) {
    const std::size_t move = size::along_column(from_row, to_row, traits);
    return to_row > from_row ? std::min(move, static_cast<std::size_t>(to_row - from_row)) : move;
}

struct Cursor {
    int col, row;
};

std::size_t move(const Screen& to, Cursor from, int col, int row, const TerminalTraits& traits) {
    if (from.col < 0 || from.row < 0) return size::cup(col, row);
    return std::min(size::cup(col, row),
                    along_column(from.row, row, traits) + along_row(to, row, from.col, col, traits));
}

// What a row costs from a cursor, and where it leaves the cursor.
struct Cost {
    std::size_t bytes;
    Cursor end;
};

// The runs of cells of `to`'s row `row` that `differs` marks, each written (or erased, where all
// are blanks the terminal erases to), in reading order with the cheapest move to each; from `col`.
template <typename Differs>
Cost runs(const Screen& to, int row, int col, Cursor at, Differs differs, const TerminalTraits& traits) {
    std::size_t bytes = 0;
    for (int c = col; c < COLS; ++c) {
        if (!differs(c)) continue;
        int end = c;
        std::size_t cells = 0;
        bool blanks = true;
        while (end < COLS && differs(end)) {
            cells += glyph_bytes(to.at(end, row));
            blanks = blanks && platform::blank(to.at(end, row)) && erases_in(to.at(end, row).attr.bg, traits);
            ++end;
        }
        bytes += move(to, at, c, row, traits);
        const std::size_t erase = end == COLS           ? size::ERASE_LINE
                                  : traits.erases_chars ? size::erase_chars(end - c)
                                                        : cells;
        if (blanks && erase < cells) {
            bytes += erase;  // the cursor stays at the start of what it erased
            at = {c, row};
        } else {
            bytes += cells;
            at = {std::min(end, COLS - 1), row};
        }
        c = end;
    }
    return {bytes, at};
}

// Row `row` of `to` over row `source` of `from` (brought there for free): its changed runs, or
// erased (EL) from its first change in a background the terminal erases in and every cell that
// then still differs written; the cheaper.
Cost row_cost(const Screen& from, int source, const Screen& to, int row, Cursor at, const TerminalTraits& traits) {
    Cost best = runs(
        to, row, 0, at, [&](int c) { return !looks_same(from.at(c, source), to.at(c, row), traits); }, traits);
    int first = 0;
    while (first < COLS && looks_same(from.at(first, source), to.at(first, row), traits)) ++first;
    if (first == COLS) return {0, at};
    for (const std::uint8_t erased_in : erase_backgrounds(traits)) {
        const std::size_t erase = move(to, at, first, row, traits) + size::ERASE_LINE;
        const Cost paint = runs(
            to, row, first, {first, row}, [&](int c) { return !erased_shows(to.at(c, row), erased_in, traits); },
            traits);
        if (erase + paint.bytes < best.bytes) best = {erase + paint.bytes, paint.end};
    }
    // Or the row from its first change on moved by DCH (by > 0) or ICH, the cells that come in
    // taken to show what they should, and every cell that then still differs written.
    for (int by = -MOST_SHIFTED; by <= MOST_SHIFTED && traits.inserts_chars; ++by) {
        if (by == 0) continue;
        const auto differs = [&](int c) {
            const int old = c + by;
            if (old >= COLS || old < first) return false;
            return !looks_same(from.at(old, source), to.at(c, row), traits);
        };
        const std::size_t shift = move(to, at, first, row, traits) + SHORTEST_CSI + (std::abs(by) > 1 ? 1 : 0);
        const Cost paint = runs(to, row, first, {first, row}, differs, traits);
        if (shift + paint.bytes < best.bytes) best = {shift + paint.bytes, paint.end};
    }
    return best;
}

// ED from the first change of row `r` in one background, then every cell below that still differs
// written.
std::size_t erase_below_cost(const Screen& from, const Screen& to, int r, Cursor at, const TerminalTraits& traits) {
    int first = 0;
    while (first < COLS && looks_same(from.at(first, r), to.at(first, r), traits)) ++first;
    std::size_t best = SIZE_MAX;
    for (const std::uint8_t erased_in : erase_backgrounds(traits)) {
        if (first == COLS) break;
        std::size_t erase = move(to, at, first, r, traits) + SHORTEST_CSI;
        Cursor paint_at{first, r};
        for (int row = r; row < ROWS && erase < best; ++row) {
            const Cost paint = runs(
                to, row, row == r ? first : 0, paint_at,
                [&](int c) { return !erased_shows(to.at(c, row), erased_in, traits); }, traits);
            erase += paint.bytes;
            if (paint.bytes > 0) paint_at = paint.end;
        }
        best = std::min(best, erase);
    }
    return best;
}

// Row `row` of `to` over a blank row, as one that IL, DL or a scroll brings in shows it: in the
// default background, or in any the terminal erases in.
Cost from_blank_row(const Screen& to, int row, Cursor at, const TerminalTraits& traits) {
    Cost best{SIZE_MAX, at};
    for (const std::uint8_t erased_in : erase_backgrounds(traits)) {
        const Cost cost = row_cost(blank_screen(erased_in), row, to, row, at, traits);
        if (cost.bytes < best.bytes) best = cost;
    }
    return best;
}

}  // namespace

namespace {

// The rows one by one, each over its own old row; or the rest of the frame after erasing below from
// one of them.
std::size_t rows_in_place(const Screen& from, const Screen& to, const TerminalTraits& traits) {
    Cursor at{from.cursor_col, from.cursor_row};
    std::size_t total = 0;
    std::size_t best = SIZE_MAX;
    for (int r = 0; r < ROWS; ++r) {
        const Cost here = row_cost(from, r, to, r, at, traits);
        if (here.bytes == 0) continue;
        best = std::min(best, total + erase_below_cost(from, to, r, at, traits));
        total += here.bytes;
        at = here.end;
    }
    return std::min(best, total + move(to, at, to.cursor_col, to.cursor_row, traits));
}

// The furthest a row is taken to move: further than the editors' pages ever move theirs.
constexpr int FURTHEST_MOVE = 4;

// Rows moved by IL, DL or a scroll keep their order, and what they leave comes in blank: each row
// of the frame shows an old row below the one the row above it shows, or a blank row, and at least
// one IL or DL is sent. The least of that over every such choice, row by row (each way's cursor
// carried on to the next row).
std::size_t rows_moved(const Screen& from, const Screen& to, const TerminalTraits& traits) {
    struct Way {
        std::size_t bytes = SIZE_MAX;
        Cursor at{};
    };
    // ways[s]: the frame's rows above the one at hand laid, old rows from s on still free to show.
    std::array<Way, ROWS + 1> ways{};
    ways[0] = {0, {from.cursor_col, from.cursor_row}};
    for (int r = 0; r < ROWS; ++r) {
        std::array<Way, ROWS + 1> next{};
        const auto take = [&](int free_from, const Way& way, const Cost& cost) {
            Way& to_way = next[static_cast<std::size_t>(free_from)];
            const std::size_t bytes = way.bytes + cost.bytes;
            if (bytes < to_way.bytes) to_way = {bytes, cost.bytes == 0 ? way.at : cost.end};
        };
        for (int s = 0; s <= ROWS; ++s) {
            const Way& way = ways[static_cast<std::size_t>(s)];
            if (way.bytes == SIZE_MAX) continue;
            take(s, way, from_blank_row(to, r, way.at, traits));
            for (int source = std::max(s, r - FURTHEST_MOVE); source < std::min(ROWS, r + FURTHEST_MOVE + 1); ++source)
                take(source + 1, way, row_cost(from, source, to, r, way.at, traits));
        }
        ways = next;
    }
    std::size_t best = SIZE_MAX;
    for (const Way& way : ways)
        if (way.bytes != SIZE_MAX)
            best = std::min(best, way.bytes + move(to, way.at, to.cursor_col, to.cursor_row, traits));
    return best + (traits.inserts_lines ? SHORTEST_CSI : 1);  // an IL or DL, or a LF in a scroll region
}

}  // namespace

std::size_t redraw_lower_bound(const Screen& from, const Screen& to, const TerminalTraits& traits) {
    const std::size_t in_place = rows_in_place(from, to, traits);
    const bool moves_rows = traits.inserts_lines || traits.scroll_region;
    return moves_rows ? std::min(in_place, rows_moved(from, to, traits)) : in_place;
}

}  // namespace bench
