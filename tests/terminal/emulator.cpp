#include "tests/terminal/emulator.hpp"

#include <vterm.h>

#include <cstdint>
#include <string>

#include "platform/dos/cp437.hpp"

namespace pty_test {
namespace {

constexpr int ANSI_TO_DOS[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t VGA[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A colour as a DOS colour number: ANSI indexes map back through the blue/red swap, RGB values
// through the VGA palette.
int dos_colour(const VTermColor& colour, bool is_default) {
    if (is_default) return DEFAULT_COLOUR;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        int idx = colour.indexed.idx;
        return idx < 16 ? ANSI_TO_DOS[idx & 7] + (idx & 8) : OTHER_COLOUR;
    }
    for (int c = 0; c < 16; ++c)
        if (colour.rgb.red == VGA[c][0] && colour.rgb.green == VGA[c][1] && colour.rgb.blue == VGA[c][2]) return c;
    return OTHER_COLOUR;
}

}  // namespace

struct EmulatorCallbacks {
    static int property(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Emulator*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
        if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blink_ = value->boolean;
        return 1;
    }
    static int scrollback(int, const VTermScreenCell*, void* user) {
        ++static_cast<Emulator*>(user)->scrolled_off_;
        return 1;
    }
    static void reply(const char* bytes, std::size_t len, void* user) {
        static_cast<Emulator*>(user)->answer(std::string_view(bytes, len));
    }
    static int bell(void* user) {
        ++static_cast<Emulator*>(user)->bells_;
        return 1;
    }
    // Set by name: libvterm releases add members (sb_clear in 0.3), which stay null here.
    static VTermScreenCallbacks screen() {
        VTermScreenCallbacks callbacks{};
        callbacks.settermprop = &property;
        callbacks.bell = &bell;
        callbacks.sb_pushline = &scrollback;
        return callbacks;
    }
    static inline const VTermScreenCallbacks SCREEN = screen();
};

Emulator::Emulator(int cols, int rows, bool utf8) : cols_(cols), rows_(rows) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    vterm_output_set_callback(vt_, &EmulatorCallbacks::reply, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &EmulatorCallbacks::SCREEN, this);
    vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() { vterm_free(vt_); }

void Emulator::show_bold_bright() { vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1); }

namespace {

// The length of the escape sequence at the start of `bytes` (ESC, then a CSI's parameters and final
// byte, or intermediates and a final byte), 0 while it is not whole.
std::size_t escape_length(std::string_view bytes) {
    std::size_t at = 1;
    if (bytes.size() > 1 && bytes[1] == '[') {
        for (at = 2; at < bytes.size(); ++at)
            if (bytes[at] >= 0x40 && bytes[at] <= 0x7E) return at + 1;
        return 0;
    }
    while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
    return at < bytes.size() ? at + 1 : 0;
}

// Sequences that erase cells or bring blank rows in: ED, EL, ECH, IL, DL, SU, SD, ICH, DCH; IND,
// NEL, RI; LF, VT and FF (a scroll at the bottom margin).
bool erases(std::string_view sequence) {
    if (sequence.size() == 1) return sequence[0] == '\n' || sequence[0] == '\v' || sequence[0] == '\f';
    if (sequence.size() == 2) return sequence[1] == 'D' || sequence[1] == 'E' || sequence[1] == 'M';
    return sequence[1] == '[' && std::string_view("JKXLMST@P").find(sequence.back()) != std::string_view::npos;
}

}  // namespace

void Emulator::show(std::string_view bytes) {
    if (erases_in_pen_) return feed(bytes);
    pending_.append(bytes);
    std::string_view rest = pending_;
    while (!rest.empty()) {
        const std::size_t control = rest.find_first_of("\x1b\n\v\f");
        feed(rest.substr(0, control));
        if (control == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(control);
        const std::size_t length = rest[0] == '\x1b' ? escape_length(rest) : 1;
        if (length == 0) break;  // the rest comes with the next bytes
        if (erases(rest.substr(0, length)))
            feed_erasing_in_default(rest.substr(0, length));
        else
            feed(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    pending_.erase(0, pending_.size() - rest.size());
}

void Emulator::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

// The sequence with the pen's background the default one meanwhile.
void Emulator::feed_erasing_in_default(std::string_view sequence) {
    VTermValue background{};
    vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_BACKGROUND, &background);
    feed("\x1b[49m");
    feed(sequence);
    const VTermColor& colour = background.color;
    if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return;
    const std::string sgr = VTERM_COLOR_IS_INDEXED(&colour)
                                ? "\x1b[48;5;" + std::to_string(colour.indexed.idx) + "m"
                                : "\x1b[48;2;" + std::to_string(colour.rgb.red) + ";" +
                                      std::to_string(colour.rgb.green) + ";" + std::to_string(colour.rgb.blue) + "m";
    feed(sgr);
}

void Emulator::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
}

TermCell Emulator::cell(int col, int row) const {
    VTermScreenCell vcell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &vcell);
    TermCell result;
    result.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vcell.chars[i] != 0; ++i)
        platform::append_utf8(result.text, vcell.chars[i]);
    if (result.text.empty()) result.text = " ";
    result.fg = dos_colour(vcell.fg, VTERM_COLOR_IS_DEFAULT_FG(&vcell.fg));
    result.bg = dos_colour(vcell.bg, VTERM_COLOR_IS_DEFAULT_BG(&vcell.bg));
    return result;
}

std::string Emulator::row_text(int row) const {
    std::string text;
    for (int col = 0; col < cols_; ++col) text += cell(col, row).text;
    return text;
}

std::string Emulator::screen_text() const {
    std::string text;
    for (int row = 0; row < rows_; ++row) text += row_text(row) + "\n";
    return text;
}

int Emulator::cursor_col() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

int Emulator::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

}  // namespace pty_test
