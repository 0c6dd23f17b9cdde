#include "platform/dosfile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <random>

#include "platform/runtime.hpp"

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
        return writing ? dos_error::DISK_WRITE_ERROR : dos_error::HARDWARE_FAILURE;
    default:
        return dos_error::HARDWARE_FAILURE;
    }
}

void FaultInjector::fail(FileOp op, int err, int skip) { faults_.push_back(Fault{op, err, skip}); }

std::optional<int> FaultInjector::check(FileOp op) {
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
    return name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view part) {
    std::string result(part);
    for (char& c : result) c = ascii_upper(c);
    return result;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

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

// The entry of `dir` that equals `part` without regard to case. Of several, the one that sorts first
// (so an upper-case name, as DOS stored it, wins over its lower-case twins).
std::optional<std::string> find_ignoring_case(const std::string& dir, std::string_view part) {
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

// The DOS code of a failed open or create of `path`: a missing file in a missing directory is 3.
int open_error_code(int err, const std::string& path, bool writing) {
    if (err == ENOENT && !is_directory(parent_of(path))) return dos_error::PATH_NOT_FOUND;
    return dos_code_for_errno(err, writing);
}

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

// Makes a freshly opened descriptor a DOS file: no directory, its sharing lock held and, when
// `creating`, its content cut to 0 bytes only under that lock. Returns 0 or the DOS code of the
// failure, having closed the descriptor.
int settle_descriptor(int fd, short lock, bool creating, struct stat& st) {
    int code = 0;
    if (::fstat(fd, &st) != 0)
        code = dos_code_for_errno(errno, creating);
    else if (S_ISDIR(st.st_mode))  // a directory opens for reading on POSIX; DOS refuses it
        code = dos_code_for_errno(EISDIR, creating);
    else if (int err = lock_whole_file(fd, lock))
        code = dos_code_for_errno(err, creating);
    else if (creating && ::ftruncate(fd, 0) != 0)
        code = dos_code_for_errno(errno, creating);
    if (code != 0) ::close(fd);
    return code;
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

// The temporary file of a replace: removed again unless it was renamed over the target.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Returns 0 or the errno of the close; the descriptor is gone either way.
    int close() {
        int err = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
        fd_ = -1;
        return err;
    }
    void mark_renamed() { renamed_ = true; }

private:
    int fd_;
    std::string path_;
    bool renamed_ = false;
};

// Creates ".NAME.XXXXXX" beside the target with a fresh random suffix, as the umask allows.
std::optional<TempFile> create_temp_beside(const std::string& target) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof digits - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, ' ');
        for (char& c : suffix) c = digits[pick(random)];
        std::string path = join(parent_of(target), "." + base_of(target) + "." + suffix);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::optional<TempFile>(std::in_place, fd, std::move(path));
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Writes all of `data` at the descriptor's position; returns 0 or the errno (ENOSPC when the
// device takes no more bytes).
int write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return 0;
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

}  // namespace

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_), dev_(other.dev_), ino_(other.ino_), pos_(other.pos_), faults_(other.faults_) {
    other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        dev_ = other.dev_;
        ino_ = other.ino_;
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

void DosFile::seek(std::uint64_t pos, const platform::SourceLocation& loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Seek)) fail(dos_code_for_errno(*err, false), loc);
    if (pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) fail(dos_code_for_errno(EINVAL, false), loc);
    pos_ = pos;
}

std::size_t DosFile::read_some(std::span<std::uint8_t> buf, const platform::SourceLocation& loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Read)) fail(dos_code_for_errno(*err, false), loc);
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(pos_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(dos_code_for_errno(errno, false), loc);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    pos_ += done;
    return done;
}

void DosFile::read_exact(std::span<std::uint8_t> buf, const platform::SourceLocation& loc) {
    if (read_some(buf, loc) != buf.size()) fail(dos_error::DISK_READ_ERROR, loc);
}

void DosFile::write(std::span<const std::uint8_t> buf, const platform::SourceLocation& loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Write)) fail(dos_code_for_errno(*err, true), loc);
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::pwrite(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(pos_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            pos_ += done;
            fail(dos_code_for_errno(errno, true), loc);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    pos_ += done;
    if (done != buf.size()) fail(dos_error::DISK_WRITE_ERROR, loc);
}

void DosFile::truncate(std::uint64_t size, const platform::SourceLocation& loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Truncate)) fail(dos_code_for_errno(*err, true), loc);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(dos_code_for_errno(errno, true), loc);
}

