// The POSIX binding's names and links: each part of a DOS name found without regard to case, and
// symbolic links followed as the kernel's protected_symlinks rule follows them; for writing, a link
// of another user's only to a file that user could write.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/dosfile_posix.hpp"
#include "platform/dos/errors.hpp"

namespace platform {

namespace posix {

std::string join(const std::string& dir, std::string_view part) {
    if (dir.empty()) return std::string(part);
    return dir.back() == '/' ? dir + std::string(part) : dir + "/" + std::string(part);
}

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool entry_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace posix

namespace {

using namespace posix;

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Something other than a regular file (directory, device, FIFO, socket) is at `path`.
bool is_other_than_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The entry of `dir` that names `part`. The upper-case spelling is the first of its case-blind
// twins in sorted order, so trying it first changes nothing but the cost; only when it is absent
// is the directory read, for the first match in sorted order.
std::optional<std::string> find_entry(const std::string& dir, std::string_view part) {
    std::string spelled = ascii_upper(part);
    if (entry_exists(join(dir, spelled))) return spelled;
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(stream)) {
        std::string_view name = entry->d_name;
        if (same_ignoring_case(name, part) && (!found || name < *found)) found = std::string(name);
    }
    ::closedir(stream);
    return found;
}

// The kernel's protected_symlinks rule: in a sticky directory that everyone may write to, only a
// link of the follower's own or of the directory's owner is followed, so a neighbour cannot point
// our file at one of theirs choosing.
bool may_follow(const struct stat& link, const std::string& dir) {
    struct stat d {};
    if (::stat(dir.c_str(), &d) != 0) return false;
    const bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == d.st_uid;
}

// The link or the missing file a file is not to be made through.
host::Refusal link_to_nothing(const std::string& name, const std::string& target) {
    return {dos_error::ACCESS_DENIED, host::shown(name) + " is a symbolic link to " + target +
                                          ", which does not exist: no file is made through it"};
}

}  // namespace

namespace posix {

int open_error_code(int err, const std::string& path, bool writing) {
    if (err == ENOENT && !is_directory(parent_of(path))) return dos_error::PATH_NOT_FOUND;
    if (is_other_than_file(path)) return dos_error::ACCESS_DENIED;
    return dos_code_for_errno(err, writing);
}

std::string owner_name(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return "user " + std::to_string(uid);
}

}  // namespace posix

namespace {

// Whether the user `uid` may write the file `st` by its owner and mode: the owner, a member of its
// group where the group may write, anyone where others may, and root.
bool may_write(uid_t uid, const struct stat& st) {
    if (uid == 0 || st.st_uid == uid || (st.st_mode & S_IWOTH) != 0) return true;
    if ((st.st_mode & S_IWGRP) == 0) return false;
    const passwd* entry = ::getpwuid(uid);
    if (!entry) return false;
    if (entry->pw_gid == st.st_gid) return true;
    const std::string name = entry->pw_name;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(name.c_str(), entry->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(name.c_str(), entry->pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

// A link of another user's is followed for writing only to a file that user could have written
// without it, so nobody makes us write through a name of theirs what they may not write themselves.
host::Refusal foreign_link(const std::string& link, uid_t owner, const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || may_write(owner, st)) return {};
    const std::string who = posix::owner_name(owner);
    return {dos_error::ACCESS_DENIED, host::shown(link) + " is a symbolic link of " + who + " to " + target +
                                          ", which " + who + " may not write: not followed"};
}

}  // namespace

namespace posix {

LinkTarget follow_links(std::string path, Purpose purpose) {
    LinkTarget result;
    // The first link of another user's on the way, which the file at the end must be one they may write.
    std::optional<std::pair<std::string, uid_t>> foreign;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (!may_follow(st, parent_of(path))) {
            result.refused = {dos_error::ACCESS_DENIED, host::shown(path) + " is a symbolic link of " +
                                                            owner_name(st.st_uid) +
                                                            " in a directory others may write to: not followed"};
            break;
        }
        std::string target(static_cast<std::size_t>(st.st_size) + 256, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) break;
        target.resize(static_cast<std::size_t>(n));
        if (st.st_uid != ::geteuid() && !foreign) foreign.emplace(path, st.st_uid);
        path = target.front() == '/' ? target : join(parent_of(path), target);
        result.through_link = true;
    }
    if (purpose == Purpose::Writing && foreign && result.refused.code == 0)
        result.refused = foreign_link(foreign->first, foreign->second, path);
    result.path = std::move(path);
    return result;
}

LinkTarget creation_target(const std::string& name) {
    LinkTarget target = follow_links(name, Purpose::Writing);
    if (target.refused.code == 0 && target.through_link && !entry_exists(target.path))
        target.refused = link_to_nothing(name, target.path);
    return target;
}

}  // namespace posix

namespace host {

Located locate(const std::string& path) {
    posix::LinkTarget target = posix::follow_links(path, posix::Purpose::Writing);
    return {std::move(target.path), std::move(target.refused)};
}

Located locate_for_creation(const std::string& path) {
    posix::LinkTarget target = posix::creation_target(path);
    return {std::move(target.path), std::move(target.refused)};
}

int open_error_code(int err, const std::string& path) { return posix::open_error_code(err, path, true); }

std::optional<FileId> identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

}  // namespace host

using namespace posix;

std::string FileSystem::host_path(std::string_view dos_name) const {
    std::string path = cwd_;
    if (has_drive(dos_name)) {
        path = root_;
        dos_name.remove_prefix(2);
    } else if (!dos_name.empty() && is_separator(dos_name.front())) {
        path = root_;
    }
    // Once a part is missing, nothing below it exists either.
    bool missing = false;
    while (!dos_name.empty()) {
        const std::string_view part = take_part(dos_name);
        if (part.empty()) continue;
        auto found = missing ? std::nullopt : find_entry(path, part);
        missing = !found;
        path = join(path, found ? *found : new_names_ == NewNames::AsTyped ? std::string(part) : ascii_upper(part));
    }
    return path;
}

OpenResult FileSystem::open_typed(std::string_view path, OpenMode mode) {
    if (path.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    std::string exact = path.front() == '/' ? std::string(path) : join(cwd_, path);
    return entry_exists(exact) ? open_path(std::move(exact), mode) : open(path, mode);
}

// The name `file` is to be compared under now: the upper-case spelling wherever it has appeared,
// else the name found at the open while it exists; only when both are gone the directory is read.
std::string FileSystem::current_name(const DosFile& file, std::string_view dos_name) const {
    const std::string& found_as = file.found_as();
    const std::size_t last = dos_name.find_last_of("\\/");
    const std::string spelled =
        join(parent_of(found_as), ascii_upper(last == std::string_view::npos ? dos_name : dos_name.substr(last + 1)));
    if (entry_exists(spelled)) return spelled;
    if (entry_exists(found_as)) return found_as;
    return host_path(dos_name);
}

bool FileSystem::exists(std::string_view dos_name) const {
    if (dos_name.empty()) return false;
    struct stat st {};
    return ::stat(host_path(dos_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSystem::still_refers_to(const DosFile& file, std::string_view dos_name) const {
    if (!file.is_open() || dos_name.empty()) return false;
    struct stat st {};
    if (::stat(current_name(file, dos_name).c_str(), &st) != 0) return false;
    return st.st_dev == file.device_id() && st.st_ino == file.inode();
}

void FileSystem::remove(std::string_view dos_name, platform::CallSite loc) {
    if (dos_name.empty()) return;
    const std::string name = host_path(dos_name);
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) fail(open_error_code(errno, name, true), loc);
    if (auto err = injected_fault(faults_, FileOp::Sync)) fail(dos_code_for_errno(*err, true), loc);
    if (int err = sync_directory(parent_of(name))) fail(dos_code_for_errno(err, true), loc);
}

void FileSystem::drop_link(std::string_view dos_name, platform::CallSite loc) {
    if (dos_name.empty()) return;
    struct stat st {};
    if (::lstat(host_path(dos_name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) remove(dos_name, loc);
}

void FileSystem::remove_created(const DosFile& file, std::string_view dos_name) {
    if (!file.is_open() || dos_name.empty()) return;
    // Made here, so never through a link: the name itself is the file.
    const std::string name = current_name(file, dos_name);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device_id() &&
        st.st_ino == file.inode())
        ::unlink(name.c_str());
}

}  // namespace platform
