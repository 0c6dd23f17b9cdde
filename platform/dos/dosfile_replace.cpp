// The update lock and the safe replace, written once over the hosts' steps (dosfile_host.hpp).
// What a replace of a file rests on, step by step:
// 1. The target is looked at: anything but a regular file this run may write (a device, a FIFO, a
//    directory, a read-only file, one held exclusively, a link the rules do not follow) refuses the
//    replace, and nothing has been touched.
// 2. The temporary file beside it (TEMPORARY_PREFIX + name + TEMPORARY_SUFFIX) is made, ours or
//    nobody's, and written and synced under a lock that keeps every other run out of it. A reader
//    of the target sees the old file whole; another writer of the same target is refused at the
//    temporary file; a kill leaves the old file and at most a temporary file the next run takes
//    over; a power cut leaves the old file.
// 3. The target's update lock is taken (a save under way ends first, in the old file), and the
//    temporary file is renamed over the target: one step, so a reader sees the old file or the new
//    one whole, never a mixture, and a save waiting for the lock finds the new file once granted.
// 4. The directory is synced. Until then a power cut may bring back the old file whole; never a
//    half of either.
// Every failure before the rename leaves the target as it was and removes the temporary file.
#include <cerrno>
#include <chrono>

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
        if (locked == host::LOCK_HELD && updates_.empty()) locked = wait_for_update(candidate.file, target.path, detail);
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
            } catch (...) {
            }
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

void FileSystem::replace(std::string_view dos_name, std::span<const std::uint8_t> data, CreateFailure create_failure,
                         platform::CallSite loc) {
    auto check = [this](FileOp op) { return injected_fault(faults_, op); };
    // Too many open files is said as it is: it is not the file that cannot be created.
    auto cannot_create = [&](int own_code, std::string detail = {}) {
        const bool own = create_failure == CreateFailure::OwnCode || own_code == dos_error::TOO_MANY_OPEN_FILES;
        fail(own ? own_code : dos_error::FILE_NOT_OPEN, std::move(detail), loc);
    };
    auto refused = [&](host::Refusal refusal) {
        if (refusal.code) cannot_create(refusal.code, std::move(refusal.detail));
    };
    auto failed = [&](int code) {
        if (code) fail(code, loc);
    };
    auto failed_injected = [&](FileOp op) {
        if (auto err = check(op)) fail(dos_code_for_errno(*err, true), loc);
    };
    if (dos_name.empty()) cannot_create(dos_error::FILE_NOT_FOUND);
    host::Located target = host::locate_for_creation(host_path(dos_name));
    // A link not followed stops the run with its own code whatever `create_failure` says: the file
    // is there, and it is not ours to write through.
    if (target.refused.code) fail(target.refused.code, std::move(target.refused.detail), loc);
    if (auto err = check(FileOp::Create)) cannot_create(host::open_error_code(*err, target.path));

    host::Replacement replacement(target.path);
    refused(replacement.examine());
    refused(replacement.make_temporary());
    failed_injected(FileOp::Write);
    failed(replacement.write(data));
    failed_injected(FileOp::Sync);
    failed(replacement.sync());
    auto close_fault = check(FileOp::Close);
    const int finished = replacement.finish_writing();
    if (close_fault) fail(dos_code_for_errno(*close_fault, true), loc);
    failed(finished);

    // The rename waits for a save under way, so that save lands in the old file before it goes, and
    // one after it finds the new file.
    UpdateLock update = lock_for_update(dos_name, loc);
    const auto let_go_of_target = [&] {
        update = UpdateLock{};
        for (HeldUpdate& held : updates_)
            if (held.fd != NO_FILE && host::FileId{held.dev, held.ino} == replacement.target_id()) {
                host::close_file(held.fd);
                held.fd = NO_FILE;
            }
    };
    failed_injected(FileOp::Rename);
    int renamed = replacement.rename(replacement.had_target(), let_go_of_target);
    if (renamed == host::Replacement::TARGET_APPEARED) {
        // A file made under the name meanwhile (an editor starting on none) is replaced as any is.
        update = lock_for_update(dos_name, loc);
        renamed = replacement.rename(true, let_go_of_target);
    }
    failed(renamed);
    failed_injected(FileOp::Sync);
    failed(replacement.sync_directory());
}

}  // namespace platform
