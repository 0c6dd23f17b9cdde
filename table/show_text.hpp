#pragma once
// A file as a readable table: a heading, then one row per area (number, name, keep limits, type,
// kinds and the flags that are set) or per record of a message base file, or one line per field of
// a single record.
#include <string>

#include "table/kinds.hpp"

namespace table {

struct TextOptions {
    bool all_areas = false;  // also the areas whose records are all zero
    bool terminal = false;   // headings in bold; plain text otherwise
};

std::string show_text(const FileImage& image, const TextOptions& options);

}  // namespace table
