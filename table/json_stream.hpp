#pragma once
// The documents of a JSON text, one after the other as show --json writes them for several files,
// read with two refusals a plain parse lacks: a key given twice in one object (which would keep
// only its last value, without a word), and nesting deeper than MAX_DEPTH (a document of this
// program is five levels deep; a hostile one of 100 000 levels would exhaust the stack of the
// code that walks it); and beside them the limits of a document's size.
#include <cstddef>
#include <string>
#include <vector>

#include "table/values.hpp"

namespace table {

inline constexpr std::size_t MAX_DEPTH = 64;

// The most a document may hold, counted as it is read: the parse stops at the first thing past
// them, so that a document costs no more time or memory than the largest one that can be loaded.
struct DocumentLimits {
    std::size_t documents;  // of the text
    std::size_t keys;       // of one object
    std::size_t elements;   // of one array
    std::size_t values;     // of one document, its objects and arrays among them
    std::string beyond;     // what a refusal adds: when larger documents are taken
};

struct ParsedDocuments {
    std::vector<Json> documents;
    Problems refusals;  // "document 2: area 5: NAME is given twice"; "" leads for one document
};

// Throws Json::exception for text that is not JSON (its message says the line and column).
ParsedDocuments parse_documents(const std::string& text, const DocumentLimits& limits);

}  // namespace table
