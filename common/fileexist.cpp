#include "common/fileexist.hpp"

namespace common {

bool FILEEXIST(platform::FileSystem& files, std::string_view name) {
    if (name.empty()) return false;
    // The trial handle is closed again at once, when the result goes out of scope.
    return files.open(name).ok();
}

}  // namespace common
