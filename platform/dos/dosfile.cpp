#include "platform/dos/dosfile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>

#include "platform/dos/ascii.hpp"
#include "platform/dos/cleanups.hpp"
#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/write_all.hpp"

namespace platform {

namespace {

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

// The DOS code of a failed open or create of `path`: a missing file in a missing directory is 3,
// and a name that is not a file (a socket, a FIFO without a reader) refuses access, 5.
int open_error_code(int err, const std::string& path, bool writing) {
    if (err == ENOENT && !is_directory(parent_of(path))) return dos_error::PATH_NOT_FOUND;
    if (is_other_than_file(path)) return dos_error::ACCESS_DENIED;
    return dos_code_for_errno(err, writing);
}

bool has_write_bit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

int open_flags(Access access) {
    switch (access) {
    case Access::Read:
        return O_RDONLY;
    case Access::Write:
        return O_WRONLY;
    case Access::ReadWrite:
        break;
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

// The sharing locks cover every byte a file can have but the last, which is the update lock's.
constexpr off_t UPDATE_BYTE = std::numeric_limits<off_t>::max();

// A lock on an open file description, so it holds between two opens of one process. Returns 0 or
// the errno of the failure; with `wait`, waits for a conflicting lock to go (a signal cuts it short).
int set_lock(int fd, short type, off_t start, off_t length, bool wait = false) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

int lock_sharing(int fd, short type) { return set_lock(fd, type, 0, UPDATE_BYTE); }
int lock_whole_file(int fd, short type) { return set_lock(fd, type, 0, 0); }

// What an open of a host path did: the descriptor and its identity, or the DOS code and the errno
// behind it.
struct HostFile {
    int fd = -1;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    int code = 0;
    int err = 0;
};

enum class Existing { Keep, Truncate };

// Opens `path` as a DOS file, with `flags` for the access and O_CREAT/O_EXCL. The open never
// waits (a FIFO, a device), and anything but a regular file is refused; so is writing to a file
// whose mode has no write bit, unless this open created it. The sharing lock is taken before an
// existing file is cut to 0 bytes.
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

// A path as the user reads it in a message: without the "./" of the current directory.
std::string shown(const std::string& path) { return path.rfind("./", 0) == 0 ? path.substr(2) : path; }

std::string owner_name(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return "user " + std::to_string(uid);
}

// What was refused, for the user: the DOS code and a line that names the file.
struct Refusal {
    int code = 0;
    std::string detail;
};

// The kernel's protected_symlinks rule: in a sticky directory that everyone may write to, only a
// link of the follower's own or of the directory's owner is followed, so a neighbour cannot point
// our file at one of theirs choosing.
bool may_follow(const struct stat& link, const std::string& dir) {
    struct stat d {};
    if (::stat(dir.c_str(), &d) != 0) return false;
    const bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == d.st_uid;
}

struct LinkTarget {
    std::string path;           // the real file's name, which need not exist
    bool through_link = false;  // a link was followed to it
    Refusal refused;            // a link the rule does not follow
};

// Follows a chain of symbolic links as the kernel does with protected_symlinks on, whatever this
// machine's setting: we resolve links ourselves (to put a temporary file beside the real file),
// so the kernel's own protection would never apply. A chain longer than the kernel follows stays
// a link, which the open then refuses (ELOOP).
LinkTarget follow_links(std::string path) {
    LinkTarget result;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (!may_follow(st, parent_of(path))) {
            result.refused = {dos_error::ACCESS_DENIED, shown(path) + " is a symbolic link of " + owner_name(st.st_uid) +
                                                            " in a directory others may write to: not followed"};
            break;
        }
        std::string target(static_cast<std::size_t>(st.st_size) + 256, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) break;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : join(parent_of(path), target);
        result.through_link = true;
    }
    result.path = std::move(path);
    return result;
}

// The link or the missing file a file is not to be made through.
Refusal link_to_nothing(const std::string& name, const std::string& target) {
    return {dos_error::ACCESS_DENIED, shown(name) + " is a symbolic link to " + target +
                                          ", which does not exist: no file is made through it"};
}

// Where a file is to be made under `name`: the real file's name, or what refuses it.
LinkTarget creation_target(const std::string& name) {
    LinkTarget target = follow_links(name);
    if (target.refused.code == 0 && target.through_link && !entry_exists(target.path))
        target.refused = link_to_nothing(name, target.path);
    return target;
}

// The temporary file of the replace under way, for the signal handlers: a fixed buffer, and the
// device and inode that tell it from a file another run may have put under the same name since.
struct PendingTemporary {
    char path[4096];
    dev_t dev;
    ino_t ino;
    volatile std::sig_atomic_t set;
};
PendingTemporary pending_temporary{};

// Removes the temporary file of the replace under way, if there is one: the clean-up that a
// signal ending the program runs. Async-signal-safe.
void remove_unfinished_replacement() noexcept {
    if (!pending_temporary.set) return;
    struct stat st {};
    if (::lstat(pending_temporary.path, &st) == 0 && st.st_dev == pending_temporary.dev &&
        st.st_ino == pending_temporary.ino)
        ::unlink(pending_temporary.path);
}

// The temporary file of a replace, held under an exclusive lock while it is written, so two runs
// never write one file; removed again unless it was renamed over the target.
class TempFile {
public:
    // `keeper`: a second descriptor on the same open file, which keeps the lock when the written one is
    // closed (its close is the last check of the write), until the file is renamed into place.
    TempFile(int fd, int keeper, std::string path, const struct stat& st)
        : fd_(fd), keeper_(keeper), path_(std::move(path)) {
        register_cleanup(remove_unfinished_replacement, CleanupDue::AtEnd);
        if (path_.size() < sizeof pending_temporary.path) {
            std::memcpy(pending_temporary.path, path_.c_str(), path_.size() + 1);
            pending_temporary.dev = st.st_dev;
            pending_temporary.ino = st.st_ino;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            pending_temporary.set = 1;
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!renamed_) ::unlink(path_.c_str());
        pending_temporary.set = 0;
        if (fd_ >= 0) ::close(fd_);
        if (keeper_ >= 0) ::close(keeper_);
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Returns 0 or the errno of the close; the descriptor is gone either way.
    int close() {
        int err = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
        fd_ = -1;
        return err;
    }
    // Once written, a shared lock is enough to keep other runs out, and it lets an editor open the
    // new table the moment it is renamed into place.
    int share_lock() { return lock_whole_file(keeper_, F_RDLCK); }
    void mark_renamed() {
        renamed_ = true;
        pending_temporary.set = 0;
    }

private:
    int fd_;
    int keeper_;
    std::string path_;
    bool renamed_ = false;
};

std::string temporary_path_for(const std::string& target) {
    return join(parent_of(target), std::string(TEMPORARY_PREFIX) + base_of(target) + std::string(TEMPORARY_SUFFIX));
}

// What is under a name, for a message: "a FIFO of mallory".
std::string described(const struct stat& st) {
    const char* kind = S_ISLNK(st.st_mode)    ? "a symbolic link"
                       : S_ISDIR(st.st_mode)  ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISREG(st.st_mode)  ? "a file"
                                              : "a device";
    std::string text = std::string(kind) + " of " + owner_name(st.st_uid);
    if (S_ISREG(st.st_mode) && st.st_nlink != 1) text += " with " + std::to_string(st.st_nlink) + " links";
    return text;
}

Refusal in_the_way(const std::string& path, const struct stat& st) {
    return {dos_error::ACCESS_DENIED,
            shown(path) + " (" + described(st) + ") is in the way: remove it, or ask its owner to"};
}

// A temporary file that an earlier run left under `path`, opened and locked to be taken over: only a
// plain file of the runner's own with one link that no run holds now, so nobody else's file (nor a
// name linked to one) ever becomes our table. -1 when the name has gone meanwhile (to try again).
int take_left_behind(const std::string& path, Refusal& refusal) {
    struct stat left {};
    if (::lstat(path.c_str(), &left) != 0) return -1;
    if (!S_ISREG(left.st_mode) || left.st_uid != ::geteuid() || left.st_nlink != 1) {
        refusal = in_the_way(path, left);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) refusal = {open_error_code(errno, path, true), {}};
        return -1;
    }
    struct stat st {};
    struct stat named {};
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && (st.st_dev != left.st_dev || st.st_ino != left.st_ino)) {
        ::close(fd);
        return -1;
    }
    if (err == 0 && (err = lock_whole_file(fd, F_WRLCK)) != 0 && (err == EAGAIN || err == EACCES)) {
        ::close(fd);
        refusal = {dos_error::ACCESS_DENIED, shown(path) + " is being written by another run of " +
                                                 owner_name(st.st_uid) + ": try again when it has ended"};
        return -1;
    }
    // A run that held the file until now may have renamed or removed it: take the name afresh.
    if (err == 0 && (::lstat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev)) {
        ::close(fd);
        return -1;
    }
    if (err == 0 && (::ftruncate(fd, 0) != 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)) err = errno;
    if (err != 0) {
        ::close(fd);
        refusal = {dos_code_for_errno(err, true), {}};
        return -1;
    }
    return fd;
}

// Takes the temporary file of a replace of `target`: made anew with O_EXCL and only the runner's
// access while it is written, or one that an earlier run of ours left behind, cut to 0 bytes.
// Returns nothing, with `refusal` saying why, when it cannot.
std::optional<TempFile> take_temporary(const std::string& target, Refusal& refusal) {
    const std::string path = temporary_path_for(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) {
            refusal = {open_error_code(errno, path, true), {}};
            return std::nullopt;
        }
        if (fd < 0) fd = take_left_behind(path, refusal);
        if (refusal.code != 0) return std::nullopt;
        if (fd < 0) continue;
        struct stat st {};
        int err = ::fstat(fd, &st) != 0 ? errno : lock_whole_file(fd, F_WRLCK);
        int keeper = err == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (err == 0 && keeper < 0) err = errno;
        if (err != 0) {
            ::unlink(path.c_str());
            ::close(fd);
            refusal = {dos_code_for_errno(err, true), {}};
            return std::nullopt;
        }
        return std::optional<TempFile>(std::in_place, fd, keeper, path, st);
    }
    refusal = {dos_error::ACCESS_DENIED, {}};
    return std::nullopt;
}

// The owner only root may give away, the group any member of it may set; the mode comes last, as a
// change of owner clears the set-id bits. An owner or group that cannot be kept becomes the runner's,
// as with any replace by rename. Returns 0 or the errno of the change of mode.
int keep_attributes(int fd, const struct stat& old) {
    [[maybe_unused]] int owner = ::fchown(fd, old.st_uid, static_cast<gid_t>(-1));
    [[maybe_unused]] int group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// A new file gets the mode any new file of the runner's gets.
int new_file_mode(int fd) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
}

// Renames `from` over `to`; where `to` was not there, only while it still is not (EEXIST otherwise).
int rename_into_place(const std::string& from, const std::string& to, bool replacing) {
    if (!replacing) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;  // else a file system without it
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Makes the rename durable. A directory that cannot be opened or whose file system cannot sync
// directories leaves nothing to do: the file itself is already on the disk.
int sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return err;
}

// The bytes of the file at [pos, pos + count) that exist now (none past `size`), for putting back
// what a failed write overwrote.
std::vector<std::uint8_t> bytes_at(int fd, std::uint64_t pos, std::size_t count, off_t size) {
    const std::uint64_t end = std::min<std::uint64_t>(pos + count, static_cast<std::uint64_t>(std::max<off_t>(size, 0)));
    std::vector<std::uint8_t> old(end > pos ? static_cast<std::size_t>(end - pos) : 0);
    std::size_t got = 0;
    while (got < old.size()) {
        ssize_t n = ::pread(fd, old.data() + got, old.size() - got, static_cast<off_t>(pos + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    old.resize(got);
    return old;
}

// A write that failed part way (a full disk, the file size limit) leaves no record half new: the
// old bytes it overwrote go back, as far as they can.
void put_back(int fd, std::uint64_t pos, std::span<const std::uint8_t> old) {
    std::size_t done = 0;
    while (done < old.size()) {
        ssize_t n = ::pwrite(fd, old.data() + done, old.size() - done, static_cast<off_t>(pos + done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

DosFile::~DosFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t DosFile::read_some(std::span<std::uint8_t> buf, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Read)) fail(dos_code_for_errno(*err, false), loc);
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(pos_ + done));
        if (n < 0) fail(dos_code_for_errno(errno, false), loc);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    pos_ += done;
    return done;
}

void DosFile::write(std::span<const std::uint8_t> buf, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Write)) fail(dos_code_for_errno(*err, true), loc);
    struct stat before {};
    const bool known = ::fstat(fd_, &before) == 0;
    const bool grows = known && pos_ + buf.size() > static_cast<std::uint64_t>(before.st_size);
    const std::vector<std::uint8_t> old = known ? bytes_at(fd_, pos_, buf.size(), before.st_size) : std::vector<std::uint8_t>{};
    std::size_t done = 0;
    auto fail_write = [&](int code) {
        put_back(fd_, pos_, std::span<const std::uint8_t>(old).first(std::min(done, old.size())));
        if (grows) {
            [[maybe_unused]] int cut = ::ftruncate(fd_, before.st_size);
        }
        fail(code, loc);
    };
    while (done < buf.size()) {
        ssize_t n = ::pwrite(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(pos_ + done));
        if (n < 0) fail_write(dos_code_for_errno(errno, true));
        if (n == 0) fail_write(dos_error::DISK_WRITE_ERROR);
        done += static_cast<std::size_t>(n);
    }
    pos_ += done;
}

void DosFile::sync(platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Sync)) fail(dos_code_for_errno(*err, true), loc);
    if (::fsync(fd_) != 0) fail(dos_code_for_errno(errno, true), loc);
}

void DosFile::truncate(std::uint64_t size, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Truncate)) fail(dos_code_for_errno(*err, true), loc);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(dos_code_for_errno(errno, true), loc);
}

