#include "common/suserrecord.hpp"

#include <vector>

#include "common/backup.hpp"
#include "platform/dos/errors.hpp"

namespace common {

namespace {

// What the open file `name` holds, read from its start, kept as its backup when `ur` differs.
bool keep_old_record(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                     const SUSERRECORD& ur, platform::CallSite loc) {
    const std::vector<std::uint8_t> old = read_whole(file, loc);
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

void save_system_record(platform::DosFile& file, const SUSERRECORD& ur, platform::CallSite loc) {
    file.seek(0, loc);
    file.write(ur.span(), loc);
    file.truncate(SUSERRECORD::SIZE, loc);
    file.sync(loc);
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
    save_system_record(file, ur, loc);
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
        save_system_record(file, ur, loc);
    } catch (const platform::RuntimeError&) {
        if (opened.created) files.remove_created(file, name);
        throw;
    }
    file.close(loc);
    return kept;
}

}  // namespace common
