#pragma once
#include <string_view>

#include "platform/dos/dosfile.hpp"

namespace common {

// Whether the named file can be opened in the program's file mode; an empty name is false. A file
// that is absent, or present but not to be opened in that mode (read-only, held by another program),
// counts as not there, silently. Any other failure (too many open files, a disk error, a failing
// close of the trial open) is not taken for absence: it stops the program with its runtime error at
// `loc`.
bool FILEEXIST(platform::FileSystem& files, std::string_view name, platform::CallSite loc = {});

}  // namespace common
