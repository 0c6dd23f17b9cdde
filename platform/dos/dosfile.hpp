#pragma once
// Files by DOS name on a POSIX file system: "\" and "/" separate directories, every part is found
// without regard to case, and a new file gets its name in upper case. Sharing modes are kept among
// our own programs with advisory locks. Failures carry DOS error codes. An operation that a signal
// cuts short fails rather than waiting again: only Ctrl-C and a hang-up do that (the terminal's
// other signals let it go on), and the error report then takes the break. On Windows
// (dosfile_windows.cpp) the same interface is bound to CreateFileW: the sharing modes are the
// open's sharing flags, and Ctrl-C cuts a waiting operation short with CancelSynchronousIo.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.hpp"

namespace platform {

// The host's handle of an open file (a descriptor on POSIX, a HANDLE on Windows), and what
// separates the parts of a host path.
#ifdef _WIN32
using NativeFile = void*;
inline constexpr NativeFile NO_FILE = nullptr;
inline constexpr std::string_view HOST_SEPARATORS = "\\/";
#else
using NativeFile = int;
inline constexpr NativeFile NO_FILE = -1;
inline constexpr std::string_view HOST_SEPARATORS = "/";
#endif

enum class Access { Read, Write, ReadWrite };
// DOS sharing modes. Compatibility and deny-none coexist; exclusive conflicts with any other open.
enum class Share { Compatibility, DenyNone, Exclusive };

struct OpenMode {
    Access access = Access::ReadWrite;
    Share share = Share::Compatibility;
};

// The editors open their files for reading and writing, denying nothing to other programs; a tool
// that writes a file an editor may hold takes the same lock.
inline constexpr OpenMode EDITOR_FILE_MODE{Access::ReadWrite, Share::DenyNone};

// DOS code for an errno. `writing` selects the write meaning of EIO and of a full disk (101).
int dos_code_for_errno(int err, bool writing);
#ifdef _WIN32
// DOS code for a Windows error code (GetLastError); most are the same numbers.
int dos_code_for_windows_error(unsigned long err, bool writing);
#endif

// Test hook: fail chosen operations with a chosen errno.
enum class FileOp { Open, Create, Read, Write, Seek, Truncate, Close, Sync, Rename };

// What a test sees of a power cut that FaultInjector::cut_short stages: the run stops where the
// write was cut, and no code of the programs catches it, so nothing after the write happens.
struct PowerCut {};

class FaultInjector {
public:
    // Fail the (skip + 1)-th next operation `op` with `err`; the fault is used up once it fires.
    void fail(FileOp op, int err, int skip = 0);
    // Run `action` as the next operation `op` starts (a signal arriving there, say), then go on.
    void interrupt(FileOp op, std::function<void()> action);
    // Cut the (skip + 1)-th next write of an open file short after its first `kept` bytes, and stop
    // the run there as a power cut would (PowerCut): what was written stays, nothing is put back.
    void cut_short(std::size_t kept, int skip = 0) { cuts_.push_back(Cut{kept, skip}); }
    void clear() {
        faults_.clear();
        interruptions_.clear();
        cuts_.clear();
    }
    // Called by the file layer before each operation: the errno to fail with, if any.
    std::optional<int> check(FileOp op);
    // Called by a write of an open file before it writes: how many bytes to write before the cut.
    std::optional<std::size_t> cut_due();

private:
    struct Fault {
        FileOp op;
        int err;
        int skip;
    };
    struct Interruption {
        FileOp op;
        std::function<void()> action;
    };
    struct Cut {
        std::size_t kept;
        int skip;
    };
    std::vector<Fault> faults_;
    std::vector<Interruption> interruptions_;
    std::vector<Cut> cuts_;
};

class DosFile {
public:
    DosFile() = default;
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile();  // closes quietly if still open

    bool is_open() const { return fd_ != NO_FILE; }

