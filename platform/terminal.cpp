#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/dosfile.hpp"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------------------
// Keys

constexpr std::uint8_t ESC = 0x1B;

enum class Modifier { None, Shift, Ctrl, Alt };

// The scan codes a key without a character has, alone and with each modifier (as the BIOS of an
// enhanced keyboard reports them; with several modifiers Alt wins over Ctrl over Shift).
struct ExtendedKey {
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey KEY_UP{72, 72, 141, 152};
constexpr ExtendedKey KEY_DOWN{80, 80, 145, 160};
constexpr ExtendedKey KEY_LEFT{75, 75, 115, 155};
constexpr ExtendedKey KEY_RIGHT{77, 77, 116, 157};
constexpr ExtendedKey KEY_HOME{71, 71, 119, 151};
constexpr ExtendedKey KEY_END{79, 79, 117, 159};
constexpr ExtendedKey KEY_PGUP{73, 73, 132, 153};
constexpr ExtendedKey KEY_PGDN{81, 81, 118, 161};
constexpr ExtendedKey KEY_INS{82, 82, 146, 162};
constexpr ExtendedKey KEY_DEL{83, 83, 147, 163};
constexpr std::uint8_t SCAN_SHIFT_TAB = 15;
constexpr std::uint8_t SCAN_CTRL_AT = 3;

constexpr ExtendedKey function_key(int n) {
    if (n == 11) return {133, 135, 137, 139};
    if (n == 12) return {134, 136, 138, 140};
    auto k = static_cast<std::uint8_t>(n);
    return {static_cast<std::uint8_t>(58 + k), static_cast<std::uint8_t>(83 + k),
            static_cast<std::uint8_t>(93 + k), static_cast<std::uint8_t>(103 + k)};
}

Key extended(const ExtendedKey& key, Modifier mod) {
    switch (mod) {
        case Modifier::Shift: return Key{0, key.shift};
        case Modifier::Ctrl: return Key{0, key.ctrl};
        case Modifier::Alt: return Key{0, key.alt};
        case Modifier::None: break;
    }
    return Key{0, key.plain};
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
Modifier modifier_of(int param) {
    int bits = param > 1 ? param - 1 : 0;
    if (bits & 2) return Modifier::Alt;
    if (bits & 4) return Modifier::Ctrl;
    if (bits & 1) return Modifier::Shift;
    return Modifier::None;
}

// Alt+key: the scan code of the key's position on the IBM PC keyboard.
std::optional<std::uint8_t> alt_scan(std::uint8_t ch) {
    static constexpr std::string_view ROWS[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr std::uint8_t ROW_START[] = {16, 30, 44};
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<std::uint8_t>(ch - 'A' + 'a');
    for (std::size_t r = 0; r < 3; ++r)
        if (auto pos = ROWS[r].find(static_cast<char>(ch)); pos != std::string_view::npos)
            return static_cast<std::uint8_t>(ROW_START[r] + pos);
    if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(120 + ch - '1');
    if (ch == '0') return 129;
    if (ch == '-') return 130;
    if (ch == '=') return 131;
    return std::nullopt;
}

// The keys of "CSI n ~" (VT220, xterm, rxvt and the Linux console).
std::optional<ExtendedKey> tilde_key(int n) {
    switch (n) {
        case 1: case 7: return KEY_HOME;
        case 2: return KEY_INS;
        case 3: return KEY_DEL;
        case 4: case 8: return KEY_END;
        case 5: return KEY_PGUP;
        case 6: return KEY_PGDN;
        case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
        case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
        case 23: case 24: return function_key(n - 12);
        default: return std::nullopt;
    }
}

// The keys named by a final letter (cursor keys, Home, End, F1-F4), after CSI or SS3.
std::optional<ExtendedKey> letter_key(std::uint8_t final_byte) {
    switch (final_byte) {
        case 'A': return KEY_UP;
        case 'B': return KEY_DOWN;
        case 'C': return KEY_RIGHT;
        case 'D': return KEY_LEFT;
        case 'H': return KEY_HOME;
        case 'F': return KEY_END;
        case 'P': return function_key(1);
        case 'Q': return function_key(2);
        case 'R': return function_key(3);
        case 'S': return function_key(4);
        default: return std::nullopt;
    }
}

// rxvt's cursor keys with a modifier: lower-case finals.
std::optional<ExtendedKey> rxvt_arrow(std::uint8_t final_byte) {
    if (final_byte < 'a' || final_byte > 'd') return std::nullopt;
    return letter_key(static_cast<std::uint8_t>(final_byte - 'a' + 'A'));
}

struct Parsed {
    Parsed() = default;
    Parsed(std::size_t n, std::optional<Key> k, std::optional<std::pair<int, int>> r = std::nullopt)
        : used(n), key(k), report(r) {}
    std::size_t used = 0;  // 0: the sequence is not complete yet
    std::optional<Key> key;
    std::optional<std::pair<int, int>> report;  // a cursor position report: column, row
};

std::vector<int> parse_params(std::string_view text) {
    std::vector<int> params;
    int value = 0;
    bool any = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), 9999);
            any = true;
        } else if (c == ';') {
            params.push_back(any ? value : 1);
            value = 0;
            any = false;
        }
    }
    params.push_back(any ? value : 1);
    return params;
}

