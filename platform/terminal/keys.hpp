#pragma once
// Key input: the terminal's byte sequences (xterm, VT220, rxvt, the Linux console, UTF-8 text)
// decoded into DOS key codes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos/device.hpp"
#include "platform/terminal/charset.hpp"

namespace platform {

// The modifier a cursor or function key is pressed with; of several, Alt wins over Ctrl over Shift.
enum class Modifier { None, Shift, Ctrl, Alt };

// The DOS key of a cursor key (Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del) or of F1-F12,
// named by the scan code it has alone (72 for Up, 59 for F1, 133 for F11), pressed with `mod`.
std::optional<Key> extended_key_with(std::uint8_t plain_scan, Modifier mod);

// Turns the terminal's input bytes into DOS keys and breaks. Pure: bytes in, keys out; the caller
// owns time and says when the short wait for the rest of an escape sequence has elapsed.
class KeyDecoder {
public:
    // Typed text beyond ASCII is read as `text` says (UTF-8 unless told).
    explicit KeyDecoder(TypedText text = {}) : text_(std::move(text)) {}

    void feed(std::string_view bytes);
    // No more bytes came in time: a waiting Esc is a lone Esc, an unfinished character is dropped.
    void timeout_elapsed();
    // The bytes so far end in an unfinished sequence: wait a little, then call timeout_elapsed().
    bool waiting() const { return !pending_.empty(); }
    // The next key, or the break that Ctrl-C is (which carries its key, character 3).
    std::optional<Input> next();
    // Takes the first `key` out of the queue, if there; the others stay queued.
    bool take(Key key);
    // A break among the decoded keys, which stay queued.
    bool break_queued() const { return breaks_ > 0; }
    void clear();

    // The next cursor position report (CSI row;col R) is taken as the answer to our query; it
    // arrives as 0-based column and row. A report at any other time (one that came too late) is
    // dropped: a report is never a key.
    void expect_cursor_report(bool expect) { expect_report_ = expect; }
    std::optional<std::pair<int, int>> cursor_report() const { return report_; }

private:
    void decode(bool flush);
    // Bytes used by the key at the start of `bytes`; 0 when it is not complete yet.
    std::size_t decode_one(std::string_view bytes, bool flush);
    std::size_t decode_escape(std::string_view bytes, bool flush);
    std::size_t decode_text(std::string_view bytes, bool flush);  // a character beyond ASCII
    void emit(Key key);

    TypedText text_;
    std::string pending_;
    std::deque<Key> keys_;
    std::size_t breaks_ = 0;  // the breaks among keys_, counted so that a look costs nothing per key queued
    bool after_cr_ = false;
    bool expect_report_ = false;
    std::optional<std::pair<int, int>> report_;
};

}  // namespace platform