    // Each throws RuntimeError (through fail) at the caller's place. On a file that is not open
    // they fail with 103.
    void seek(std::uint64_t pos, platform::CallSite loc = {});
    // Exactly buf.size() bytes; fewer is error 100.
    void read_exact(std::span<std::uint8_t> buf, platform::CallSite loc = {});
    // The whole file, from its start. One larger than this machine can hold in memory (past 4 GiB
    // on a 32-bit system) is error 203, the heap's, rather than read in part.
    std::vector<std::uint8_t> read_whole(platform::CallSite loc = {});
    // Up to buf.size() bytes; returns how many were read (fewer at the end of the file).
    std::size_t read_some(std::span<std::uint8_t> buf, platform::CallSite loc = {});
    // All of buf; fewer is error 101. A failed write puts back the bytes it overwrote and cuts the
    // file back to the length it had, so a full disk or the file size limit never leaves part of
    // a record, new or at its end.
    void write(std::span<const std::uint8_t> buf, platform::CallSite loc = {});
    // Puts what was written on the disk (a save must survive a power cut right after it).
    void sync(platform::CallSite loc = {});
    void truncate(std::uint64_t size, platform::CallSite loc = {});
    std::uint64_t size(platform::CallSite loc = {});
    void close(platform::CallSite loc = {});

    // Device and inode of the open file, and the host path it was found under, for "is this still
    // the file the name refers to".
    std::uint64_t device_id() const { return dev_; }
    std::uint64_t inode() const { return ino_; }
    const std::string& found_as() const { return found_as_; }

private:
    friend class FileSystem;
    DosFile(NativeFile fd, std::uint64_t dev, std::uint64_t ino, std::string found_as, FaultInjector* faults)
        : fd_(fd), dev_(dev), ino_(ino), found_as_(std::move(found_as)), faults_(faults) {}
    std::optional<int> injected(FileOp op);

    NativeFile fd_ = NO_FILE;
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    std::string found_as_;
    std::uint64_t pos_ = 0;
    FaultInjector* faults_ = nullptr;
};

// How replace() reports a file it cannot create: as "file not open" (103, the error of the write
// that follows an unchecked creation), or with the creation's own code (5 access denied, 3 path
// not found, 150 write-protected...).
enum class CreateFailure { NotOpen, OwnCode };

struct OpenResult {
    DosFile file;          // open when error == 0
    int error = 0;         // DOS code of a failed open or create
    std::string detail{};  // what was refused and why, for the user, where the code alone does not tell
    bool created = false;  // the file did not exist before this call made it
    bool ok() const { return error == 0; }
};

class FileSystem;

namespace host {
class Replacement;
}

// The right to change a file, held by one run at a time among all our programs: a save of a record,
// a replace and a merge hold it from the read of what they change to their last write, so no change
// of one is lost under another's. It is a lock on the last byte a file can have, apart from the
// sharing locks (every mode of open can take it), on the file the name refers to at the moment it is
// granted: a file renamed away while we waited is let go and the new one taken. Taken again by the
// same FileSystem while held, the one lock is shared.
class UpdateLock {
public:
    UpdateLock() = default;
    UpdateLock(UpdateLock&& other) noexcept;
    UpdateLock& operator=(UpdateLock&& other) noexcept;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;
    ~UpdateLock();  // lets go

    // False when there was no file under the name to hold, or one that no run of ours may write.
    bool held() const { return owner_ != nullptr; }
    // Whether `file` is the file held.
    bool holds(const DosFile& file) const;

private:
    friend class FileSystem;
    UpdateLock(FileSystem* owner, std::uint64_t dev, std::uint64_t ino) : owner_(owner), dev_(dev), ino_(ino) {}
    void release();

    FileSystem* owner_ = nullptr;
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
};

// A wait for the update lock that another program holds, as a waiting program tells its user of it.
struct LockWait {
    std::string file;                     // as the user reads it
    std::optional<long> pid;              // the program holding the lock, where the host can tell
    std::string program;                  // its name, where known
    std::chrono::milliseconds waited{0};  // so far
    // "VELDOR2.DAT is being changed by veld-table (process 4321)", or "by another program".
    std::string line() const;
};

// Told of a wait for another program's update lock, about ten times a second while it lasts.
class LockWaiter {
public:
    virtual ~LockWaiter() = default;
    // True to go on waiting; false gives up (the lock fails with 5, its detail saying so). May end
    // the program instead (a break): nothing has been written by then.
    virtual bool waiting(const LockWait& wait) = 0;
    // The wait is over: granted, given up, or cut short.
    virtual void waited() {}
};

// Whether two names are the same without regard to case, as DOS compares them.
bool same_ignoring_case(std::string_view a, std::string_view b);

class FileSystem {
public:
    // `cwd`: the current directory for bare and relative names; `root`: what "\" and "C:\" mean.
    explicit FileSystem(std::string cwd = ".", std::string root = "/", FaultInjector* faults = nullptr);