// The Linux console's F1-F5: ESC [ [ A .. E.
Parsed parse_linux_function(std::string_view s) {
    if (s.size() < 4) return {};
    if (s[3] >= 'A' && s[3] <= 'E') return {4, extended(function_key(s[3] - 'A' + 1), Modifier::None)};
    return {4, std::nullopt};
}

// ESC O x: xterm's cursor and F1-F4 keys in application mode, rxvt's Ctrl+cursor keys.
Parsed parse_ss3(std::string_view s, bool alt) {
    std::size_t i = 2;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i >= s.size()) return {};
    auto final_byte = static_cast<std::uint8_t>(s[i]);
    Modifier mod = alt ? Modifier::Alt : modifier_of(i > 2 ? s[2] - '0' : 1);
    if (auto key = letter_key(final_byte)) return {i + 1, extended(*key, mod)};
    if (auto key = rxvt_arrow(final_byte)) return {i + 1, extended(*key, alt ? Modifier::Alt : Modifier::Ctrl)};
    if (final_byte == 'M') return {i + 1, Key{KEY_ENTER, 0}};
    return {i + 1, std::nullopt};
}

// CSI: parameters, intermediates, one final byte. rxvt ends its modified keys in $ ^ @.
Parsed parse_csi(std::string_view s, bool alt, bool expect_report) {
    if (s.size() >= 3 && s[2] == '[') return parse_linux_function(s);
    std::size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    const std::string_view param_text = s.substr(2, i - 2);
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F && s[i] != '$') ++i;
    if (i >= s.size()) return {};
    auto final_byte = static_cast<std::uint8_t>(s[i]);
    const std::size_t used = i + 1;
    if ((final_byte < 0x40 && final_byte != '$') || final_byte > 0x7E) return {i, std::nullopt};  // broken off
    if (!param_text.empty() && (param_text[0] < '0' || param_text[0] > ';')) return {used, std::nullopt};

    const std::vector<int> params = parse_params(param_text);
    auto mod_param = [&] { return alt ? Modifier::Alt : modifier_of(params.size() > 1 ? params[1] : 1); };
    if (final_byte == 'R' && expect_report && params.size() == 2)
        return {used, std::nullopt, std::pair{params[1] - 1, params[0] - 1}};
    if (auto key = letter_key(final_byte)) return {used, extended(*key, mod_param())};
    if (auto key = rxvt_arrow(final_byte)) return {used, extended(*key, alt ? Modifier::Alt : Modifier::Shift)};
    if (final_byte == 'Z') return {used, Key{0, SCAN_SHIFT_TAB}};
    if (auto key = tilde_key(params[0])) {
        switch (final_byte) {
            case '~': return {used, extended(*key, mod_param())};
            case '^': case '@': return {used, extended(*key, alt ? Modifier::Alt : Modifier::Ctrl)};
            case '$': return {used, extended(*key, alt ? Modifier::Alt : Modifier::Shift)};
            default: break;
        }
    }
    return {used, std::nullopt};
}

}  // namespace

