#pragma once
// The area table as the area editor uses it: opened for update for the whole run, one BOARDRECORD
// read or written at a time by its 0-based record index.
#include <cstddef>
#include <functional>
#include <string>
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

    // Opens the table in the program's file mode, once a save that did not finish is rolled back
    // (common/journal.hpp). A table that cannot be opened is created empty
    // (one that exists, or that a converter renames into place meanwhile, is opened, never emptied);
    // when that fails too (a read-only table, a directory of that name) the table stays closed, which
    // the first read reports as error 103. Too many open files stops at once with 4, and a symbolic
    // link that is not followed (another user's, a link to nothing) with 5 and the line naming it.
    void open(platform::CallSite loc = {});

    // Record `index` into `rec`. Bytes the file does not hold (an area past its end) read as zeros,
    // so a new, empty table shows empty areas.
    void read(std::size_t index, BOARDRECORD& rec, platform::CallSite loc = {});

    // Saves what `change` sets into record `index` as the file holds it at the moment of the save,
    // under the update lock and into the file the table's name refers to then, so what another
    // program wrote meanwhile into the record's other fields, or into other records, stays. Synced to
    // the disk through the journal, so a power cut leaves the record old or new; records between the old end and `index` are written as zero records, so the file
    // stays a run of whole records. Returns the record as saved.
    BOARDRECORD update(std::size_t index, const std::function<void(BOARDRECORD&)>& change, platform::CallSite loc = {});

    void close(platform::CallSite loc = {});

private:
    // A converter replaces the table by renaming a new file over it: the open file is then no longer
    // the table, and is left for the one the name refers to now.
    void follow_name(platform::CallSite loc);
    void read_record(std::size_t index, BOARDRECORD& rec, platform::CallSite loc);
    void write_record(std::size_t index, const BOARDRECORD& rec, platform::CallSite loc);
    // The table is closed: error 103, with what refused it.
    [[noreturn]] void not_open(platform::CallSite loc) const;

    platform::FileSystem& files_;
    platform::DosFile file_;
    std::string refusal_;  // why the table could be neither opened nor created, where the code alone does not say
};

}  // namespace common
