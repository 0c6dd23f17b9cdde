#pragma once
// A file as a JSON document, and a document checked and turned back into the file's bytes.
//
// Every document holds "format" (the kind's id), "version" (1) and "record" (the record type's
// name, which for MESSAGES.RA tells the RemoteAccess release: MESSAGERECORD or RA2MESSAGERECORD;
// without it, a kind of one layout gets that one and a merge the file's own). An area file adds
// "records" (how many records the file holds) and "areas", one object per area with "area" (its
// number from 1) and every field of its record; a single-record file has its record's fields
// beside those keys, and "beyond", in hex, the bytes the file holds behind its record. A message
// base file has "records" and "entries", every record with "entry" (its number from 1) and its
// fields; load refuses it, as the board keeps those files. "length" is
// the file's length where it is not that of its whole records. Fields go by their declared names
// as values.hpp says, so a document gives back every byte of its file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dosfile.hpp"
#include "table/kinds.hpp"
#include "table/values.hpp"

namespace table {

inline constexpr int JSON_VERSION = 1;
// The most records a document may give an area file: far more than any board's file holds.
inline constexpr std::size_t MOST_RECORDS = 65535;

// The names of the kind's record layouts, as "record" gives them.
std::vector<std::string_view> layout_names(const FileKind& kind);

// With `all_areas` false, areas whose records are all zero are left out (they read back as zeros).
Json to_json(const FileImage& image, bool all_areas);

// What a load writes: the file's whole new content.
struct LoadPlan {
    const FileKind* kind = nullptr;
    std::string target;
    std::vector<std::uint8_t> bytes;
    platform::UpdateLock update;  // a merge's, from the read of the file to its replace
};

struct LoadRequest {
    bool merge = false;         // the document's areas and fields over the file's, not a file of its own
    bool clear_others = false;  // a whole load clears the areas in use that the document leaves out
    std::string target;         // the file to write; empty: the kind's own name
    bool as_is = false;         // a file check calls faulty is written too, as a file restored as it was
};

// Checks every value of the document and builds the file's new bytes. A merge reads the target as
// it is (deny-none): a missing target counts as empty; a failing read raises the runtime error. A
// whole load of an area document is refused when the target holds areas in use that it does not
// list, unless `clear_others` (a document show --json wrote lists them all); so is a document
// without "record" for a kind of several layouts, and, unless `as_is`, one of a file that check
// would call faulty.
LoadPlan plan_load(const Json& document, const LoadRequest& request, platform::FileSystem& files, Problems& problems);

}  // namespace table
