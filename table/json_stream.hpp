#pragma once
// The documents of a JSON text, one after the other as show --json writes them for several files,
// read with two refusals a plain parse lacks: a key given twice in one object (which would keep
// only its last value, without a word), and nesting deeper than MAX_DEPTH (a document of this
// program is five levels deep; a hostile one of 100 000 levels would exhaust the stack of the
// code that walks it).
#include <cstddef>
#include <string>
#include <vector>

#include "table/values.hpp"

namespace table {

inline constexpr std::size_t MAX_DEPTH = 64;

struct ParsedDocuments {
    std::vector<Json> documents;
    std::vector<std::string> refusals;  // "document 2: area 5: NAME is given twice"; "" leads for one document
};

// Throws Json::exception for text that is not JSON (its message says the line and column).
ParsedDocuments parse_documents(const std::string& text);

}  // namespace table
