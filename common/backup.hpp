#pragma once
// The backup a converter keeps of the file it replaces, under the DOS convention's name: the
// extension .BAK (VELDOR2.DAT is kept as VELDOR2.BAK). One generation: it is written, by the same
// safe replace as the file itself, only when there was a file and the new one differs from it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"

namespace common {

// The whole of the open file `file`, read from its start. One larger than this machine can hold in
// memory (past 4 GiB on a 32-bit system) fails with 203, the heap's error, rather than being read
// in part.
std::vector<std::uint8_t> read_whole(platform::DosFile& file, platform::CallSite loc = {});

// "VELDOR2.DAT" gives "VELDOR2.BAK"; a name without an extension gets one.
std::string backup_name(std::string_view name);

// Keeps `old`, what the file `name` held, as its backup, unless `replacement` is the same bytes; a
// backup that cannot be created fails as `create_failure` says (FileSystem::replace). Whether a
// backup was written.
bool keep_backup(platform::FileSystem& files, std::string_view name, std::span<const std::uint8_t> old,
                 std::span<const std::uint8_t> replacement, platform::CreateFailure create_failure,
                 platform::CallSite loc = {});

// FileSystem::replace, keeping the file it replaces as above first (a failure of either reported
// alike). No backup is made of what the
// replace refuses in its own words (a read-only file, something that is not a regular file, a file
// on a read-only file system), so a refused replace leaves the older backup as it was. Whether a
// backup was written.
bool replace_keeping_backup(platform::FileSystem& files, std::string_view name, std::span<const std::uint8_t> data,
                            platform::CreateFailure create_failure, platform::CallSite loc = {});

}  // namespace common
