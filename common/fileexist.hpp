#pragma once
#include <string_view>

#include "platform/dos/dosfile.hpp"

namespace common {

// Whether the named file can be opened in the program's file mode; an empty name is false.
// Never reports anything.
bool FILEEXIST(platform::FileSystem& files, std::string_view name);

}  // namespace common
