#pragma once
// The area table as the area editor uses it: opened for update for the whole run, one BOARDRECORD
// read or written at a time by its 0-based record index.
#include <cstddef>
#include <string_view>

#include "common/boardrecord.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"

namespace common {

// The name the editor opens the table by; case-blind, so it finds VELDOR2.DAT.
inline constexpr std::string_view AREA_TABLE_OPEN_NAME = "veldor2.dat";

class AreaTable {
public:
    explicit AreaTable(platform::FileSystem& files) : files_(files) {}

    // Opens the table in the program's file mode. A table that does not exist is created empty (and
    // one that a converter renames into place meanwhile is opened, not emptied); a table that exists
    // but cannot be opened stops with that open's error, so it is never emptied. A failed creation
    // leaves the table closed, which the first read reports as error 103.
    void open(platform::CallSite loc = {});

    // Record `index` into `rec`. Bytes the file does not hold (an area past its end) read as zeros,
    // so a new, empty table shows empty areas.
    void read(std::size_t index, BOARDRECORD& rec, platform::CallSite loc = {});

    // `rec` at record `index`, synced to the disk. Records between the old end and `index` are
    // written as zero records, so the file stays a run of whole records.
    void write(std::size_t index, const BOARDRECORD& rec,
               platform::CallSite loc = {});

    void close(platform::CallSite loc = {});

private:
    // A converter replaces the table by renaming a new file over it: the open file is then no longer
    // the table, and is left for the one the name refers to now.
    void follow_name(platform::CallSite loc);

    platform::FileSystem& files_;
    platform::DosFile file_;
};

}  // namespace common
