// The update lock and the safe replace, written once over the hosts' steps (dosfile_host.hpp).
// What a replace of a file (and, with replace_keeping, of its backup) rests on, step by step:
// 1. The target is located (links followed as open() follows them) and its update lock taken: a
//    save under way ends first, in the old file, and no other run's save or replace changes the file
//    until the last rename. Another writer waits here, or is refused at once when it holds the lock
//    of another file.
// 2. The target is looked at: anything but a regular file this run may write (a device, a FIFO, a
//    directory, a read-only file, one held exclusively, a link the rules do not follow) refuses the
//    replace, and nothing has been touched.
// 3. With a backup, the file's bytes are read now, under the lock, so the backup is exactly the file
//    the rename replaces; a file that is there but cannot be read stops the replace (only one not
//    found counts as none). No backup is made of the same bytes, nor where there was no file.
// 4. Each temporary file beside its target (TEMPORARY_PREFIX + name + TEMPORARY_SUFFIX: the
//    backup's, then the file's) is made, ours or nobody's, written and synced under a lock that keeps
//    every other run out of it. Until the first rename a reader sees the old file and the older
//    backup whole; a kill or a power cut leaves them, and at most temporary files the next run takes
//    over. Every failure until then removes the temporary files and changes nothing. A step the
//    caller gives (replace_after: the save in place that this file is the backup of) runs here,
//    after the sync and before the rename; should it raise, the same holds.
// 5. The backup is renamed into place, keeping the older one under its temporary name (by exchange
//    where the host has it), then the file: each in one step, so a reader sees either file old or new
//    whole, never a mixture. Should the file's rename fail, or a signal end the program between the
//    two, the older backup is put back (or the new one removed where there was none): the pair is
//    (old file, older backup) or (new file, backup of exactly the file replaced). Only a kill that
//    cannot be caught, or a power cut, between the two renames leaves the old file with the new
//    backup of it, the older one under the backup's temporary name. On Windows, which cannot exchange
//    two names, the older backup is not kept past the backup's rename.
// 6. The directories are synced. A failure here comes after the renames: the new files are in place,
//    and the error says so (RuntimeError::in_place) rather than that nothing changed; until the sync,
//    a power cut may bring back the old files whole, never a half of either.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/dos/dosfile.hpp"
#include "platform/dos/dosfile_host.hpp"
#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/errors.hpp"

namespace platform {

UpdateLock FileSystem::lock_for_update(std::string_view dos_name, platform::CallSite loc) {
    if (dos_name.empty()) return {};
    for (;;) {
        host::Located target = host::locate(host_path(dos_name));
        if (target.refused.code) fail(target.refused.code, std::move(target.refused.detail), loc);
        const host::LockCandidate candidate = host::open_to_lock(target.path);
        using State = host::LockCandidate::State;
        if (candidate.state == State::NoFile) return {};
        if (candidate.state == State::Gone) continue;
        if (candidate.state == State::Failed) fail(candidate.code, loc);
        if (HeldUpdate* held = held_update(candidate.id.dev, candidate.id.ino)) {
            host::close_file(candidate.file);
            ++held->count;
            return UpdateLock(this, held->dev, held->ino);
        }
        // A run holding the lock of one file never waits for another's: two runs that each hold
        // one and want the other's would wait for ever (no host finds such a deadlock of these locks).
        int locked = host::lock_update_byte(candidate.file, false);
        std::string detail;
        if (locked == host::LOCK_HELD && updates_.empty())
            locked = wait_for_update(candidate.file, target.path, detail);
        if (locked != 0) {
            host::close_file(candidate.file);
            if (locked == host::LOCK_HELD)
                fail(dos_error::ACCESS_DENIED,
                     detail.empty() ? host::shown(target.path) + " is being changed by another program: try again"
                                    : std::move(detail),
                     loc);
            fail(locked, loc);
        }
        // Granted: on the file the name refers to now, unless a replace renamed another over it
        // while we waited; then the new one is taken.
        if (host::identity(host::locate(host_path(dos_name)).path) == candidate.id) {
            updates_.push_back(HeldUpdate{candidate.id.dev, candidate.id.ino, candidate.file, 1});
            return UpdateLock(this, candidate.id.dev, candidate.id.ino);
        }
        host::close_file(candidate.file);
    }
}

std::string LockWait::line() const {
    const std::string who = program.empty() ? "another program" : program;
    return file + " is being changed by " + (pid ? who + " (process " + std::to_string(*pid) + ")" : who);
}

int FileSystem::wait_for_update(NativeFile file, const std::string& path, std::string& detail) {
    if (!waiter_) return host::lock_update_byte(file, true);
    // Told however the wait ends; an end of the program that the waiter's own output would take is
    // taken at the next output instead.
    struct Over {
        LockWaiter& waiter;
        ~Over() {
            try {
                waiter.waited();
            } catch (...) {}
        }
    } over{*waiter_};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    LockWait wait{host::shown(path), {}, {}, {}};
    bool asked = false;
    for (;;) {
        host::pause(100);
        const int locked = host::lock_update_byte(file, false);
        if (locked != host::LOCK_HELD) return locked;
        wait.waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // Who holds it is looked up once the wait is long enough to be told of.
        if (!asked && wait.waited >= std::chrono::seconds(1)) {
            const host::LockHolder holder = host::update_lock_holder(host::identity(path).value_or(host::FileId{}));
            wait.pid = holder.pid;
            wait.program = holder.program;
            asked = true;
        }
        if (!waiter_->waiting(wait)) {
            detail = wait.line() + ": gave up waiting after " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait.waited).count()) + " s";
            return host::LOCK_HELD;
        }
    }
}

