#pragma once
// A file as a JSON document, and a document checked and turned back into the file's bytes.
//
// Every document holds "format" (the kind's id), "version" (1) and "record" (the record type's
// name, which for MESSAGES.RA tells the RemoteAccess release: MESSAGERECORD or RA2MESSAGERECORD;
// without it, a whole file gets the kind's first layout and a merge the file's own). An area file adds "records" (how many records the file holds) and "areas", one object per
// area with "area" (its number from 1) and every field of its record; a single-record file has its
// record's fields beside those keys. Fields go by their declared names: strings as UTF-8, numbers,
// booleans, enumerations by the names of their values, flags as four numbers, nested records as
// objects, reserved bytes as hex. "tails" holds, in hex, the bytes behind a string's counted
// characters where they are not all zero, so a document gives back every byte of its file.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dos/dosfile.hpp"
#include "table/kinds.hpp"

namespace table {

using Json = nlohmann::ordered_json;

inline constexpr int JSON_VERSION = 1;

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
    bool merge = false;  // the document's areas and fields over the file's, not a file of its own
    std::string target;  // the file to write; empty: the kind's own name
};

// Problems found in a document, each "area 17: KEEPCNT 70000 is above 65535".
using Problems = std::vector<std::string>;

// Checks every value of the document and builds the file's new bytes. A merge reads the target as
// it is (deny-none): a missing target counts as empty; a failing read raises the runtime error.
LoadPlan plan_load(const Json& document, const LoadRequest& request, platform::FileSystem& files, Problems& problems);

}  // namespace table
