#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Upper case for the letters a to z only; every other byte, the accented letters of code page 437
// included, stays as it is. At most 255 characters, as the strings that carry typed answers.
std::string UPS(std::string_view text);
inline std::string UPPER(std::string_view text) { return UPS(text); }

// How many records of `record_size` bytes a file of `file_size` bytes holds, as every tool says it:
// "12 records", or "12 records and a last one cut short (100 of 224 bytes)".
std::string records_text(std::size_t record_size, std::uint64_t file_size);

// Words in lines of at most `width` characters, broken at blanks; a longer word has a line of its own.
std::vector<std::string> wrapped(std::string_view words, std::size_t width);

}  // namespace common