    // The host path a DOS name refers to. Every program finds each part by one rule: its upper-case
    // spelling, as DOS stores names (one lstat, however large the directory); failing that, the
    // first entry in sorted order that matches without regard to case. A part that does not exist
    // yet comes out in upper case. A drive prefix ("C:") means the root.
    std::string host_path(std::string_view dos_name) const;

    // How a part of a name that does not exist yet is spelled: in upper case, as DOS stores names
    // (the default, for the tools' own file names), or as typed (for names a user gives).
    enum class NewNames { UpperCase, AsTyped };
    void set_new_names(NewNames spelling) { new_names_ = spelling; }

    // Whether another open of the file holds a lock that an open in `mode` would conflict with:
    // the cause of an access denied that the file's permissions do not explain.
    bool locked_against(std::string_view dos_name, OpenMode mode) const;

    // The open mode used by open() without a mode (the program's file mode).
    void set_file_mode(OpenMode mode) { mode_ = mode; }
    OpenMode file_mode() const { return mode_; }

    // Only regular files open: a directory, a device, a FIFO or a socket is error 5, and opening one
    // never waits. A symbolic link is followed where the kernel's protected_symlinks rule follows
    // it: outside a sticky world-writable directory, or when the link is the runner's or the
    // directory owner's; any other is refused (5, the detail names the link and its owner), and so
    // is a link to nothing where a file is to be made. A regular file whose mode has no write bit is
    // read-only, as the DOS attribute was, for every user (root included): opening it for writing
    // is error 5.
    OpenResult open(std::string_view dos_name) { return open(dos_name, mode_); }
    OpenResult open(std::string_view dos_name, OpenMode mode);
    // A file the user named on a command line (a document to load): the file of exactly that name,
    // relative to the current directory, when there is one, so no directory is read however large
    // it is; else the file open() finds under it as a DOS name. Opens as open() does.
    OpenResult open_typed(std::string_view path, OpenMode mode);
    // Create, or truncate an existing file to 0 bytes, open for reading and writing. An existing file
    // is locked in `share` before it is truncated: a conflict is error 5 and the file is kept.
    OpenResult create(std::string_view dos_name, Share share);
    // Create a new, empty file open in `mode`; when one exists already (another program may have
    // just put it there), open that one instead, never truncating it.
    OpenResult create_new(std::string_view dos_name, OpenMode mode);
    // Whether a regular file (or a link to one) is there under the DOS name, without opening it.
    bool exists(std::string_view dos_name) const;
    // Whether `file` is still the file that `dos_name` refers to (not replaced or removed since).
    // Costs a stat or two, never a read of the directory while the name found at the open exists.
    bool still_refers_to(const DosFile& file, std::string_view dos_name) const;
    // Removes a file that `opened` made (OpenResult::created) and that could not be filled, so a
    // failure leaves no empty file behind that was not there before; only while the name still
    // refers to it.
    void remove_created(const DosFile& file, std::string_view dos_name);
    // Removes the name itself (a symbolic link there is removed, never its target) and syncs its
    // directory, so the removal survives a power cut. A name that is not there is nothing to do;
    // another failure raises the runtime error at `loc`.
    void remove(std::string_view dos_name, platform::CallSite loc = {});
    // Removes a symbolic link under the name (never its target), so that a file made there next
    // (a backup, a journal) is made as the name and never through a link; anything else stays.
    void drop_link(std::string_view dos_name, platform::CallSite loc = {});

    // Waits for the update lock of the file `dos_name` refers to (see UpdateLock); returns one not
    // held when no file is there. A refused link fails with 5 at `loc`, Ctrl-C cuts the wait short.
    // While this FileSystem holds the lock of another file it does not wait: a lock held elsewhere
    // is 5 at once.
    UpdateLock lock_for_update(std::string_view dos_name, platform::CallSite loc = {});
    // Who is told of a wait for another program's update lock (not owned; null: nobody, and the
    // wait blocks until the lock is granted or a signal cuts it short).
    void set_lock_waiter(LockWaiter* waiter) { waiter_ = waiter; }
    // The update lock of the file `dos_name` refers to, with `file` made that file: reopened by the
    // name in `mode` when the name refers to another file now (one renamed over it), created anew
    // when it has none (removed meanwhile). A failed open or create fails at `loc`.
    UpdateLock lock_with(DosFile& file, std::string_view dos_name, OpenMode mode, platform::CallSite loc = {});

