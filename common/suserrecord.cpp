#include "common/suserrecord.hpp"

#include <vector>

#include "common/backup.hpp"
#include "common/journal.hpp"
#include "platform/dos/errors.hpp"

namespace common {

namespace {

// What the open file `name` holds, read from its start, kept as its backup when `ur` differs.
bool keep_old_record(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                     const SUSERRECORD& ur, platform::CallSite loc) {
    std::vector<std::uint8_t> old(file.size(loc));
    file.seek(0, loc);
    file.read_exact(old, loc);
    return keep_backup(files, name, old, ur.span(), platform::CreateFailure::OwnCode, loc);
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
    const std::uint64_t size = file.size(loc);
    if (size == 0 || size == record.size()) {
        write_journaled(files, file, name, 0, record, loc);
        return;
    }
    // Our own sharing lock (an exclusive one) would keep the replace from reading the file.
    file.close(loc);
    files.replace(name, record, platform::CreateFailure::OwnCode, loc);
    platform::OpenResult reopened = files.open(name, mode);
    if (!reopened.ok()) platform::fail(reopened.error, std::move(reopened.detail), loc);
    file = std::move(reopened.file);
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
        if (!opened.created) kept = keep_old_record(files, file, name, ur, loc);
        save_record_file(files, file, name, mode, ur.span(), loc);
    } catch (const platform::RuntimeError&) {
        if (opened.created) files.remove_created(file, name);
        throw;
    }
    file.close(loc);
    return kept;
}

}  // namespace common