std::size_t KeyDecoder::decode_escape(std::string_view s, bool flush) {
    auto lone_esc = [&] {
        emit(Key{KEY_ESC, 0});
        return std::size_t{1};
    };
    if (s.size() < 2) return flush ? lone_esc() : 0;
    auto second = static_cast<std::uint8_t>(s[1]);
    bool alt = false;
    std::string_view seq = s;
    if (second == ESC) {
        // rxvt sends Alt plus a cursor key as ESC and the key's own sequence.
        if (s.size() < 3) return flush ? lone_esc() : 0;
        if (s[2] != '[' && s[2] != 'O') return lone_esc();
        alt = true;
        seq = s.substr(1);
        second = static_cast<std::uint8_t>(seq[1]);
    }
    if (second == '[' || second == 'O') {
        Parsed parsed = second == '[' ? parse_csi(seq, alt, expect_report_) : parse_ss3(seq, alt);
        if (parsed.used == 0) return flush ? lone_esc() : 0;
        if (parsed.key) emit(*parsed.key);
        if (parsed.report) {
            report_ = parsed.report;
            expect_report_ = false;
        }
        return parsed.used + (alt ? 1 : 0);
    }
    if (second < 0x20 || second >= 0x7F) return lone_esc();
    if (auto scan = alt_scan(second)) emit(Key{0, *scan});
    // Alt with a key the PC keyboard gives no code for is dropped.
    return 2;
}

std::size_t KeyDecoder::decode_utf8(std::string_view s, bool flush) {
    auto lead = static_cast<std::uint8_t>(s[0]);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0) return 1;  // not a lead byte: dropped
    char32_t cp = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size()) return flush ? i : 0;
        auto b = static_cast<std::uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return i;  // broken off: what came so far is dropped
        cp = (cp << 6) | (b & 0x3F);
    }
    // A glyph that CP437 shows only for a control byte is no typed character: a pasted left arrow
    // must not arrive as Esc, nor a musical note as Enter.
    if (auto ch = cp437_from_unicode(cp); ch && *ch >= 0x20) emit(Key{*ch, 0});
    return length;
}

std::size_t KeyDecoder::decode_one(std::string_view s, bool flush) {
    auto b = static_cast<std::uint8_t>(s[0]);
    const bool after_cr = after_cr_;
    after_cr_ = b == '\r';
    if (b == ESC) return decode_escape(s, flush);
    if (b >= 0x80) return decode_utf8(s, flush);
    switch (b) {
        case '\n':
            if (!after_cr) emit(Key{KEY_ENTER, 0});  // CR LF from a file is one Enter
            break;
        case '\r': emit(Key{KEY_ENTER, 0}); break;
        case 0x7F: emit(Key{KEY_BACKSPACE, 0}); break;
        case 0x00: emit(Key{0, SCAN_CTRL_AT}); break;
        default: emit(Key{b, 0});
    }
    return 1;
}

void KeyDecoder::decode(bool flush) {
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        std::size_t used = decode_one(std::string_view(pending_).substr(pos), flush);
        if (used == 0) break;
        pos += used;
    }
    pending_.erase(0, pos);
}

void KeyDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    decode(false);
}

void KeyDecoder::timeout_elapsed() { decode(true); }

std::optional<Key> KeyDecoder::next() {
    if (keys_.empty()) return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    return key;
}

bool KeyDecoder::break_queued() const {
    return std::any_of(keys_.begin(), keys_.end(), [](Key k) { return k.ch == KEY_CTRL_C; });
}

