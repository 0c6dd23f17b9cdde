#pragma once
// veld-table survey: what the area table's keep limits would remove from the message base, area by
// area, read from the base's headers while the board may be writing them.
//
// The reading of the limits (ours: VELDOR's own handling of them is its own): a message's age is
// the days from its post date to today; KILLOLD N removes a message more than N days old,
// KILLRCVD N a received one (attribute bit 4) more than N days old, and KEEPCNT N the oldest
// (lowest numbered) messages of what the two day limits leave, down to N; 0 is no limit. A deleted
// message (bit 0) is not active and counts for nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "table/veld_table.hpp"

namespace table {

struct SurveyOptions {
    std::string base;  // --base DIR; empty: VELDINFO.DAT's MAILPATH, then here
    bool base_given = false;
    std::vector<std::string> drives;   // --drive C=DIR, each
    std::optional<std::string> today;  // --today YYYY-MM-DD; none: the local date
    std::optional<std::string> area;   // --area N (1 to 200); none: every area
    bool json = false;
};

// How the caller words a file that could not be read: "cannot read NAME: why (DOS error N)".
using ReadFailureLine = std::function<std::string(const std::string& name, int code)>;

// The survey's text or JSON on `io.out`, problems on `io.err`. Returns EXIT_OK, EXIT_WARNED when a
// header could not be read, EXIT_FOUND when there is no base, EXIT_CANNOT_READ when a file could
// not be read, EXIT_USAGE for a mistyped --today, --area or --drive.
int survey(const SurveyOptions& options, Io& io, const ReadFailureLine& cannot_read);

}  // namespace table
