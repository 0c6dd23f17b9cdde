#include "common/fileexist.hpp"

namespace common {

bool FILEEXIST(platform::FileSystem& files, std::string_view name, platform::CallSite loc) {
    if (name.empty()) return false;
    platform::OpenResult trial = files.open(name);
    switch (trial.error) {
    case 0:
        // The trial handle is closed again at once; a close that fails is a failure, not an absence.
        trial.file.close(loc);
        return true;
    case platform::dos_error::FILE_NOT_FOUND:
    case platform::dos_error::PATH_NOT_FOUND:
    case platform::dos_error::ACCESS_DENIED: return false;
    default: platform::fail(trial.error, loc);
    }
}

}  // namespace common
