#pragma once
// The backup a converter keeps of the file it replaces, under the DOS convention's name: the
// extension .BAK (VELDOR2.DAT is kept as VELDOR2.BAK). One generation: it is written, by the same
// safe replace as the file itself, only when there was a file and the new one differs from it; the
// system record, saved in place, keeps it in one step with its save (save_record_keeping_backup).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"

namespace common {

// "VELDOR2.DAT" gives "VELDOR2.BAK"; a name without an extension gets one.
std::string backup_name(std::string_view name);

// FileSystem::replace, keeping the file it replaces as its backup by the rule above, in the same
// replace (FileSystem::replace_keeping), once a save of the file that did not finish is rolled back:
// a refused or failed replace leaves the file and the older backup as they were. Whether a backup
// was written.
bool replace_keeping_backup(platform::FileSystem& files, std::string_view name, std::span<const std::uint8_t> data,
                            platform::CreateFailure create_failure, platform::CallSite loc = {});

}  // namespace common
