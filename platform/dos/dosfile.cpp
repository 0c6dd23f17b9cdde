// The POSIX binding of the file layer: a DOS file's reads and writes on its descriptor, and the
// replace's steps on the host (the temporary file beside the target, its attributes, the rename
// and the directory's sync). Names and links are in dosfile_names.cpp, the locks and the opens
// that take them in dosfile_locks.cpp, the replace's protocol in dosfile_replace.cpp.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/dos/cleanups.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/dosfile_host.hpp"
#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/dosfile_posix.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/write_all.hpp"

namespace platform {

namespace {

using namespace posix;
using host::Refusal;
using host::shown;

// The temporary files of the replace under way (a file's and its backup's), for the signal
// handlers: fixed buffers, and the device and inode that tell each from a file another run may have
// put under the same name since.
struct PendingTemporary {
    char path[4096];
    dev_t dev;
    ino_t ino;
    volatile std::sig_atomic_t set;
};
PendingTemporary pending_temporaries[2]{};

// Removes the temporary files of the replace under way, if there are any: the clean-up that a
// signal ending the program runs. Async-signal-safe.
void remove_unfinished_replacement() noexcept {
    for (const PendingTemporary& pending : pending_temporaries) {
        if (!pending.set) continue;
        struct stat st {};
        if (::lstat(pending.path, &st) == 0 && st.st_dev == pending.dev && st.st_ino == pending.ino)
            ::unlink(pending.path);
    }
}

// The temporary file of a replace, held under an exclusive lock while it is written, so two runs
// never write one file; removed again unless it was renamed over the target.
class TempFile {
public:
    // `keeper`: a second descriptor on the same open file, which keeps the lock when the written one is
    // closed (its close is the last check of the write), until the file is renamed into place.
    TempFile(int fd, int keeper, std::string path, const struct stat& st)
        : fd_(fd), keeper_(keeper), path_(std::move(path)), id_{st.st_dev, st.st_ino} {
        register_cleanup(remove_unfinished_replacement, CleanupDue::AtEnd);
        for (PendingTemporary& slot : pending_temporaries) {
            if (slot.set || path_.size() >= sizeof slot.path) continue;
            std::memcpy(slot.path, path_.c_str(), path_.size() + 1);
            slot.dev = st.st_dev;
            slot.ino = st.st_ino;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slot.set = 1;
            pending_ = &slot;
            break;
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!renamed_) ::unlink(path_.c_str());
        forget();
        if (fd_ >= 0) ::close(fd_);
        if (keeper_ >= 0) ::close(keeper_);
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    host::FileId id() const { return id_; }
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
        forget();
    }

private:
    void forget() {
        if (pending_) pending_->set = 0;
        pending_ = nullptr;
    }

