// The POSIX binding's locks: the DOS sharing modes as advisory locks over every byte but the last
// one a file can have, and the update lock on that last byte (both on open file descriptions, so
// they hold between two opens of one process). The opens that take them are here too.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos/dosfile_host.hpp"
#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/dosfile_posix.hpp"
#include "platform/dos/errors.hpp"

namespace platform {

namespace {

int open_flags(Access access) {
    switch (access) {
    case Access::Read: return O_RDONLY;
    case Access::Write: return O_WRONLY;
    case Access::ReadWrite: break;
    }
    return O_RDWR;
}

// A read lock needs a descriptor open for reading and a write lock one open for writing, so a
// read-only exclusive open holds a read lock (it still keeps writers out) and a write-only shared
// open holds a write lock (stricter than asked, never looser).
short lock_type(Share share, Access access) {
    if (access == Access::Read) return F_RDLCK;
    if (access == Access::Write) return F_WRLCK;
    return share == Share::Exclusive ? F_WRLCK : F_RDLCK;
}

}  // namespace

namespace posix {

bool has_write_bit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

int set_lock(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

int lock_sharing(int fd, short type) { return set_lock(fd, type, 0, UPDATE_BYTE); }
int lock_whole_file(int fd, short type) { return set_lock(fd, type, 0, 0); }

HostFile open_host_file(const std::string& path, int flags, short lock, Existing existing) {
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    const bool creating = (flags & O_EXCL) != 0;
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return HostFile{.code = open_error_code(errno, path, creating), .err = errno};
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) || (writing && !creating && !has_write_bit(st)))
        err = EACCES;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    else
        err = lock_sharing(fd, lock);
    if (err == 0 && existing == Existing::Truncate && ::ftruncate(fd, 0) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        return HostFile{.code = dos_code_for_errno(err, creating), .err = err};
    }
    return HostFile{fd, st.st_dev, st.st_ino};
}

}  // namespace posix

using namespace posix;

OpenResult FileSystem::open_path(std::string path, OpenMode mode) {
    LinkTarget target = follow_links(path, mode.access == Access::Read ? Purpose::Reading : Purpose::Writing);
    if (target.refused.code) return OpenResult{{}, target.refused.code, std::move(target.refused.detail)};
    if (auto err = injected_fault(faults_, FileOp::Open))
        return OpenResult{{}, open_error_code(*err, target.path, false)};
    HostFile opened = open_host_file(target.path, open_flags(mode.access) | O_NOFOLLOW,
                                     lock_type(mode.share, mode.access), Existing::Keep);
    if (opened.fd < 0) return OpenResult{{}, opened.code};
    return OpenResult{DosFile(opened.fd, opened.dev, opened.ino, std::move(path), faults_), 0};
}

OpenResult FileSystem::create(std::string_view dos_name, Share share) {
    return create_or_open(dos_name, lock_type(share, Access::ReadWrite), O_RDWR, true);
}

OpenResult FileSystem::create_new(std::string_view dos_name, OpenMode mode) {
    return create_or_open(dos_name, lock_type(mode.share, mode.access), open_flags(mode.access), false);
}

