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
    const std::uint64_t before = file.size();
    file.seek(0);
    try {
        file.write(ur.span());
    } catch (const platform::RuntimeError&) {
        // A file that held no whole record (a new one) goes back to its length rather than keep
        // part of this one; the write's failure is what the program reports.
        if (before < SUSERRECORD::SIZE) {
            try {
                file.truncate(before);
            } catch (const platform::RuntimeError&) {
            }
        }
        throw;
    }
    file.truncate(SUSERRECORD::SIZE);
}

}  // namespace common