std::uint64_t DosFile::size(const platform::SourceLocation& loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(dos_code_for_errno(errno, false), loc);
    return static_cast<std::uint64_t>(st.st_size);
}

void DosFile::close(const platform::SourceLocation& loc) {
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
        if (!missing && entry_exists(join(path, part))) {
            path = join(path, part);
            continue;
        }
        auto found = missing ? std::nullopt : find_ignoring_case(path, part);
        missing = !found;
        path = join(path, found ? *found : upper(part));
    }
    return path;
}

OpenResult FileSystem::open(std::string_view dos_name, OpenMode mode) {
    if (dos_name.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    std::string path = host_path(dos_name);
    if (auto err = injected_fault(faults_, FileOp::Open))
        return OpenResult{{}, open_error_code(*err, path, false)};
    int fd = ::open(path.c_str(), open_flags(mode.access) | O_CLOEXEC);
    if (fd < 0) return OpenResult{{}, open_error_code(errno, path, false)};
    struct stat st {};
    if (int code = settle_descriptor(fd, lock_type(mode.share, mode.access), false, st)) return OpenResult{{}, code};
    return OpenResult{DosFile(fd, st.st_dev, st.st_ino, faults_), 0};
}

OpenResult FileSystem::create(std::string_view dos_name, Share share) {
    if (dos_name.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    std::string path = host_path(dos_name);
    if (auto err = injected_fault(faults_, FileOp::Create))
        return OpenResult{{}, open_error_code(*err, path, true)};
    // Never O_TRUNC: the file is cut to 0 bytes only once its lock is held.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return OpenResult{{}, open_error_code(errno, path, true)};
    struct stat st {};
    if (int code = settle_descriptor(fd, lock_type(share, Access::ReadWrite), true, st)) return OpenResult{{}, code};
    return OpenResult{DosFile(fd, st.st_dev, st.st_ino, faults_), 0};
}

bool FileSystem::exists(std::string_view dos_name) const {
    if (dos_name.empty()) return false;
    struct stat st {};
    return ::stat(host_path(dos_name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileSystem::still_refers_to(const DosFile& file, std::string_view dos_name) const {
    if (!file.is_open() || dos_name.empty()) return false;
    struct stat st {};
    if (::stat(host_path(dos_name).c_str(), &st) != 0) return false;
    return st.st_dev == file.device_id() && st.st_ino == file.inode();
}

void FileSystem::replace(std::string_view dos_name, std::span<const std::uint8_t> data, CreateFailure create_failure,
                         const platform::SourceLocation& loc) {
    auto check = [this](FileOp op) { return injected_fault(faults_, op); };
    auto cannot_create = [&](int own_code) {
        fail(create_failure == CreateFailure::OwnCode ? own_code : dos_error::FILE_NOT_OPEN, loc);
    };
    if (dos_name.empty()) cannot_create(dos_error::FILE_NOT_FOUND);
    std::string target = resolve_links(host_path(dos_name));

    // A file that the programs could not create anew (read-only, or held exclusively by one of our
    // programs) stays as it is; the programs report that failed creation as "file not open".
    struct stat old {};
    bool had_target = ::stat(target.c_str(), &old) == 0;
    DosFile guard;
    if (had_target) {
        if (::access(target.c_str(), W_OK) != 0) cannot_create(dos_error::ACCESS_DENIED);
        int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            guard = DosFile(fd, 0, 0, nullptr);
            if (lock_whole_file(fd, F_RDLCK) != 0) cannot_create(dos_error::ACCESS_DENIED);
        }
    }

    if (auto err = check(FileOp::Create)) cannot_create(open_error_code(*err, target, true));
    auto temp = create_temp_beside(target);
    if (!temp) cannot_create(open_error_code(errno, target, true));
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
    if (auto err = check(FileOp::Rename)) fail_with(*err);
    if (::rename(temp->path().c_str(), target.c_str()) != 0) fail_with(errno);
    temp->mark_renamed();
    if (auto err = check(FileOp::Sync)) fail_with(*err);
    if (int err = sync_directory(parent_of(target))) fail_with(err);
}

}  // namespace platform
