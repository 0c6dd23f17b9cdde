#include "platform/dos/dosfile.hpp"

#include <dirent.h>
#include <fcntl.h>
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
#include "platform/dos/errors.hpp"
#include "platform/dos/write_all.hpp"

namespace platform {

int dos_code_for_errno(int err, bool writing) {
    switch (err) {
    case ENOENT:
        return dos_error::FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return dos_error::PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return dos_error::TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case EAGAIN:  // a lock held by another open
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return dos_error::ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return writing ? dos_error::DISK_WRITE_ERROR : dos_error::HARDWARE_FAILURE;
    case EROFS:
        return dos_error::DISK_WRITE_PROTECTED;
    case ENXIO:
    case ENODEV:
        return dos_error::DRIVE_NOT_READY;
    case EIO:
    case EPIPE:  // written to a pipe whose reader has gone
        return writing ? dos_error::DISK_WRITE_ERROR : dos_error::HARDWARE_FAILURE;
    default:
        return dos_error::HARDWARE_FAILURE;
    }
}

void FaultInjector::fail(FileOp op, int err, int skip) { faults_.push_back(Fault{op, err, skip}); }

void FaultInjector::interrupt(FileOp op, std::function<void()> action) {
    interruptions_.push_back(Interruption{op, std::move(action)});
}

std::optional<int> FaultInjector::check(FileOp op) {
    for (auto it = interruptions_.begin(); it != interruptions_.end(); ++it) {
        if (it->op != op) continue;
        std::function<void()> action = std::move(it->action);
        interruptions_.erase(it);
        action();
        break;
    }
    // Every pending fault of this kind counts the operation; the first one due fires and is used up.
    std::optional<int> hit;
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (it->op != op) {
            ++it;
        } else if (it->skip == 0 && !hit) {
            hit = it->err;
            it = faults_.erase(it);
        } else {
            if (it->skip > 0) --it->skip;
            ++it;
        }
    }
    return hit;
}

namespace {

std::optional<int> injected_fault(FaultInjector* faults, FileOp op) {
    return faults ? faults->check(op) : std::nullopt;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' && is_ascii_letter(name[0]);
}

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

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

// Takes the whole-file lock on an open file description, so it holds between two opens of one process.
// Returns 0 or the errno of the failure.
int lock_whole_file(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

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
        err = lock_whole_file(fd, lock);
    if (err == 0 && existing == Existing::Truncate && ::ftruncate(fd, 0) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        return HostFile{.code = dos_code_for_errno(err, creating), .err = err};
    }
    return HostFile{fd, st.st_dev, st.st_ino};
}

// Follows a chain of symbolic links to the name of the real file (which need not exist yet).
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(static_cast<std::size_t>(st.st_size) + 256, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) break;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : join(parent_of(path), target);
    }
    return path;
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
    TempFile(int fd, std::string path, const struct stat& st) : fd_(fd), path_(std::move(path)) {
        // A second descriptor on the same open file keeps the lock when the written one is closed
        // (its close is the last check of the write), until the file is renamed into place.
        keeper_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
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
    int share_lock() { return keeper_ < 0 ? EBADF : lock_whole_file(keeper_, F_RDLCK); }
    void mark_renamed() {
        renamed_ = true;
        pending_temporary.set = 0;
    }

private:
    int fd_;
    int keeper_ = -1;
    std::string path_;
    bool renamed_ = false;
};

std::string temporary_path_for(const std::string& target) {
    return join(parent_of(target), std::string(TEMPORARY_PREFIX) + base_of(target) + std::string(TEMPORARY_SUFFIX));
}

// Takes the temporary file of a replace of `target`: created, or one that an earlier run left
// behind, cut to 0 bytes. Returns nothing, with `code` the DOS code of the failure, when it cannot:
// 5 when another run holds it now or something that is not a plain file of its own has the name.
std::optional<TempFile> take_temporary(const std::string& target, int& code) {
    const std::string path = temporary_path_for(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            code = errno == ELOOP ? dos_error::ACCESS_DENIED : open_error_code(errno, path, true);
            return std::nullopt;
        }
        struct stat st {};
        struct stat named {};
        int err = 0;
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
            err = EACCES;
        else
            err = lock_whole_file(fd, F_WRLCK);
        // A run that held the file until now may have renamed or removed it: take the name afresh.
        if (err == 0 && (::lstat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev)) {
            ::close(fd);
            continue;
        }
        if (err == 0 && ::ftruncate(fd, 0) != 0) err = errno;
        if (err != 0) {
            ::close(fd);
            code = dos_code_for_errno(err, true);
            return std::nullopt;
        }
        return std::optional<TempFile>(std::in_place, fd, path, st);
    }
    code = dos_error::ACCESS_DENIED;
    return std::nullopt;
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

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_), dev_(other.dev_), ino_(other.ino_), found_as_(std::move(other.found_as_)), pos_(other.pos_),
      faults_(other.faults_) {
    other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        found_as_ = std::move(other.found_as_);
        pos_ = other.pos_;
        faults_ = other.faults_;
        other.fd_ = -1;
    }
    return *this;
}