void FileSystem::let_go(std::uint64_t dev, std::uint64_t ino) {
    HeldUpdate* held = held_update(dev, ino);
    if (!held || --held->count > 0) return;
    host::close_file(held->fd);  // the lock goes with its open file
    updates_.erase(updates_.begin() + (held - updates_.data()));
}

namespace {

// How one replace reports: its caller's place and its way with a file it cannot create, and the
// test hook's faults.
class Report {
public:
    Report(FaultInjector* faults, CreateFailure create_failure, platform::CallSite loc)
        : faults_(faults), create_failure_(create_failure), loc_(loc) {}

    // Too many open files is said as it is: it is not the file that cannot be created.
    [[noreturn]] void cannot_create(int own_code, std::string detail = {}) const {
        const bool own = create_failure_ == CreateFailure::OwnCode || own_code == dos_error::TOO_MANY_OPEN_FILES;
        fail(own ? own_code : dos_error::FILE_NOT_OPEN, std::move(detail), loc_);
    }
    void refused(host::Refusal refusal) const {
        if (refusal.code) cannot_create(refusal.code, std::move(refusal.detail));
    }
    void failed(int code) const {
        if (code) fail(code, loc_);
    }
    // The DOS code of the fault the hook injects into `op`, or 0.
    int injected(FileOp op) const {
        const auto err = injected_fault(faults_, op);
        return err ? dos_code_for_errno(*err, true) : 0;
    }

    // Where a file is to be made under `path`, or the refusal.
    host::Located located(const std::string& path) const {
        host::Located target = host::locate_for_creation(path);
        // A link not followed stops the run with its own code whatever `create_failure` says: the
        // file is there, and it is not ours to write through.
        if (target.refused.code) fail(target.refused.code, std::move(target.refused.detail), loc_);
        if (auto err = injected_fault(faults_, FileOp::Create)) cannot_create(host::open_error_code(*err, target.path));
        return target;
    }

    // The temporary file of `file` made, written with `data` and synced: ready to be renamed.
    void prepare(host::Replacement& file, std::span<const std::uint8_t> data) const {
        refused(file.make_temporary());
        failed(injected(FileOp::Write));
        failed(file.write(data));
        failed(injected(FileOp::Sync));
        failed(file.sync());
        const int close_fault = injected(FileOp::Close);
        const int finished = file.finish_writing();
        failed(close_fault);
        failed(finished);
    }

    // After the rename: the new file is in place, but the disk has not confirmed it.
    [[noreturn]] void not_confirmed(int code, std::string_view name, std::string_view backup_name) const {
        std::string detail(name);
        detail += " is in place with its new contents";
        if (!backup_name.empty()) detail += " and " + std::string(backup_name) + " with the old";
        detail += ", but the disk has not confirmed them: a power cut may still undo the change";
        throw RuntimeError{code, ErrorPlace::of(loc_), std::move(detail), true};
    }

private:
    FaultInjector* faults_;
    CreateFailure create_failure_;
    platform::CallSite loc_;
};

}  // namespace

