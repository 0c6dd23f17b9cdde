#include "common/backup.hpp"

#include "common/journal.hpp"

namespace common {

std::string backup_name(std::string_view name) {
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t dot = name.rfind('.');
    const bool has_extension =
        dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
    return std::string(name.substr(0, has_extension ? dot : name.size())) + ".BAK";
}

bool replace_keeping_backup(platform::FileSystem& files, std::string_view name, std::span<const std::uint8_t> data,
                            platform::CreateFailure create_failure, platform::CallSite loc) {
    roll_back_unfinished_save(files, name, loc);
    const std::string backup = backup_name(name);
    files.drop_link(backup, loc);
    return files.replace_keeping(name, backup, data, create_failure, loc);
}

}  // namespace common
