#include "common/suserrecord.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/backup.hpp"
#include "common/journal.hpp"
#include "platform/dos/errors.hpp"

namespace common {

namespace {

// Whether `record` is saved into the file in place: a file of the record's length, or a new one.
bool saved_in_place(platform::DosFile& file, std::span<const std::uint8_t> record, platform::CallSite loc) {
    const std::uint64_t size = file.size(loc);
    return size == 0 || size == record.size();
}

// `replace_whole` run on the closed file (our own sharing lock, an exclusive one, would keep the
// replace from reading it), then `file` is the new file, opened in `mode`.
template <typename Replace>
void replaced_whole(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                    platform::OpenMode mode, platform::CallSite loc, Replace replace_whole) {
    file.close(loc);
    replace_whole();
    platform::OpenResult reopened = files.open(name, mode);
    if (!reopened.ok()) platform::fail(reopened.error, std::move(reopened.detail), loc);
    file = std::move(reopened.file);
}

}  // namespace

void set_log(SUSERRECORD& ur, const LogChoice& choice) {
    ur.set(SUSERRECORD::LOGS, choice.logs);
    ur.set(SUSERRECORD::LOGNAME, choice.logname);
}

void read_system_record(platform::DosFile& file, SUSERRECORD& ur, platform::CallSite loc) {
    ur.clear();
    file.seek(0, loc);
    file.read_some(ur.span(), loc);
    file.seek(0, loc);
}

platform::OpenResult create_system_file(platform::FileSystem& files) {
    return files.create(SYSTEM_RECORD_NAME, files.file_mode().share);
}

void save_record_file(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                      platform::OpenMode mode, std::span<const std::uint8_t> record, platform::CallSite loc) {
    roll_back_unfinished_save(files, name, loc);
    if (saved_in_place(file, record, loc)) {
        write_journaled(files, file, name, 0, record, loc);
        return;
    }
    replaced_whole(files, file, name, mode, loc,
                   [&] { files.replace(name, record, platform::CreateFailure::OwnCode, loc); });
}

// What the pair (file, backup) is at every step, whatever ends the run there (a refusal, a failure,
// a kill, a power cut): (old file, older backup) or (new file, backup = exactly the old file).
// 1. The caller holds the file's update lock: no other run's save changes it until the end, so
//    the bytes read now are the file the save overwrites. A save that did not finish is rolled back
//    first (common/journal.hpp), so they are whole.
// 2. The backup's temporary file is written with them and synced (FileSystem::replace_after): a
//    refusal or failure here removes it, and nothing else has changed.
// 3. The save in place: the journal written and synced, the record written and synced. A failure
//    puts the old bytes back and removes the temporary backup. A kill or a power cut leaves the
//    journal, and the next program that opens the file puts the old record back: the backup is
//    still the older one.
// 4. The backup is renamed into place, then its directory synced. A failed rename puts the old
//    record back (the journal's bytes) and removes the journal. A kill or a power cut from the
//    rename until the journal is removed leaves a journal beside a file that holds the whole new
//    record: when the backup on the disk is exactly the old file, the save finished and the
//    journal is only removed; when the rename did not reach the disk, the backup is the older one
//    and the journal puts the old record back. A failed directory sync leaves the journal to the
//    next run for the same reason, and is raised as a failure after the rename (in place).
// 5. The journal is removed: the save is done.
// A file of another length than a record is replaced whole, its backup a step of that replace
// (replace_keeping_backup), which keeps the same pair.
bool save_record_keeping_backup(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                                platform::OpenMode mode, std::span<const std::uint8_t> record, platform::CallSite loc) {
    roll_back_unfinished_save(files, name, loc);
    if (!saved_in_place(file, record, loc)) {
        bool kept = false;
        replaced_whole(files, file, name, mode, loc, [&] {
            kept = replace_keeping_backup(files, name, record, platform::CreateFailure::OwnCode, loc);
        });
        return kept;
    }
    const std::vector<std::uint8_t> old = file.read_whole(loc);
    if (std::ranges::equal(old, record)) {
        write_journaled(files, file, name, 0, record, loc);
        return false;
    }
    const std::string backup = backup_name(name);
    files.drop_link(backup, loc);
    std::optional<JournaledSave> save;
    try {
        files.replace_after(
            backup, old, platform::CreateFailure::OwnCode, [&] { save.emplace(files, file, name, 0, record, loc); },
            loc);
    } catch (const platform::RuntimeError& error) {
        if (save && !error.in_place) save->undo();
        throw;
    }
    save->finish();
    return true;
}

}  // namespace common

namespace common {

void save_system_fields(platform::FileSystem& files, platform::DosFile& file, SUSERRECORD& ur,
                        std::span<const StringField> fields, platform::CallSite loc) {
    platform::UpdateLock lock = files.lock_with(file, SYSTEM_RECORD_NAME, files.file_mode(), loc);
    SUSERRECORD now;
    read_system_record(file, now, loc);
    for (const StringField& field : fields) now.set(field, ur.get(field));
    ur = now;
    save_record_file(files, file, SYSTEM_RECORD_NAME, files.file_mode(), ur.span(), loc);
}

bool write_system_file(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                       platform::OpenMode mode, const SUSERRECORD& ur, platform::CallSite loc) {
    platform::OpenResult opened = files.open(name, mode);
    if (opened.error == platform::dos_error::FILE_NOT_FOUND) opened = files.create_new(name, mode);
    if (!opened.ok()) platform::fail(opened.error, std::move(opened.detail), loc);
    file = std::move(opened.file);
    bool kept = false;
    try {
        platform::UpdateLock lock = files.lock_with(file, name, mode, loc);
        if (opened.created)
            save_record_file(files, file, name, mode, ur.span(), loc);
        else
            kept = save_record_keeping_backup(files, file, name, mode, ur.span(), loc);
    } catch (const platform::RuntimeError&) {
        if (opened.created) files.remove_created(file, name);
        throw;
    }
    file.close(loc);
    return kept;
}

}  // namespace common