void KeyDecoder::clear() {
    pending_.clear();
    keys_.clear();
    after_cr_ = false;
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

constexpr std::uint8_t DOS_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    int r, g, b;
};
constexpr Rgb VGA_PALETTE[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

void append_number(std::string& out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out.push_back(digits[--len]);
}

void append_rgb(std::string& out, std::string_view lead, std::uint8_t colour) {
    const Rgb& c = VGA_PALETTE[colour & 0x0F];
    out.append(lead);
    append_number(out, c.r);
    out.push_back(';');
    append_number(out, c.g);
    out.push_back(';');
    append_number(out, c.b);
}

void append_fg(std::string& out, std::uint8_t fg, bool truecolor) {
    if (fg == Attr::DEFAULT) return out.append("39"), void();
    if (truecolor) return append_rgb(out, "38;2;", fg);
    append_number(out, (fg < 8 ? 30 : 90) + DOS_TO_ANSI[fg & 7]);
}

void append_bg(std::string& out, std::uint8_t bg, bool truecolor) {
    if (bg == Attr::DEFAULT) return out.append("49"), void();
    if (truecolor) return append_rgb(out, "48;2;", bg);
    append_number(out, 40 + DOS_TO_ANSI[bg & 7]);
}

void append_cup(std::string& out, int col, int row) {
    out.append("\x1b[");
    append_number(out, row + 1);
    if (col > 0) {
        out.push_back(';');
        append_number(out, col + 1);
    }
    out.push_back('H');
}

// DOS cursor shapes as DECSCUSR styles, blinking as the DOS cursor does: the underline, and a
// block for every larger shape.
int decscusr_style(int shape) { return shape <= 1 ? 3 : 1; }

// Each CP437 byte's glyph as UTF-8, worked out once: a frame appends thousands of them.
struct Utf8Glyph {
    char bytes[4];
    std::uint8_t size;
};

const std::array<Utf8Glyph, 256> UTF8_GLYPHS = [] {
    std::array<Utf8Glyph, 256> glyphs{};
    for (int b = 0; b < 256; ++b) {
        std::string text;
        append_utf8(text, cp437_glyph(static_cast<std::uint8_t>(b)));
        auto& glyph = glyphs[static_cast<std::size_t>(b)];
        glyph.size = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), sizeof glyph.bytes));
        std::memcpy(glyph.bytes, text.data(), glyph.size);
    }
    return glyphs;
}();

void append_glyph(std::string& out, std::uint8_t ch) {
    const Utf8Glyph& glyph = UTF8_GLYPHS[ch];
    if (glyph.size == 1)
        out.push_back(glyph.bytes[0]);  // most cells: no call into the general append
    else
        out.append(glyph.bytes, glyph.size);
}

constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
constexpr std::string_view AUTOWRAP_OFF = "\x1b[?7l";
constexpr std::string_view AUTOWRAP_ON = "\x1b[?7h";

}  // namespace

std::string ScreenRenderer::colour_params(Attr attr) const {
    std::string out;
    append_fg(out, attr.fg, truecolor_);
    out.push_back(';');
    append_bg(out, attr.bg, truecolor_);
    return out;
}

void ScreenRenderer::forget(std::uint8_t how) {
    shown_.fill(Cell{0, Attr{how, how}});
    term_col_ = term_row_ = -1;
    term_attr_ = Attr{UNKNOWN_COLOUR, UNKNOWN_COLOUR};
    shape_ = -1;
    redraw_all_ = how == REDRAW;
}

void ScreenRenderer::resize(int cols, int rows) {
    cols_ = std::max(cols, 1);
    rows_ = std::max(rows, 1);
    forget(rendered_ ? REDRAW : KEEP);
    top_ = std::clamp(top_, 0, SCREEN_ROWS - visible_rows());
}

void ScreenRenderer::follow_cursor(int cursor_row, std::string& out) {
    const int rows = visible_rows();
    int top = top_;
    if (cursor_row < top) top = cursor_row;
    if (cursor_row >= top + rows) top = cursor_row - rows + 1;
    top = std::clamp(top, 0, SCREEN_ROWS - rows);
    if (top != top_ && !redraw_all_) scroll_view(top - top_, out);
    top_ = top;
}

// Moves the terminal's content up (delta > 0) or down, so what it already shows, including the
// shell's output from before the program, need not be sent again; the rows scrolled in are blank.
void ScreenRenderer::scroll_view(int delta, std::string& out) {
    const int rows = visible_rows();
    if (std::abs(delta) >= rows) return forget(REDRAW);
    set_colours(Attr{}, out);
    const bool region = rows_ > rows;  // a taller terminal scrolls only the model's rows
    if (region) {
        out.append("\x1b[1;");
        append_number(out, rows);
        out.push_back('r');
        term_col_ = term_row_ = -1;
    }
    const auto row_cells = static_cast<std::ptrdiff_t>(SCREEN_COLS);
    auto first = shown_.begin();
    auto last = shown_.begin() + rows * row_cells;
    if (delta > 0) {
        move_to(0, rows - 1, out);
        out.append(static_cast<std::size_t>(delta), '\n');
        std::copy(first + delta * row_cells, last, first);
        std::fill(last - delta * row_cells, last, Cell{' ', Attr{}});
    } else {
        move_to(0, 0, out);
        for (int i = 0; i < -delta; ++i) out.append("\x1bM");
        std::copy_backward(first, last + delta * row_cells, last);
        std::fill(first, first - delta * row_cells, Cell{' ', Attr{}});
    }
    if (region) out.append("\x1b[r");
    term_col_ = term_row_ = -1;
}

