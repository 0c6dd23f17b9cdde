#pragma once
// A field's value as text: CP437 characters as UTF-8, control bytes as their glyphs, so no byte of
// a file ever reaches a terminal as a control; numbers, names of enumeration values, hex bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.hpp"

namespace table {

// As the console shows the bytes: every byte its glyph (NUL a blank).
std::string shown_text(std::string_view cp437);
// Text from outside the files (a file's name, a key of a JSON document) as it may reach the
// terminal: control bytes as their CP437 glyphs, a C1 control character (U+0080 to U+009F) as
// U+FFFD, everything else as it is.
std::string printable(std::string_view text);
// As a JSON string carries them: every byte its glyph but NUL, which stays U+0000, so each byte
// has a character of its own and the text reads back to the same bytes.
std::string json_text(std::string_view cp437);
// Back to CP437: a control character as its own byte, any other character as the byte that shows
// it. `utf8` must be valid UTF-8; on a character CP437 lacks, that character.
struct Cp437Result {
    std::string bytes;
    std::optional<char32_t> missing;
};
Cp437Result cp437_of_json(std::string_view utf8);

// Names as a sentence lists them: "A, B or C".
std::string listed(std::span<const std::string_view> names);

std::string hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> bytes_of_hex(std::string_view text);

// The bytes of a string field behind its counted characters.
std::span<const std::uint8_t> tail_of(const common::FieldInfo& f, std::span<const std::uint8_t> record);
std::string string_value(const common::FieldInfo& f, std::span<const std::uint8_t> record);

// A field of a record as one short text: a string as shown_text, numbers in decimal, a boolean as
// true or false, an enumeration by the name of its value, flags as four numbers, reserved bytes in
// hex. A value outside its type's range shows as its number.
std::string shown_value(const common::FieldInfo& f, std::span<const std::uint8_t> record);

}  // namespace table
