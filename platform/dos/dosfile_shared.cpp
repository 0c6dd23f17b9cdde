/*
 * Turns host failures into DOS codes and keeps the bookkeeping of open files and update locks,
 * leaving the host calls to the platform bindings. A DosFile operation first checks that a file is
 * open, then asks the FaultInjector, and only then does its work on pos_. DosFile and UpdateLock
 * each have a single owner: a move empties the source, so the handle is closed and the lock let go
 * once. Locks are matched to files by device and inode, which lock_with relies on.
 */
#include "platform/dos/dosfile.hpp"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/errors.hpp"

// The file layer's portable part, shared by its POSIX and Windows bindings: the DOS code of an
// errno (the test hook and the C runtime speak errno on both), the test hook, what DosFile does
// without the host, DOS name comparison.
namespace platform {

// `writing` matters only for the group from ENOSPC to EPIPE: a full disk is DISK_WRITE_ERROR when
// writing and HARDWARE_FAILURE otherwise.
int dos_code_for_errno(int err, bool writing) {
    switch (err) {
    case ENOENT: return dos_error::FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return dos_error::PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return dos_error::TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case EAGAIN:  // a lock held by another open
#if EWOULDBLOCK != EAGAIN
    // Where the two values are equal, a second case label would not compile.
    case EWOULDBLOCK:
#endif
#ifdef ELOOP
    case ELOOP:  // a loop of links, or a link where none may be
#endif
        return dos_error::ACCESS_DENIED;
    case EROFS: return dos_error::DISK_WRITE_PROTECTED;
    case ENXIO:
    case ENODEV: return dos_error::DRIVE_NOT_READY;
    case ENOSPC:
#ifdef EDQUOT  // not in the Windows C runtime
    case EDQUOT:
#endif
    case EFBIG:
    case EIO:
    case EPIPE:  // written to a pipe whose reader has gone
        return writing ? dos_error::DISK_WRITE_ERROR : dos_error::HARDWARE_FAILURE;
    default: return dos_error::HARDWARE_FAILURE;
    }
}

void FaultInjector::fail(FileOp op, int err, int skip) { faults_.push_back(Fault{op, err, skip}); }

void FaultInjector::interrupt(FileOp op, std::function<void()> action) {
    interruptions_.push_back(Interruption{op, std::move(action)});
}

// Only the front cut counts down; later ones wait until it is used up. With skip 1 the first call
// returns nothing and the second returns `kept`.
std::optional<std::size_t> FaultInjector::cut_due() {
    if (cuts_.empty()) return std::nullopt;
    if (cuts_.front().skip-- > 0) return std::nullopt;
    const std::size_t kept = cuts_.front().kept;
    cuts_.erase(cuts_.begin());
    return kept;
}

std::optional<int> FaultInjector::check(FileOp op) {
    for (auto it = interruptions_.begin(); it != interruptions_.end(); ++it) {
        if (it->op != op) continue;
        // Moved out and erased before it runs, because the action may add interruptions and so
        // invalidate `it`; the break is needed for the same reason. A fault the action adds
        // already counts this operation.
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
            // A fault at 0 that lost to an earlier one stays for the next check: two faults with
            // skip 1 fire on the second and third operations.
            if (it->skip > 0) --it->skip;
            ++it;
        }
    }
    return hit;
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_),
      dev_(other.dev_),
      ino_(other.ino_),
      found_as_(std::move(other.found_as_)),
      pos_(other.pos_),
      faults_(other.faults_) {
    other.fd_ = NO_FILE;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    // Without this test a self-assignment would close the file and leave fd_ as NO_FILE.
    if (this != &other) {
        DosFile closing(std::move(*this));  // the file held so far is closed as this goes
        fd_ = other.fd_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        found_as_ = std::move(other.found_as_);
        pos_ = other.pos_;
        faults_ = other.faults_;
        other.fd_ = NO_FILE;
    }
    return *this;
}

std::optional<int> DosFile::injected(FileOp op) { return injected_fault(faults_, op); }

void DosFile::seek(std::uint64_t pos, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Seek)) fail(dos_code_for_errno(*err, false), loc);
    // Host offsets are signed 64-bit. A refused position leaves pos_ as it was; one past the end
    // of the file is accepted.
    if (pos > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        fail(dos_code_for_errno(EINVAL, false), loc);
    pos_ = pos;
}

void DosFile::read_exact(std::span<std::uint8_t> buf, platform::CallSite loc) {
    // After a short read pos_ has already moved past the bytes that were read.
    if (read_some(buf, loc) != buf.size()) fail(dos_error::DISK_READ_ERROR, loc);
}

std::vector<std::uint8_t> DosFile::read_whole(platform::CallSite loc) {
    const std::uint64_t length = size(loc);
    // Where size_t is 32 bits, the cast below would otherwise cut the length silently.
    if (length > std::numeric_limits<std::size_t>::max()) fail(dos_error::HEAP_OVERFLOW, loc);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    seek(0, loc);
    read_exact(bytes, loc);
    return bytes;
}

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : owner_(other.owner_), dev_(other.dev_), ino_(other.ino_) {
    other.owner_ = nullptr;
}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = other.owner_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        other.owner_ = nullptr;
    }
    return *this;
}

UpdateLock::~UpdateLock() { release(); }

// Compares identity, not name: a file replaced under the same name has another inode, and the lock
// does not cover it.
bool UpdateLock::holds(const DosFile& file) const {
    return held() && file.is_open() && file.device_id() == dev_ && file.inode() == ino_;
}

void UpdateLock::release() {
    if (owner_) owner_->let_go(dev_, ino_);
    // Cleared so that a second release, such as the destructor's, does nothing.
    owner_ = nullptr;
}

FileSystem::HeldUpdate* FileSystem::held_update(std::uint64_t dev, std::uint64_t ino) {
    for (HeldUpdate& held : updates_)
        if (held.dev == dev && held.ino == ino) return &held;
    return nullptr;
}

// The name may come to mean another file between open and lock, so this repeats until both agree.
// If `file` is inode 10 and the name now means 11, the lock is on 11, the reopen gives 11 and the
// lock is returned. A file just created is locked on the next round.
UpdateLock FileSystem::lock_with(DosFile& file, std::string_view dos_name, OpenMode mode, platform::CallSite loc) {
    for (;;) {
        UpdateLock lock = lock_for_update(dos_name, loc);
        if (lock.holds(file)) return lock;
        // The lock comes back not held here, so the caller must check held().
        if (!lock.held() && exists(dos_name)) return lock;  // one no run of ours may change
        OpenResult opened = lock.held() ? open(dos_name, mode) : create_new(dos_name, mode);
        if (!opened.ok()) fail(opened.error, std::move(opened.detail), loc);
        file = std::move(opened.file);
        if (lock.holds(file)) return lock;
    }
}

OpenResult FileSystem::open(std::string_view dos_name, OpenMode mode) {
    // An empty name would otherwise resolve to the current directory.
    if (dos_name.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    return open_path(host_path(dos_name), mode);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

}  // namespace platform