void ScreenRenderer::assume_blank_from(int col, int row) {
    for (int r = row; r < visible_rows(); ++r)
        for (int c = r == row ? col : 0; c < visible_cols(); ++c) shown(c, r) = Cell{' ', Attr{}};
}

void ScreenRenderer::set_colours(Attr attr, std::string& out) {
    if (attr == term_attr_) return;
    out.append("\x1b[");
    if (attr.fg != term_attr_.fg) append_fg(out, attr.fg, truecolor_);
    if (attr.fg != term_attr_.fg && attr.bg != term_attr_.bg) out.push_back(';');
    if (attr.bg != term_attr_.bg) append_bg(out, attr.bg, truecolor_);
    out.push_back('m');
    term_attr_ = attr;
}

void ScreenRenderer::move_to(int col, int row, std::string& out) {
    if (row == term_row_ && term_col_ >= 0 && col >= term_col_) {
        const int gap = col - term_col_;
        if (gap == 0) return;
        // A short gap of cells already shown in the current colours is cheaper to write again.
        bool rewrite = gap <= 3;
        for (int c = term_col_; rewrite && c < col; ++c) rewrite = shown(c, row).attr == term_attr_;
        if (rewrite) {
            for (int c = term_col_; c < col; ++c) append_glyph(out, shown(c, row).ch);
        } else {
            out.append("\x1b[");
            if (gap > 1) append_number(out, gap);
            out.push_back('C');
        }
        term_col_ = col;
        return;
    }
    append_cup(out, col, row);
    term_col_ = col;
    term_row_ = row;
}

void ScreenRenderer::put_cell(int col, int row, const Cell& model, std::string& out) {
    if (col != term_col_ || row != term_row_) move_to(col, row, out);
    if (!(model.attr == term_attr_)) set_colours(model.attr, out);
    const std::uint8_t ch = model.ch == 0 ? ' ' : model.ch;
    append_glyph(out, ch);
    Cell& now = shown(col, row);
    now.ch = ch;
    now.attr = model.attr;
    // At the right edge with autowrap off the cursor stays put; we just place it anew.
    term_col_ = col + 1 < visible_cols() ? col + 1 : -1;
}

void ScreenRenderer::place_cursor(const Screen& screen, bool drew, std::string& out) {
    const int shape = std::clamp(screen.cursor_shape, 0, 4);
    if (shape != shape_ && shape == 0) out.append(HIDE_CURSOR);
    if (shape != shape_ && shape != 0) {
        out.append("\x1b[");
        append_number(out, decscusr_style(shape));
        out.append(" q");
    }
    if (shape != 0) move_to(std::clamp(screen.cursor_col, 0, visible_cols() - 1), screen.cursor_row - top_, out);
    if (shape != 0 && (drew || shape_ <= 0)) out.append(SHOW_CURSOR);
    shape_ = shape;
}

void ScreenRenderer::render(const Screen& screen, std::string& out) {
    const std::size_t start = out.size();
    out.reserve(start + 4096);
    if (screen.scrolled > 0 && !redraw_all_) scroll_view(std::min(screen.scrolled, SCREEN_ROWS), out);
    follow_cursor(std::clamp(screen.cursor_row, 0, SCREEN_ROWS - 1), out);
    const int rows = visible_rows();
    const int cols = visible_cols();
    for (int row = 0; row < rows; ++row) {
        if (std::memcmp(&shown(0, row), &screen.at(0, top_ + row), sizeof(Cell) * static_cast<std::size_t>(cols)) == 0)
            continue;  // most rows of a frame are as shown
        for (int col = 0; col < cols; ++col) {
            const Cell& model = screen.at(col, top_ + row);
            const Cell& now = shown(col, row);
            if (now.attr == model.attr && (now.ch == model.ch || (model.ch == 0 && now.ch == ' '))) continue;
            if (now.attr.fg == KEEP && model == UNTOUCHED_CELL) continue;
            put_cell(col, row, model, out);
        }
    }
    const bool drew = out.size() > start;
    // Between frames the terminal's pen is its default, for anything else that writes there.
    set_colours(Attr{}, out);
    if (drew) {
        out.insert(start, std::string(HIDE_CURSOR).append(AUTOWRAP_OFF));
        out.append(AUTOWRAP_ON);
    }
    out.append(static_cast<std::size_t>(std::max(screen.pending_bells, 0)), '\a');
    place_cursor(screen, drew, out);
    cursor_row_ = std::clamp(screen.cursor_row, 0, SCREEN_ROWS - 1);
    rendered_ = true;
    redraw_all_ = false;
}

