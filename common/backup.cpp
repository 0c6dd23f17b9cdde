#include "common/backup.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace common {

namespace {

// Opened as the replace will need it, writable (a read-only file is not replaced), and alongside
// an editor that has it open, as the editors share it.
constexpr platform::OpenMode AS_REPLACED{platform::Access::ReadWrite, platform::Share::DenyNone};

}  // namespace

std::vector<std::uint8_t> read_whole(platform::DosFile& file, platform::CallSite loc) {
    const std::uint64_t size = file.size(loc);
    if (size > std::numeric_limits<std::size_t>::max()) platform::fail(platform::dos_error::HEAP_OVERFLOW, loc);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seek(0, loc);
    file.read_exact(bytes, loc);
    return bytes;
}

std::string backup_name(std::string_view name) {
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
    return std::string(name.substr(0, has_extension ? dot : name.size())) + ".BAK";
}

bool keep_backup(platform::FileSystem& files, std::string_view name, std::span<const std::uint8_t> old,
                 std::span<const std::uint8_t> replacement, platform::CreateFailure create_failure,
                 platform::CallSite loc) {
    if (std::ranges::equal(old, replacement)) return false;
    files.replace(backup_name(name), old, create_failure, loc);
    return true;
}

bool replace_keeping_backup(platform::FileSystem& files, std::string_view name, std::span<const std::uint8_t> data,
                            platform::CreateFailure create_failure, platform::CallSite loc) {
    platform::OpenResult current = files.open(name, AS_REPLACED);
    bool kept = false;
    if (current.ok()) {
        const std::vector<std::uint8_t> old = read_whole(current.file, loc);
        current.file.close(loc);
        kept = keep_backup(files, name, old, data, create_failure, loc);
    }
    files.replace(name, data, create_failure, loc);
    return kept;
}

}  // namespace common
