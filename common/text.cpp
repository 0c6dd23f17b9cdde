#include "common/text.hpp"

#include <algorithm>

#include "platform/dos/ascii.hpp"

namespace common {

std::string UPS(std::string_view text) { return platform::ascii_upper(text.substr(0, 255)); }

std::string records_text(std::size_t record_size, std::uint64_t file_size) {
    const std::string whole = std::to_string(file_size / record_size) + " records";
    const std::uint64_t part = file_size % record_size;
    if (part == 0) return whole;
    return whole + " and a last one cut short (" + std::to_string(part) + " of " + std::to_string(record_size) +
           " bytes)";
}

std::vector<std::string> wrapped(std::string_view words, std::size_t width) {
    std::vector<std::string> lines;
    for (std::size_t start = words.find_first_not_of(' '); start != std::string_view::npos;) {
        const std::size_t end = std::min(words.find(' ', start), words.size());
        const std::string_view word = words.substr(start, end - start);
        if (lines.empty() || lines.back().size() + 1 + word.size() > width)
            lines.emplace_back(word);
        else
            lines.back().append(" ").append(word);
        start = words.find_first_not_of(' ', end);
    }
    return lines;
}

}  // namespace common
