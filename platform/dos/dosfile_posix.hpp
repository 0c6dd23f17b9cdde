#pragma once
// What the rooms of the POSIX binding of the file layer share: names and links (dosfile_names.cpp),
// the opens and their locks (dosfile_locks.cpp), used by the replace's steps (dosfile.cpp).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/dos/dosfile_host.hpp"

namespace platform::posix {

std::string join(const std::string& dir, std::string_view part);
std::string parent_of(const std::string& path);
std::string base_of(const std::string& path);
bool entry_exists(const std::string& path);

// The DOS code of a failed open or create of `path`: a missing file in a missing directory is 3,
// and a name that is not a file (a socket, a FIFO without a reader) refuses access, 5.
int open_error_code(int err, const std::string& path, bool writing);

std::string owner_name(uid_t uid);

struct LinkTarget {
    std::string path;           // the real file's name, which need not exist
    bool through_link = false;  // a link was followed to it
    host::Refusal refused;      // a link the rule does not follow
};

// Follows a chain of symbolic links as the kernel does with protected_symlinks on, whatever this
// machine's setting: we resolve links ourselves (to put a temporary file beside the real file),
// so the kernel's own protection would never apply. A chain longer than the kernel follows stays
// a link, which the open then refuses (ELOOP). For writing, a link of another user's is followed
// only to a file that user may write by its owner and mode (root's links to anything), in every
// directory: so a board user cannot point a name that root's run writes at a file of root's.
enum class Purpose { Reading, Writing };
LinkTarget follow_links(std::string path, Purpose purpose);
// Where a file is to be made under `name`: the real file's name, or what refuses it.
LinkTarget creation_target(const std::string& name);

bool has_write_bit(const struct stat& st);

// Makes a change of the directory's entries (a file made, renamed or removed) durable. Returns 0 or
// the errno; a directory that cannot be opened or whose file system cannot sync directories leaves
// nothing to do.
int sync_directory(const std::string& dir);

// The sharing locks cover every byte a file can have but the last, which is the update lock's.
constexpr off_t UPDATE_BYTE = std::numeric_limits<off_t>::max();

// A lock on an open file description, so it holds between two opens of one process. Returns 0 or
// the errno of the failure; with `wait`, waits for a conflicting lock to go (a signal cuts it short).
int set_lock(int fd, short type, off_t start, off_t length, bool wait = false);
int lock_sharing(int fd, short type);
int lock_whole_file(int fd, short type);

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
HostFile open_host_file(const std::string& path, int flags, short lock, Existing existing);

}  // namespace platform::posix
