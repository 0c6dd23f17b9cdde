#pragma once
// What load takes and what it writes, bounded by what its files can be. The largest document is
// worked out from the record layouts (a record whose every field has its widest JSON, as show
// --json writes it) for the most records load writes, with room for the whitespace a person or jq
// may add; a text larger than that is refused before it is parsed, and a parse stops at the first
// object, array or document that holds more than such a document does. A file that check would
// call faulty (more areas than a table holds, a system record of another length, a value out of
// its field's range) is written only when --as-is says that a file is being restored as it was.
// Problems are reported as a terminal shows them: the first few, each in at most a few lines of
// 80 columns, and how many more there were.
#include <cstddef>
#include <string>
#include <vector>

#include "common/fields.hpp"
#include "table/json_shape.hpp"
#include "table/json_stream.hpp"
#include "table/values.hpp"

namespace table {

struct LoadLimits {
    std::size_t text;  // the most bytes of JSON one load reads, for all its documents
    DocumentLimits document;
};

// Without `as_is`, those of the files check calls sound: at most MAX_AREAS records, a single
// record of its own length. With it, files of up to MOST_RECORDS records, and single records with
// as many bytes behind them as such a file holds.
LoadLimits load_limits(bool as_is);

// A problem for each fault check would find in the file the plan writes, after one that says so.
void refuse_faulty_file(const LoadPlan& plan, const common::RecordLayout& layout, const Place& place);

// The lines that report the problems, each led by `lead`: the first Problems::KEPT problems, each
// in at most a few lines of LINE_COLUMNS (the lines after its first indented), then how many more
// there were.
inline constexpr std::size_t LINE_COLUMNS = 80;
std::vector<std::string> problem_lines(const Problems& problems, const std::string& lead);

}  // namespace table
