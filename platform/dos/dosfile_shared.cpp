#include "platform/dos/dosfile.hpp"

#include <cerrno>

#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/errors.hpp"

// The file layer's portable part, shared by its POSIX and Windows bindings: the DOS code of an
// errno (the test hook and the C runtime speak errno on both), the test hook, DOS name comparison.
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
#ifdef EDQUOT  // not in the Windows C runtime
    case EDQUOT:
#endif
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

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

}  // namespace platform