std::uint64_t DosFile::size(platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(dos_code_for_errno(errno, false), loc);
    return static_cast<std::uint64_t>(st.st_size);
}

void DosFile::close(platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    auto err = injected(FileOp::Close);
    // The descriptor is released whatever close reports; EINTR on Linux has closed it too.
    if (::close(fd_) != 0 && errno != EINTR && !err) err = errno;
    fd_ = -1;
    if (err) fail(dos_code_for_errno(*err, true), loc);
}

FileSystem::FileSystem(std::string cwd, std::string root, FaultInjector* faults)
    : cwd_(std::move(cwd)), root_(std::move(root)), faults_(faults) {}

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

OpenResult FileSystem::open_path(std::string path, OpenMode mode) {
    LinkTarget target = follow_links(path);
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
    if (auto err = injected_fault(faults_, FileOp::Create))
        return OpenResult{{}, open_error_code(*err, path, true)};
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
    return OpenResult{DosFile(opened.fd, opened.dev, opened.ino, found_as, faults_), 0, {}, created};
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

bool FileSystem::still_refers_to(const DosFile& file, std::string_view dos_name) const {
    if (!file.is_open() || dos_name.empty()) return false;
    struct stat st {};
    if (::stat(current_name(file, dos_name).c_str(), &st) != 0) return false;
    return st.st_dev == file.device_id() && st.st_ino == file.inode();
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

void FileSystem::remove(std::string_view dos_name, platform::CallSite loc) {
    if (dos_name.empty()) return;
    const std::string name = host_path(dos_name);
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) fail(open_error_code(errno, name, true), loc);
    if (auto err = injected_fault(faults_, FileOp::Sync)) fail(dos_code_for_errno(*err, true), loc);
    if (int err = sync_directory(parent_of(name))) fail(dos_code_for_errno(err, true), loc);
}

void FileSystem::let_go(std::uint64_t dev, std::uint64_t ino) {
    HeldUpdate* held = held_update(dev, ino);
    if (!held || --held->count > 0) return;
    ::close(held->fd);  // the lock goes with its open file
    updates_.erase(updates_.begin() + (held - updates_.data()));
}

UpdateLock FileSystem::lock_for_update(std::string_view dos_name, platform::CallSite loc) {
    if (dos_name.empty()) return {};
    for (;;) {
        LinkTarget target = follow_links(host_path(dos_name));
        if (target.refused.code) fail(target.refused.code, std::move(target.refused.detail), loc);
        struct stat st {};
        if (::stat(target.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !has_write_bit(st)) return {};
        if (HeldUpdate* held = held_update(st.st_dev, st.st_ino)) {
            ++held->count;
            return UpdateLock(this, held->dev, held->ino);
        }
        int fd = ::open(target.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;
        if (fd < 0 && errno == EACCES) return {};  // a file this runner may not change
        if (fd < 0) fail(open_error_code(errno, target.path, true), loc);
        struct stat got {};
        int err = ::fstat(fd, &got) != 0 ? errno : S_ISREG(got.st_mode) ? 0 : EACCES;
        // A run holding the lock of one file never waits for another's: two runs that each hold
        // one and want the other's would wait for ever (the kernel finds no deadlock of OFD locks).
        const bool wait = updates_.empty();
        if (err == 0) err = set_lock(fd, F_WRLCK, UPDATE_BYTE, 1, wait);
        if (err != 0) {
            ::close(fd);
            if (err == EAGAIN)
                fail(dos_error::ACCESS_DENIED, shown(target.path) + " is being changed by another program: try again",
                     loc);
            fail(dos_code_for_errno(err, true), loc);
        }
        // Granted: on the file the name refers to now, unless a replace renamed another over it
        // while we waited; then the new one is taken.
        struct stat now {};
        if (::stat(follow_links(host_path(dos_name)).path.c_str(), &now) == 0 && now.st_dev == got.st_dev &&
            now.st_ino == got.st_ino) {
            updates_.push_back(HeldUpdate{got.st_dev, got.st_ino, fd, 1});
            return UpdateLock(this, got.st_dev, got.st_ino);
        }
        ::close(fd);
    }
}

void FileSystem::replace(std::string_view dos_name, std::span<const std::uint8_t> data, CreateFailure create_failure,
                         platform::CallSite loc) {
    auto check = [this](FileOp op) { return injected_fault(faults_, op); };
    // Too many open files is said as it is: it is not the file that cannot be created.
    auto cannot_create = [&](int own_code, std::string detail = {}) {
        const bool own = create_failure == CreateFailure::OwnCode || own_code == dos_error::TOO_MANY_OPEN_FILES;
        fail(own ? own_code : dos_error::FILE_NOT_OPEN, std::move(detail), loc);
    };
    if (dos_name.empty()) cannot_create(dos_error::FILE_NOT_FOUND);
    LinkTarget link = creation_target(host_path(dos_name));
    if (link.refused.code) cannot_create(link.refused.code, link.refused.detail);
    const std::string& target = link.path;
    if (auto err = check(FileOp::Create)) cannot_create(open_error_code(*err, target, true));

    // Only a regular file is replaced. One that the programs could not create anew (read-only, or
    // held exclusively by one of our programs) stays as it is, and so does anything else under the
    // name: a device, a FIFO, a socket, a directory, a loop of links.
    struct stat old {};
    const bool had_target = ::lstat(target.c_str(), &old) == 0;
    DosFile guard;
    if (had_target) {
        if (!S_ISREG(old.st_mode) || !has_write_bit(old)) cannot_create(dos_error::ACCESS_DENIED);
        if (::access(target.c_str(), W_OK) != 0) cannot_create(open_error_code(errno, target, true));
        HostFile held = open_host_file(target, O_RDONLY | O_NOFOLLOW, F_RDLCK, Existing::Keep);
        if (held.fd < 0) cannot_create(held.code);
        guard = DosFile(held.fd, held.dev, held.ino, target, nullptr);
    }

    Refusal refusal;
    auto temp = take_temporary(target, refusal);
    if (!temp) cannot_create(refusal.code, refusal.detail);
    auto fail_with = [&](int err) { fail(dos_code_for_errno(err, true), loc); };

    if (int err = had_target ? keep_attributes(temp->fd(), old) : new_file_mode(temp->fd())) fail_with(err);
    if (auto err = check(FileOp::Write)) fail_with(*err);
    if (int err = write_all(temp->fd(), data)) fail_with(err);
    if (auto err = check(FileOp::Sync)) fail_with(*err);
    if (::fsync(temp->fd()) != 0) fail_with(errno);
    auto close_fault = check(FileOp::Close);
    int close_err = temp->close();
    if (close_fault) fail_with(*close_fault);
    if (close_err) fail_with(close_err);
    if (int err = temp->share_lock()) fail_with(err);
    // The rename waits for a save under way, so that save lands in the old table before it goes, and
    // one after it finds the new table.
    UpdateLock update = lock_for_update(dos_name, loc);
    if (auto err = check(FileOp::Rename)) fail_with(*err);
    int renamed = rename_into_place(temp->path(), target, had_target);
    if (renamed == EEXIST) {
        // A table made under the name meanwhile (an editor starting on none) is replaced as any is.
        update = lock_for_update(dos_name, loc);
        renamed = rename_into_place(temp->path(), target, true);
    }
    if (renamed != 0) fail_with(renamed);
    temp->mark_renamed();
    if (auto err = check(FileOp::Sync)) fail_with(*err);
    if (int err = sync_directory(parent_of(target))) fail_with(err);
}

}  // namespace platform
