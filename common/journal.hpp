#pragma once
// A record saved in place, old or new after a power cut, never a mix: the bytes the save overwrites
// are first kept in a journal beside the file (VELDOR2.DAT's is VELDOR2.JNL), synced with its
// directory, then the record is written and synced, then the journal is removed. A journal still
// there means a save did not finish: the next program that opens the file puts the kept bytes back
// (and cuts the file to its old length) before it reads or writes a record. The save stays in
// place because other programs hold the file open while it is saved; the journal is made by the
// safe replace as a name of its own (a symbolic link there is replaced, never followed).
// A save whose backup (common/backup.hpp) is renamed into place after the record is synced keeps
// its journal until that rename is on the disk: a journal found beside a file that holds all the
// save wrote, and a backup that is exactly the file before the save, is of a save that finished,
// and is only removed; any other is put back.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"

namespace common {

// The journal of the file `name`: the same name with the extension JNL.
std::string journal_name(std::string_view name);

// Writes `bytes` at `offset` into the open file `file`, known as `name`, and syncs it, kept in the
// journal meanwhile. The caller holds the file's update lock. A failure raises the runtime error at
// `loc`, the save undone and its journal removed (left for the next run where that fails too).
void write_journaled(platform::FileSystem& files, platform::DosFile& file, std::string_view name, std::uint64_t offset,
                     std::span<const std::uint8_t> bytes, platform::CallSite loc = {});

// write_journaled() with its journal kept until the caller says how the save ends: finish() when
// the save stands (the journal removed), undo() when it does not (the kept bytes put back, then
// the journal removed; where that fails, the journal stays for the next run to put back).
class JournaledSave {
public:
    JournaledSave(platform::FileSystem& files, platform::DosFile& file, std::string_view name, std::uint64_t offset,
                  std::span<const std::uint8_t> bytes, platform::CallSite loc = {});
    void finish();
    void undo() noexcept;

    struct Kept {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // of the file before the save
        std::vector<std::uint8_t> old;
        std::uint32_t written = 0;  // how many bytes the save writes at `offset`
        std::uint32_t written_sum = 0;
    };

private:
    platform::FileSystem& files_;
    platform::DosFile& file_;  // put back through the file the save writes
    std::string name_;
    Kept kept_;
    platform::CallSite loc_;
};

// Puts back what a save of `name` that did not finish overwrote, when its journal is there, under
// the file's update lock, and removes the journal; a journal cut short itself (the save had not
// begun to write) is only removed. Nothing is done for a file this runner may not write.
void roll_back_unfinished_save(platform::FileSystem& files, std::string_view name, platform::CallSite loc = {});

}  // namespace common
