#include "common/fileexist.hpp"

namespace common {

bool FILEEXIST(platform::FileSystem& files, std::string_view name, platform::CallSite loc) {
    if (name.empty()) return false;
    // The trial handle is closed again at once, when the result goes out of scope.
    const platform::OpenResult trial = files.open(name);
    switch (trial.error) {
    case 0:
        return true;
    case platform::dos_error::FILE_NOT_FOUND:
    case platform::dos_error::PATH_NOT_FOUND:
    case platform::dos_error::ACCESS_DENIED:
        return false;
    default:
        platform::fail(trial.error, loc);
    }
}

}  // namespace common