bool ScreenRenderer::shown_row_blank(int row) const {
    for (int col = 0; col < visible_cols(); ++col) {
        const Cell& cell = shown(col, row);
        if (cell.ch != ' ' || cell.attr.bg != Attr::DEFAULT) return false;
    }
    return true;
}

void ScreenRenderer::append_restore(std::string& out) const {
    out.append("\x1b[0m").append(AUTOWRAP_ON).append("\x1b[0 q").append(SHOW_CURSOR);
    if (!rendered_) return;
    int row = cursor_row_ - top_;
    if (!shown_row_blank(row)) ++row;
    if (row < rows_) return append_cup(out, 0, row);
    append_cup(out, 0, rows_ - 1);
    out.append("\r\n");
}

// ---------------------------------------------------------------------------------------------
// The device

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ESC_TIMEOUT_MS = 25;
constexpr int CURSOR_REPORT_TIMEOUT_MS = 100;

// What the signal handlers need: only async-signal-safe data. There is one terminal per process.
struct SignalState {
    int tty = -1;
    termios saved{};
    termios raw{};
    volatile std::sig_atomic_t active = 0;   // a device runs on the terminal
    volatile std::sig_atomic_t in_raw = 0;   // the terminal is in our mode and needs restoring
    char restore[2][256]{};
    volatile std::sig_atomic_t restore_len[2]{};
    volatile std::sig_atomic_t restore_slot = 0;
    int wake[2] = {-1, -1};
    volatile std::sig_atomic_t break_flag = 0;
    volatile std::sig_atomic_t resize_flag = 0;
    volatile std::sig_atomic_t continued_flag = 0;
};
SignalState signals;

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int HANDLED_SIGNALS[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGSEGV,  SIGBUS, SIGFPE,
                                   SIGILL,  SIGABRT, SIGINT,  SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction previous_actions[std::size(HANDLED_SIGNALS)];

void wake_up() {
    if (signals.wake[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(signals.wake[1], &b, 1);
    }
}

void restore_from_signal() {
    if (!signals.in_raw) return;
    const int slot = signals.restore_slot;
    [[maybe_unused]] ssize_t n =
        ::write(signals.tty, signals.restore[slot], static_cast<std::size_t>(signals.restore_len[slot]));
    ::tcsetattr(signals.tty, TCSANOW, &signals.saved);
    signals.in_raw = 0;
}

void set_action(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_fatal_signal(int sig) {
    const int saved_errno = errno;
    remove_unfinished_replacement();
    restore_from_signal();
    set_action(sig, SIG_DFL);
    unblock(sig);
    ::raise(sig);
    errno = saved_errno;
}

void on_interrupt(int) {
    const int saved_errno = errno;
    signals.break_flag = 1;
    wake_up();
    errno = saved_errno;
}

void on_resize(int) {
    const int saved_errno = errno;
    signals.resize_flag = 1;
    wake_up();
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    if (signals.active && !signals.in_raw) {
        ::tcsetattr(signals.tty, TCSANOW, &signals.raw);
        signals.in_raw = 1;
    }
    signals.continued_flag = 1;
    wake_up();
    errno = saved_errno;
}

void on_stop(int sig) {
    const int saved_errno = errno;
    restore_from_signal();
    set_action(sig, SIG_DFL);
    unblock(sig);
    ::raise(sig);  // stops here; SIGCONT's handler re-enters raw mode
    set_action(sig, on_stop);
    errno = saved_errno;
}

void install_handlers() {
    for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) {
        const int sig = HANDLED_SIGNALS[i];
        void (*handler)(int) = on_fatal_signal;
        if (sig == SIGINT) handler = on_interrupt;
        if (sig == SIGTSTP) handler = on_stop;
        if (sig == SIGCONT) handler = on_continue;
        if (sig == SIGWINCH) handler = on_resize;
        struct sigaction action{};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &previous_actions[i]);
    }
    static_assert(std::size(FATAL_SIGNALS) + 4 == std::size(HANDLED_SIGNALS));
}

void uninstall_handlers() {
    for (std::size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i)
        ::sigaction(HANDLED_SIGNALS[i], &previous_actions[i], nullptr);
}

bool truecolor_announced() {
    const char* value = std::getenv("COLORTERM");
    return value && (std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0);
}

// Time left until `deadline`, never negative; microseconds, so that pauses end on time.
std::chrono::microseconds time_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::microseconds(0));
}

}  // namespace

