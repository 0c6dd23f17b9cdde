#include "platform/terminal/keys.hpp"

#include "platform/dos/ascii.hpp"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Ctrl-C is the keyboard's Ctrl-Break. A terminal in our mode turns it into SIGINT (so that it can
// end a wait outside the device too); from a pipe, a file or a terminal that leaves it alone it
// arrives as its byte.
constexpr bool is_break(Key key) { return key == Key{KEY_CTRL_C, 0}; }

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
    return {static_cast<std::uint8_t>(58 + k), static_cast<std::uint8_t>(83 + k), static_cast<std::uint8_t>(93 + k),
            static_cast<std::uint8_t>(103 + k)};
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

}  // namespace

std::optional<Key> extended_key_with(std::uint8_t plain_scan, Modifier mod) {
    constexpr ExtendedKey CURSOR_KEYS[] = {KEY_UP,  KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_HOME,
                                           KEY_END, KEY_PGUP, KEY_PGDN, KEY_INS,   KEY_DEL};
    for (const ExtendedKey& key : CURSOR_KEYS)
        if (key.plain == plain_scan) return extended(key, mod);
    for (int n = 1; n <= 12; ++n)
        if (function_key(n).plain == plain_scan) return extended(function_key(n), mod);
    return std::nullopt;
}

namespace {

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
    ch = static_cast<std::uint8_t>(ascii_lower(static_cast<char>(ch)));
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
    case 1:
    case 7: return KEY_HOME;
    case 2: return KEY_INS;
    case 3: return KEY_DEL;
    case 4:
    case 8: return KEY_END;
    case 5: return KEY_PGUP;
    case 6: return KEY_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function_key(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function_key(n - 11);
    case 23:
    case 24: return function_key(n - 12);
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

// Alt with a key that types a control byte, as the PC keyboard gives it: an extended key.
std::optional<Key> alt_control(std::uint8_t byte) {
    switch (byte) {
    case '\r': return Key{0, 28};  // Alt+Enter
    case 0x7F:
    case '\b': return Key{0, 14};   // Alt+Backspace, as DEL or ^H
    case '\t': return Key{0, 165};  // Alt+Tab
    default: return std::nullopt;
    }
}

// The numeric keypad in application mode (ESC O p..y and friends), as the characters it types.
std::optional<Key> keypad_key(std::uint8_t final_byte) {
    if (final_byte >= 'p' && final_byte <= 'y') return Key{static_cast<std::uint8_t>('0' + final_byte - 'p'), 0};
    switch (final_byte) {
    case 'n': return Key{'.', 0};
    case 'k': return Key{'+', 0};
    case 'm': return Key{'-', 0};
    case 'j': return Key{'*', 0};
    case 'o': return Key{'/', 0};
    case 'l': return Key{',', 0};
    case 'X': return Key{'=', 0};
    case 'M': return Key{KEY_ENTER, 0};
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
    return {i + 1, keypad_key(final_byte)};
}

// An X10 mouse report, ESC [ M and three bytes (button, column, row), each of them any byte: dropped.
Parsed parse_x10_mouse(std::string_view s, bool flush) {
    constexpr std::size_t SIZE = 6;
    if (s.size() < SIZE) return flush ? Parsed{s.size(), std::nullopt} : Parsed{};
    return {SIZE, std::nullopt};
}

// CSI: parameters, intermediates, one final byte. rxvt ends its modified keys in $ ^ @. What the
// terminal sends on its own is no key: a cursor position report (CSI row ; col R, taken as the
// answer to our query or dropped when it comes late; xterm's Shift/Ctrl/Alt+F3 share its form and
// so are dropped too) and a mouse report (SGR: CSI < ... M or m; X10 above).
Parsed parse_csi(std::string_view s, bool alt, bool flush) {
    if (s.size() >= 3 && s[2] == '[') return parse_linux_function(s);
    if (s.size() >= 3 && s[2] == 'M') return parse_x10_mouse(s, flush);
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
    if (final_byte == 'R' && params.size() == 2) return {used, std::nullopt, std::pair{params[1] - 1, params[0] - 1}};
    if (auto key = letter_key(final_byte)) return {used, extended(*key, mod_param())};
    if (auto key = rxvt_arrow(final_byte)) return {used, extended(*key, alt ? Modifier::Alt : Modifier::Shift)};
    if (final_byte == 'Z') return {used, Key{0, SCAN_SHIFT_TAB}};
    if (auto key = tilde_key(params[0])) {
        switch (final_byte) {
        case '~': return {used, extended(*key, mod_param())};
        case '^':
        case '@': return {used, extended(*key, alt ? Modifier::Alt : Modifier::Ctrl)};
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
    if (second == KEY_ESC) {
        // rxvt sends Alt plus a cursor key as ESC and the key's own sequence.
        if (s.size() < 3) return flush ? lone_esc() : 0;
        if (s[2] != '[' && s[2] != 'O') return lone_esc();
        alt = true;
        seq = s.substr(1);
        second = static_cast<std::uint8_t>(seq[1]);
    }
    if (second == '[' || second == 'O') {
        Parsed parsed = second == '[' ? parse_csi(seq, alt, flush) : parse_ss3(seq, alt);
        if (parsed.used == 0) return flush ? lone_esc() : 0;
        if (parsed.key) emit(*parsed.key);
        if (parsed.report && expect_report_) {
            report_ = parsed.report;
            expect_report_ = false;
        }
        return parsed.used + (alt ? 1 : 0);
    }
    if (auto key = alt_control(second)) {
        emit(*key);
        return 2;
    }
    // Esc before another control byte (a line end from a file, Ctrl-C) is Esc, then that byte.
    if (second < 0x20 || second >= 0x7F) return lone_esc();
    if (auto scan = alt_scan(second)) emit(Key{0, *scan});
    // Alt with a key the PC keyboard gives no code for is dropped.
    return 2;
}

std::size_t KeyDecoder::decode_text(std::string_view s, bool flush) {
    const TypedText::Char c = text_.decode(s, flush);
    if (c.cp437) emit(Key{c.cp437, 0});
    return c.used;
}

std::size_t KeyDecoder::decode_one(std::string_view s, bool flush) {
    auto b = static_cast<std::uint8_t>(s[0]);
    const bool after_cr = after_cr_;
    after_cr_ = b == '\r';
    if (b == KEY_ESC) return decode_escape(s, flush);
    if (b >= 0x80) return decode_text(s, flush);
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

void KeyDecoder::emit(Key key) {
    keys_.push_back(key);
    if (is_break(key)) ++breaks_;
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

std::optional<Input> KeyDecoder::next() {
    if (keys_.empty()) return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    if (!is_break(key)) return Input{Input::Kind::Key, key};
    --breaks_;
    return Input{Input::Kind::Break, key};
}

bool KeyDecoder::take(Key key) {
    const auto found = std::find(keys_.begin(), keys_.end(), key);
    if (found == keys_.end() || is_break(key)) return false;
    keys_.erase(found);
    return true;
}

void KeyDecoder::clear() {
    pending_.clear();
    keys_.clear();
    breaks_ = 0;
    after_cr_ = false;
}

}  // namespace platform
