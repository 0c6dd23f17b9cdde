#include "common/suserrecord.hpp"

#include "platform/dos/errors.hpp"

namespace common {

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