DosFile::~DosFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<int> DosFile::injected(FileOp op) { return injected_fault(faults_, op); }

void DosFile::seek(std::uint64_t pos, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Seek)) fail(dos_code_for_errno(*err, false), loc);
    if (pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) fail(dos_code_for_errno(EINVAL, false), loc);
    pos_ = pos;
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

void DosFile::read_exact(std::span<std::uint8_t> buf, platform::CallSite loc) {
    if (read_some(buf, loc) != buf.size()) fail(dos_error::DISK_READ_ERROR, loc);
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
        std::size_t end = 0;
        while (end < dos_name.size() && !is_separator(dos_name[end])) ++end;
        std::string_view part = dos_name.substr(0, end);
        dos_name.remove_prefix(end < dos_name.size() ? end + 1 : end);
        if (part.empty()) continue;
        auto found = missing ? std::nullopt : find_entry(path, part);
        missing = !found;
        path = join(path, found ? *found : new_names_ == NewNames::AsTyped ? std::string(part) : ascii_upper(part));
    }
    return path;
}

OpenResult FileSystem::open(std::string_view dos_name, OpenMode mode) {
    if (dos_name.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    std::string path = host_path(dos_name);
    if (auto err = injected_fault(faults_, FileOp::Open))
        return OpenResult{{}, open_error_code(*err, path, false)};
    HostFile opened = open_host_file(path, open_flags(mode.access), lock_type(mode.share, mode.access), Existing::Keep);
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
    const std::string path = resolve_links(found_as);
    if (auto err = injected_fault(faults_, FileOp::Create))
        return OpenResult{{}, open_error_code(*err, path, true)};
    // A new file is made with O_EXCL, so a file that appears meanwhile is opened, not made anew.
    HostFile opened;
    for (int attempt = 0; attempt < 8; ++attempt) {
        opened = open_host_file(path, O_RDWR | O_CREAT | O_EXCL, lock, Existing::Keep);
        if (opened.err != EEXIST) break;
        opened = open_host_file(path, existing_flags, lock, truncate_existing ? Existing::Truncate : Existing::Keep);
        if (opened.err != ENOENT) break;
    }
    if (opened.fd < 0) return OpenResult{{}, opened.code};
    return OpenResult{DosFile(opened.fd, opened.dev, opened.ino, found_as, faults_), 0};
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

void FileSystem::replace(std::string_view dos_name, std::span<const std::uint8_t> data, CreateFailure create_failure,
                         platform::CallSite loc) {
    auto check = [this](FileOp op) { return injected_fault(faults_, op); };
    auto cannot_create = [&](int own_code) {
        fail(create_failure == CreateFailure::OwnCode ? own_code : dos_error::FILE_NOT_OPEN, loc);
    };
    if (dos_name.empty()) cannot_create(dos_error::FILE_NOT_FOUND);
    std::string target = resolve_links(host_path(dos_name));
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
        HostFile held = open_host_file(target, O_RDONLY, F_RDLCK, Existing::Keep);
        if (held.fd < 0) cannot_create(held.code);
        guard = DosFile(held.fd, held.dev, held.ino, target, nullptr);
    }

    int code = 0;
    auto temp = take_temporary(target, code);
    if (!temp) cannot_create(code);
    auto fail_with = [&](int err) { fail(dos_code_for_errno(err, true), loc); };

    if (had_target) {
        // Ownership is kept where we may (only root can give a file away); the permission bits always.
        [[maybe_unused]] int owner_kept = ::fchown(temp->fd(), old.st_uid, old.st_gid);
        if (::fchmod(temp->fd(), old.st_mode & 07777) != 0) fail_with(errno);
    }
    if (auto err = check(FileOp::Write)) fail_with(*err);
    if (int err = write_all(temp->fd(), data)) fail_with(err);
    if (auto err = check(FileOp::Sync)) fail_with(*err);
    if (::fsync(temp->fd()) != 0) fail_with(errno);
    auto close_fault = check(FileOp::Close);
    int close_err = temp->close();
    if (close_fault) fail_with(*close_fault);
    if (close_err) fail_with(close_err);
    if (int err = temp->share_lock()) fail_with(err);
    if (auto err = check(FileOp::Rename)) fail_with(*err);
    if (::rename(temp->path().c_str(), target.c_str()) != 0) fail_with(errno);
    temp->mark_renamed();
    if (auto err = check(FileOp::Sync)) fail_with(*err);
    if (int err = sync_directory(parent_of(target))) fail_with(err);
}

}  // namespace platform