void FileSystem::replace(std::string_view dos_name, std::span<const std::uint8_t> data, CreateFailure create_failure,
                         platform::CallSite loc) {
    replace_files(dos_name, {}, data, create_failure, {}, loc);
}

void FileSystem::replace_after(std::string_view dos_name, std::span<const std::uint8_t> data,
                               CreateFailure create_failure, const std::function<void()>& before_rename,
                               platform::CallSite loc) {
    replace_files(dos_name, {}, data, create_failure, before_rename, loc);
}

bool FileSystem::replace_keeping(std::string_view dos_name, std::string_view backup_name,
                                 std::span<const std::uint8_t> data, CreateFailure create_failure,
                                 platform::CallSite loc) {
    return replace_files(dos_name, backup_name, data, create_failure, {}, loc);
}

std::optional<std::vector<std::uint8_t>> FileSystem::current_bytes(std::string_view dos_name, platform::CallSite loc) {
    OpenResult current = open(dos_name, {Access::Read, Share::DenyNone});
    if (current.error == dos_error::FILE_NOT_FOUND) return std::nullopt;
    if (!current.ok()) fail(current.error, std::move(current.detail), loc);
    std::vector<std::uint8_t> bytes = current.file.read_whole(loc);
    current.file.close(loc);
    return bytes;
}

// The lock a Windows rename may need let go of, and with it our own handles on the target.
std::function<void()> FileSystem::letting_go(UpdateLock& lock, const host::Replacement& file) {
    return [this, &lock, &file] {
        lock = UpdateLock{};
        for (HeldUpdate& held : updates_)
            if (held.fd != NO_FILE && host::FileId{held.dev, held.ino} == file.target_id()) {
                host::close_file(held.fd);
                held.fd = NO_FILE;
            }
    };
}

bool FileSystem::replace_files(std::string_view dos_name, std::string_view backup_name,
                               std::span<const std::uint8_t> data, CreateFailure create_failure,
                               const std::function<void()>& before_rename, platform::CallSite loc) {
    const Report report(faults_, create_failure, loc);
    if (dos_name.empty()) report.cannot_create(dos_error::FILE_NOT_FOUND);
    const host::Located target = report.located(host_path(dos_name));

    // From here to the last rename no save of another run changes the file: what the backup keeps is
    // what the rename replaces.
    UpdateLock update = lock_for_update(dos_name, loc);
    host::Replacement file(target.path);
    report.refused(file.examine());
    std::optional<host::Replacement> backup;
    UpdateLock backup_update;
    if (!backup_name.empty() && file.had_target()) {
        const std::optional<std::vector<std::uint8_t>> old = current_bytes(dos_name, loc);
        if (old && !std::ranges::equal(*old, data)) {
            const host::Located at = report.located(host_path(backup_name));
            backup_update = lock_for_update(backup_name, loc);
            backup.emplace(at.path);
            report.refused(backup->examine());
            report.prepare(*backup, *old);
        }
    }
    report.prepare(file, data);
    if (before_rename) before_rename();

    if (backup) {
        report.failed(report.injected(FileOp::Rename));
        report.failed(backup->rename_keeping_older(file, letting_go(backup_update, *backup)));
    }
    int renamed = report.injected(FileOp::Rename);
    if (renamed == 0) renamed = file.rename(file.had_target(), letting_go(update, file));
    if (renamed == host::Replacement::TARGET_APPEARED) {
        // A file made under the name meanwhile (an editor starting on none) is replaced as any is.
        update = lock_for_update(dos_name, loc);
        renamed = file.rename(true, letting_go(update, file));
    }
    if (renamed != 0) {
        if (backup) backup->put_older_back();
        fail(renamed, loc);
    }

    const auto confirm = [&](host::Replacement& renamed_file) {
        int synced = report.injected(FileOp::Sync);
        if (synced == 0) synced = renamed_file.sync_directory();
        if (synced != 0) report.not_confirmed(synced, dos_name, backup ? backup_name : std::string_view{});
    };
    confirm(file);
    if (backup) confirm(*backup);
    return backup.has_value();
}

}  // namespace platform