    int fd_;
    int keeper_;
    std::string path_;
    host::FileId id_;
    bool renamed_ = false;
    PendingTemporary* pending_ = nullptr;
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
// Leaves `temp` empty, with `refusal` saying why, when it cannot.
void take_temporary(const std::string& target, std::optional<TempFile>& temp, Refusal& refusal) {
    const std::string path = temporary_path_for(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) {
            refusal = {open_error_code(errno, path, true), {}};
            return;
        }
        if (fd < 0) fd = take_left_behind(path, refusal);
        if (refusal.code != 0) return;
        if (fd < 0) continue;
        struct stat st {};
        int err = ::fstat(fd, &st) != 0 ? errno : lock_whole_file(fd, F_WRLCK);
        int keeper = err == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (err == 0 && keeper < 0) err = errno;
        if (err != 0) {
            ::unlink(path.c_str());
            ::close(fd);
            refusal = {dos_code_for_errno(err, true), {}};
            return;
        }
        temp.emplace(fd, keeper, path, st);
        return;
    }
    refusal = {dos_error::ACCESS_DENIED, {}};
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

// Exchanges the files under `a` and `b` in one step: 0, or the errno (EINVAL or ENOSYS where the
// file system or the kernel cannot).
int exchange(const char* a, const char* b) {
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// A backup renamed into place while the file it backs up is not renamed yet: a signal that ends
// the program then undoes it, so the backup stays the one of the file as it is. By exchange, the
// older backup is at the temporary name (`older`) and is exchanged back; where there was none, the
// new one (`copy`) is removed. Nothing is undone once the file under `file` is the new one.
struct PendingBackup {
    char backup[4096];
    char older[4096];
    char file[4096];
    dev_t copy_dev, new_dev;
    ino_t copy_ino, new_ino;
    bool exchanged;
    volatile std::sig_atomic_t set;
};
PendingBackup pending_backup{};

bool is_file(const char* path, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

void undo_backup_rename() noexcept {
    if (!pending_backup.set || is_file(pending_backup.file, pending_backup.new_dev, pending_backup.new_ino)) return;
    if (pending_backup.exchanged)
        exchange(pending_backup.older, pending_backup.backup);
    else if (is_file(pending_backup.backup, pending_backup.copy_dev, pending_backup.copy_ino))
        ::unlink(pending_backup.backup);
}

bool copy_name(char (&into)[4096], const std::string& name) {
    if (name.size() >= sizeof into) return false;
    std::memcpy(into, name.c_str(), name.size() + 1);
    return true;
}

// The bytes of the file at [pos, pos + count) that exist now (none past `size`), for putting back
// what a failed write overwrote.
std::vector<std::uint8_t> bytes_at(int fd, std::uint64_t pos, std::size_t count, off_t size) {
    const std::uint64_t end =
        std::min<std::uint64_t>(pos + count, static_cast<std::uint64_t>(std::max<off_t>(size, 0)));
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
    if (auto kept = faults_ ? faults_->cut_due() : std::nullopt) {
        [[maybe_unused]] ssize_t n = ::pwrite(fd_, buf.data(), std::min(*kept, buf.size()), static_cast<off_t>(pos_));
        throw PowerCut{};
    }
    struct stat before {};
    const bool known = ::fstat(fd_, &before) == 0;
    const bool grows = known && pos_ + buf.size() > static_cast<std::uint64_t>(before.st_size);
    const std::vector<std::uint8_t> old =
        known ? bytes_at(fd_, pos_, buf.size(), before.st_size) : std::vector<std::uint8_t>{};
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

namespace posix {

int sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return err;
}

}  // namespace posix

FileSystem::FileSystem(std::string cwd, std::string root, FaultInjector* faults)
    : cwd_(std::move(cwd)), root_(std::move(root)), faults_(faults) {}

namespace host {

struct Replacement::State {
    std::string target;
    struct stat old {};
    bool had_target = false;
    HostFile guard;  // the target held open meanwhile, against an exclusive open
    std::optional<TempFile> temp;
    bool exchanged = false;  // renamed by exchange: what the target held is under the temporary name
    ~State() {
        pending_backup.set = 0;
        if (guard.fd >= 0) ::close(guard.fd);
    }
};

Replacement::Replacement(std::string target) : state_(std::make_unique<State>()) { state_->target = std::move(target); }

Replacement::~Replacement() = default;

// Only a regular file is replaced. One that the programs could not create anew (read-only, or
// held exclusively by one of our programs) stays as it is, and so does anything else under the
// name: a device, a FIFO, a socket, a directory, a loop of links.
Refusal Replacement::examine() {
    State& s = *state_;
    s.had_target = ::lstat(s.target.c_str(), &s.old) == 0;
    if (!s.had_target) return {};
    if (!S_ISREG(s.old.st_mode) || !has_write_bit(s.old)) return {dos_error::ACCESS_DENIED};
    if (::access(s.target.c_str(), W_OK) != 0) return {posix::open_error_code(errno, s.target, true)};
    s.guard = open_host_file(s.target, O_RDONLY | O_NOFOLLOW, F_RDLCK, Existing::Keep);
    return {s.guard.fd < 0 ? s.guard.code : 0};
}

bool Replacement::had_target() const { return state_->had_target; }

FileId Replacement::target_id() const { return {state_->old.st_dev, state_->old.st_ino}; }

Refusal Replacement::make_temporary() {
    Refusal refusal;
    take_temporary(state_->target, state_->temp, refusal);
    return refusal;
}

int Replacement::write(std::span<const std::uint8_t> data) {
    const int fd = state_->temp->fd();
    int err = state_->had_target ? keep_attributes(fd, state_->old) : new_file_mode(fd);
    if (err == 0) err = write_all(fd, data);
    return err ? dos_code_for_errno(err, true) : 0;
}

int Replacement::sync() { return ::fsync(state_->temp->fd()) == 0 ? 0 : dos_code_for_errno(errno, true); }

int Replacement::finish_writing() {
    int err = state_->temp->close();
    if (err == 0) err = state_->temp->share_lock();
    return err ? dos_code_for_errno(err, true) : 0;
}

int Replacement::rename_keeping_older(const Replacement& file, const std::function<void()>& let_go_of_target) {
    State& s = *state_;
    const int exchanged = s.had_target ? exchange(s.temp->path().c_str(), s.target.c_str()) : EINVAL;
    s.exchanged = exchanged == 0;
    if (exchanged != 0 && exchanged != EINVAL && exchanged != ENOSYS) return dos_code_for_errno(exchanged, true);
    if (!s.exchanged) {
        if (int renamed = rename(true, let_go_of_target)) return renamed;
        if (s.had_target) return 0;  // an older backup the file system could not keep: nothing to undo
    }
    // What undo_backup_rename needs.
    const State& f = *file.state_;
    if (copy_name(pending_backup.backup, s.target) && copy_name(pending_backup.older, s.temp->path()) &&
        copy_name(pending_backup.file, f.target)) {
        register_cleanup(undo_backup_rename, CleanupDue::AtEnd);
        pending_backup.copy_dev = static_cast<dev_t>(s.temp->id().dev);
        pending_backup.copy_ino = static_cast<ino_t>(s.temp->id().ino);
        pending_backup.new_dev = static_cast<dev_t>(f.temp->id().dev);
        pending_backup.new_ino = static_cast<ino_t>(f.temp->id().ino);
        pending_backup.exchanged = s.exchanged;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        pending_backup.set = 1;
    }
    return 0;
}

int Replacement::rename(bool over_any, const std::function<void()>&) {
    const int err = rename_into_place(state_->temp->path(), state_->target, over_any);
    if (err == EEXIST && !over_any) return TARGET_APPEARED;
    if (err != 0) return dos_code_for_errno(err, true);
    state_->temp->mark_renamed();
    return 0;
}

int Replacement::put_older_back() {
    State& s = *state_;
    pending_backup.set = 0;
    if (s.exchanged) {
        const int err = exchange(s.temp->path().c_str(), s.target.c_str());
        s.exchanged = err != 0;
        if (err == 0) return 0;
        s.temp->mark_renamed();  // the older backup stays under the temporary name, not removed
        return dos_code_for_errno(err, true);
    }
    // There was none: the one renamed into place goes again.
    const FileId copy = s.temp->id();
    if (!s.had_target && is_file(s.target.c_str(), static_cast<dev_t>(copy.dev), static_cast<ino_t>(copy.ino)))
        return ::unlink(s.target.c_str()) == 0 ? 0 : dos_code_for_errno(errno, true);
    return 0;
}

int Replacement::sync_directory() {
    const int err = posix::sync_directory(parent_of(state_->target));
    return err ? dos_code_for_errno(err, true) : 0;
}

}  // namespace host

}  // namespace platform