    // Replace the whole file with `data` so that a failure never leaves a half-written file: under
    // the target's update lock, write the temporary file TEMPORARY_PREFIX + name + TEMPORARY_SUFFIX
    // beside the target under an exclusive lock, fsync, rename it over the target, fsync the
    // directory (the protocol and what each step leaves: dosfile_replace.cpp). The temporary file is made with O_EXCL; one that an earlier run of the same user left
    // (killed outright, or a power cut) is taken over and so removed when it is a plain file with one
    // link that no run holds; anything else under its name is not touched, and the replace fails
    // as a file that cannot be created, its detail naming the file and its owner. The target's
    // mode and group are kept (the owner too where the runner may give the file away; otherwise
    // the file becomes the runner's) and a symlink is followed as open() follows it; anything but a
    // regular file (device, FIFO, socket, directory) is not replaced: that counts as a file that
    // cannot be created. On failure the temporary file is removed and the runtime error is raised at the
    // caller's place: as `create_failure` says when the file cannot be created, the write's code
    // (101 for a full disk or a file size limit) when writing fails. A signal that ends the
    // program meanwhile removes the temporary file too (a clean-up registered in cleanups.hpp). A
    // failure after the rename (the directory's sync) is raised with `in_place` set and a detail
    // that says the new file is in place and the disk has not confirmed it.
    void replace(std::string_view dos_name, std::span<const std::uint8_t> data,
                 CreateFailure create_failure = CreateFailure::NotOpen, platform::CallSite loc = {});
    // replace(), keeping what the file held as the file `backup_name` (one generation) when there
    // was a file and `data` differs from it. The file's update lock is held from the read of what it
    // holds to the last rename, so the backup is exactly the file replaced; the backup is renamed
    // into place first, then the file. A file that is there but cannot be read stops the replace
    // with its code (only a file not found counts as none); a backup that cannot be created fails
    // as `create_failure` says, before anything is renamed. Should the file's rename fail, the
    // older backup is put back. Returns whether a backup was written.
    bool replace_keeping(std::string_view dos_name, std::string_view backup_name, std::span<const std::uint8_t> data,
                         CreateFailure create_failure = CreateFailure::NotOpen, platform::CallSite loc = {});
    // replace(), with `before_rename` run once the temporary file is written and synced, under the
    // target's update lock, just before the rename: a step that raises ends the replace there, the
    // temporary file removed and the target as it was. So a change of another file (a save in
    // place whose backup this is) is done before this file is renamed into place.
    void replace_after(std::string_view dos_name, std::span<const std::uint8_t> data, CreateFailure create_failure,
                       const std::function<void()>& before_rename, platform::CallSite loc = {});

private:
    bool replace_files(std::string_view dos_name, std::string_view backup_name, std::span<const std::uint8_t> data,
                       CreateFailure create_failure, const std::function<void()>& before_rename,
                       platform::CallSite loc);
    // What the file holds now, read under its update lock; nothing when it is not found.
    std::optional<std::vector<std::uint8_t>> current_bytes(std::string_view dos_name, platform::CallSite loc);
    std::function<void()> letting_go(UpdateLock& lock, const host::Replacement& file);
    // A new file made with O_EXCL; an existing one opened with `existing_flags` instead, and cut
    // to 0 bytes under its lock when `truncate_existing`.
    OpenResult create_or_open(std::string_view dos_name, short lock, int existing_flags, bool truncate_existing);
    std::string current_name(const DosFile& file, std::string_view dos_name) const;
    OpenResult open_path(std::string path, OpenMode mode);
    // The update locks this FileSystem holds, each on a descriptor of its own, shared by count.
    struct HeldUpdate {
        std::uint64_t dev;
        std::uint64_t ino;
        NativeFile fd;
        int count;
    };
    HeldUpdate* held_update(std::uint64_t dev, std::uint64_t ino);
    // Waits for another run's update lock on `file` (found at `path`) as the waiter says: 0 once it is
    // granted, or the DOS code of the failure; the detail of one given up in `detail`.
    int wait_for_update(NativeFile file, const std::string& path, std::string& detail);
    friend class UpdateLock;
    void let_go(std::uint64_t dev, std::uint64_t ino);

    std::string cwd_;
    std::string root_;
    FaultInjector* faults_;
    OpenMode mode_{};
    NewNames new_names_ = NewNames::UpperCase;
    std::vector<HeldUpdate> updates_;
    LockWaiter* waiter_ = nullptr;
};

inline constexpr std::string_view TEMPORARY_PREFIX = ".";
inline constexpr std::string_view TEMPORARY_SUFFIX = ".new";

}  // namespace platform
