#pragma once
// What a maintenance run of the message base would trip on. In each file alone: a header or index
// record of a board outside 1 to 200, a header whose post date is no date. A header file against
// the files beside it: MSGINFO.BBS's counts, MSGIDX.BBS out of step, text blocks outside
// MSGTXT.BBS.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/dosfile.hpp"
#include "table/check.hpp"
#include "table/kinds.hpp"

namespace table {

// What keeps an active header from being read as a message ("Board 0 is outside 1 to 200", or a
// post date that is no date); nothing for one that reads.
std::optional<std::string> header_fault(std::span<const std::uint8_t> header);

// The faults of the records of a message base file, after `found`.
void check_base_records(const FileImage& image, std::vector<Finding>& found);

// A file of the base that is there but could not be read: its name and the DOS code.
struct UnreadFile {
    std::string name;
    int code;
};

// MSGHDR.BBS against MSGINFO.BBS, MSGIDX.BBS and MSGTXT.BBS in its directory; a file that is not
// there is a note, one that cannot be read raises UnreadFile.
std::vector<Finding> check_against_base(const FileImage& headers, platform::FileSystem& files);

}  // namespace table