TerminalDevice::TerminalDevice() : renderer_(truecolor_announced()) {
    if (::pipe2(signals.wake, O_NONBLOCK | O_CLOEXEC) != 0) signals.wake[0] = signals.wake[1] = -1;
    tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ >= 0 && ::tcgetattr(tty_, &signals.saved) != 0) {
        ::close(tty_);
        tty_ = -1;
    }
    install_handlers();
    if (tty_ < 0) return;
    in_fd_ = tty_;
    enter_raw_mode();
    query_size();
    query_cursor();
    move_start_into_model();
    publish_restore();
}

TerminalDevice::~TerminalDevice() {
    restore();
    uninstall_handlers();
    if (tty_ >= 0) ::close(tty_);
    for (int& fd : signals.wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TerminalDevice::mark_untouched(Screen& screen) { screen.cells.fill(UNTOUCHED_CELL); }

void TerminalDevice::enter_raw_mode() {
    termios raw = signals.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    signals.tty = tty_;
    signals.raw = raw;
    signals.active = 1;
    ::tcsetattr(tty_, TCSANOW, &raw);
    signals.in_raw = 1;
}

void TerminalDevice::restore() {
    if (!signals.active || tty_ < 0) return;
    signals.active = 0;
    std::string bytes;
    renderer_.append_restore(bytes);
    if (signals.in_raw) write_out(bytes);
    ::tcsetattr(tty_, TCSANOW, &signals.saved);
    signals.in_raw = 0;
}

void TerminalDevice::publish_restore() {
    std::string bytes;
    renderer_.append_restore(bytes);
    const int slot = 1 - signals.restore_slot;
    const std::size_t len = std::min(bytes.size(), sizeof signals.restore[0]);
    std::memcpy(signals.restore[slot], bytes.data(), len);
    signals.restore_len[slot] = static_cast<std::sig_atomic_t>(len);
    signals.restore_slot = slot;
}

void TerminalDevice::query_size() {
    winsize size{};
    if (::ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        renderer_.resize(size.ws_col, size.ws_row);
}

// Asks the terminal where its cursor is; keys typed meanwhile stay queued.
void TerminalDevice::query_cursor() {
    write_out("\x1b[6n");
    decoder_.expect_cursor_report(true);
    const auto deadline = Clock::now() + std::chrono::milliseconds(CURSOR_REPORT_TIMEOUT_MS);
    while (!decoder_.cursor_report() && !input_ended_ && Clock::now() < deadline) pump_input(time_until(deadline));
    decoder_.expect_cursor_report(false);
    if (auto report = decoder_.cursor_report()) {
        start_col_ = report->first;
        start_row_ = report->second;
        cursor_reported_ = true;
    }
}

// A cursor below the model's last row on a tall terminal: scroll the shell's output up so that
// the cursor stands on the model's last row, where the program goes on from.
void TerminalDevice::move_start_into_model() {
    start_col_ = std::clamp(start_col_, 0, SCREEN_COLS - 1);
    if (start_row_ >= SCREEN_ROWS) {
        std::string bytes;
        winsize size{};
        const int rows = ::ioctl(tty_, TIOCGWINSZ, &size) == 0 ? size.ws_row : start_row_ + 1;
        bytes.append("\x1b[").append(std::to_string(rows)).append("H");
        bytes.append(static_cast<std::size_t>(start_row_ - (SCREEN_ROWS - 1)), '\n');
        start_row_ = SCREEN_ROWS - 1;
        bytes.append("\x1b[").append(std::to_string(start_row_ + 1)).append(";");
        bytes.append(std::to_string(start_col_ + 1)).append("H");
        write_out(bytes);
    }
    start_row_ = std::clamp(start_row_, 0, SCREEN_ROWS - 1);
    // What follows the shell's cursor is blank as a rule: the program's output there needs no
    // erasing of old content, and the prompt can come right after the program's last line.
    if (cursor_reported_) renderer_.assume_blank_from(start_col_, start_row_);
}

void TerminalDevice::initial_cursor(int& col, int& row) {
    col = start_col_;
    row = start_row_;
}

void TerminalDevice::write_out(const std::string& bytes) {
    std::size_t done = 0;
    while (tty_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(tty_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone; input will tell the program
        done += static_cast<std::size_t>(n);
    }
}

void TerminalDevice::draw(const Screen& screen) {
    frame_.clear();
    renderer_.render(screen, frame_);
    if (!frame_.empty()) write_out(frame_);
    publish_restore();
}

void TerminalDevice::present(const Screen& screen) {
    if (tty_ < 0) return;
    handle_signals();
    draw(screen);
    last_ = screen;
    last_.pending_bells = 0;  // a repaint must not ring again
    presented_ = true;
}

void TerminalDevice::handle_signals() {
    bool repaint = false;
    if (signals.resize_flag) {
        signals.resize_flag = 0;
        if (tty_ >= 0) query_size();
        repaint = true;
    }
    if (signals.continued_flag) {
        signals.continued_flag = 0;
        renderer_.invalidate();
        repaint = true;
    }
    if (repaint && presented_) draw(last_);
}

void TerminalDevice::read_available() {
    char buf[512];
    ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        last_input_ = Clock::now();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    input_ended_ = true;  // end of file, or EIO from a hung-up terminal
}

bool TerminalDevice::pump_input(std::chrono::microseconds timeout) {
    std::chrono::microseconds wait = timeout;
    if (decoder_.waiting()) {
        const auto esc_left = time_until(last_input_ + std::chrono::milliseconds(ESC_TIMEOUT_MS));
        wait = wait < std::chrono::microseconds(0) ? esc_left : std::min(wait, esc_left);
    }
    pollfd fds[2] = {{input_ended_ ? -1 : in_fd_, POLLIN, 0}, {signals.wake[0], POLLIN, 0}};
    timespec until{};
    until.tv_sec = static_cast<time_t>(wait.count() / 1000000);
    until.tv_nsec = static_cast<long>(wait.count() % 1000000) * 1000;
    const int ready = ::ppoll(fds, 2, wait < std::chrono::microseconds(0) ? nullptr : &until, nullptr);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        while (::read(signals.wake[0], drain, sizeof drain) > 0) {
        }
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_available();
    if (decoder_.waiting() && (input_ended_ || Clock::now() >= last_input_ + std::chrono::milliseconds(ESC_TIMEOUT_MS)))
        decoder_.timeout_elapsed();
    handle_signals();
    return ready != 0;
}

Input TerminalDevice::read_key() {
    for (;;) {
        if (signals.break_flag) {
            signals.break_flag = 0;
            return Input{Input::Kind::Break, Key{KEY_CTRL_C, 0}};
        }
        if (auto key = decoder_.next()) {
            if (key->ch == KEY_CTRL_C) return Input{Input::Kind::Break, *key};
            return Input{Input::Kind::Key, *key};
        }
        if (input_ended_ && !decoder_.waiting()) return Input{Input::Kind::End, Key{}};
        pump_input(std::chrono::microseconds(-1));
    }
}

bool TerminalDevice::break_pending() {
    if (!signals.break_flag && !input_ended_) pump_input(std::chrono::microseconds(0));
    return signals.break_flag || decoder_.break_queued();
}

void TerminalDevice::flush_input() {
    if (tty_ >= 0) ::tcflush(tty_, TCIFLUSH);
    decoder_.clear();
    signals.break_flag = 0;
}

void TerminalDevice::sleep_ms(unsigned ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (signals.break_flag || decoder_.break_queued()) return;
        if (input_ended_ && tty_ >= 0) return;  // hung up: the program should end soon
        const auto left = time_until(deadline);
        if (left <= std::chrono::microseconds(0)) return;
        // The kernel lets a poll timeout run 0.1% late; asking for a little less and then waiting
        // out the rest ends the pause on time.
        pump_input(left - left / 500);
    }
}

}  // namespace platform
