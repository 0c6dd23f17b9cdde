#include "common/suserrecord.hpp"

#include "platform/runtime.hpp"

namespace common {

void set_log(SUSERRECORD& ur, const LogChoice& choice) {
    ur.set(SUSERRECORD::LOGS, choice.logs);
    ur.set(SUSERRECORD::LOGNAME, choice.logname);
}

void read_system_record(platform::DosFile& file, SUSERRECORD& ur) {
    ur.clear();
    file.seek(0);
    file.read_some(ur.span());
    file.seek(0);
}

platform::OpenResult create_system_file(platform::FileSystem& files) {
    return files.create(SYSTEM_RECORD_NAME, files.file_mode().share);
}

void save_system_record(platform::DosFile& file, const SUSERRECORD& ur) {
    file.seek(0);
    file.write(ur.span());
    file.truncate(SUSERRECORD::SIZE);
    file.sync();
}

}  // namespace common