OpenResult FileSystem::create_or_open(std::string_view dos_name, short lock, int existing_flags,
                                      bool truncate_existing) {
    if (dos_name.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    const std::string found_as = host_path(dos_name);
    LinkTarget target = creation_target(found_as);
    if (target.refused.code) return OpenResult{{}, target.refused.code, std::move(target.refused.detail)};
    const std::string& path = target.path;
    if (auto err = injected_fault(faults_, FileOp::Create)) return OpenResult{{}, open_error_code(*err, path, true)};
    // A new file is made with O_EXCL, so a file that appears meanwhile is opened, not made anew.
    HostFile opened;
    bool created = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        opened = open_host_file(path, O_RDWR | O_CREAT | O_EXCL, lock, Existing::Keep);
        created = opened.fd >= 0;
        if (opened.err != EEXIST) break;
        opened = open_host_file(path, existing_flags | O_NOFOLLOW, lock,
                                truncate_existing ? Existing::Truncate : Existing::Keep);
        if (opened.err != ENOENT) break;
    }
    if (opened.fd < 0) return OpenResult{{}, opened.code};
    // A file made is made durable with its directory's entry, or not made at all.
    const auto sync_entry = [&] {
        if (auto err = injected_fault(faults_, FileOp::Sync)) return *err;
        return sync_directory(parent_of(path));
    };
    if (int err = created ? sync_entry() : 0) {
        ::unlink(path.c_str());
        ::close(opened.fd);
        return OpenResult{{}, dos_code_for_errno(err, true)};
    }
    return OpenResult{DosFile(opened.fd, opened.dev, opened.ino, found_as, faults_), 0, {}, created};
}

bool FileSystem::locked_against(std::string_view dos_name, OpenMode mode) const {
    if (dos_name.empty()) return false;
    const int fd = ::open(host_path(dos_name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = lock_type(mode.share, mode.access);
    lock.l_whence = SEEK_SET;
    lock.l_len = UPDATE_BYTE;  // the sharing locks' range: a save under way is no lock against an open
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

namespace host {

LockCandidate open_to_lock(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !has_write_bit(st)) return {};
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return {.state = LockCandidate::State::Gone};
    if (fd < 0 && errno == EACCES) return {};  // a file this runner may not change
    if (fd < 0) return {.state = LockCandidate::State::Failed, .code = posix::open_error_code(errno, path, true)};
    struct stat got {};
    const int err = ::fstat(fd, &got) != 0 ? errno : S_ISREG(got.st_mode) ? 0 : EACCES;
    if (err != 0) {
        ::close(fd);
        return {.state = LockCandidate::State::Failed, .code = dos_code_for_errno(err, true)};
    }
    return {LockCandidate::State::Open, fd, FileId{got.st_dev, got.st_ino}};
}

int lock_update_byte(NativeFile file, bool wait) {
    const int err = set_lock(file, F_WRLCK, UPDATE_BYTE, 1, wait);
    if (err == 0) return 0;
    return err == EAGAIN ? LOCK_HELD : dos_code_for_errno(err, true);
}

void pause(int ms) { ::poll(nullptr, 0, ms); }

namespace {

// The names of a directory's entries that are numbers (processes in /proc, descriptors in fdinfo).
template <typename Use>
void numbered_entries(const std::string& dir, Use use) {
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return;
    while (const dirent* entry = ::readdir(stream))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && use(std::string(entry->d_name))) break;
    ::closedir(stream);
}

}  // namespace

// An update lock is on an open file description, which the kernel does not tie to a process; the
// descriptors' lock lines in /proc/PID/fdinfo say which process has it open.
LockHolder update_lock_holder(const FileId& id) {
    const std::string mark = ":" + std::to_string(id.ino) + " " + std::to_string(UPDATE_BYTE) + " ";
    LockHolder holder;
    numbered_entries("/proc", [&](const std::string& pid) {
        const std::string fdinfo = "/proc/" + pid + "/fdinfo";
        numbered_entries(fdinfo, [&](const std::string& fd) {
            std::ifstream info(fdinfo + "/" + fd);
            for (std::string line; std::getline(info, line);)
                if (line.rfind("lock:", 0) == 0 && line.find("WRITE") != std::string::npos &&
                    line.find(mark) != std::string::npos) {
                    holder.pid = std::atol(pid.c_str());
                    return true;
                }
            return false;
        });
        return holder.pid.has_value();
    });
    if (holder.pid) std::getline(std::ifstream("/proc/" + std::to_string(*holder.pid) + "/comm"), holder.program);
    return holder;
}

void close_file(NativeFile file) {
    if (file != NO_FILE) ::close(file);
}

}  // namespace host

}  // namespace platform
