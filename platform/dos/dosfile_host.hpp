#pragma once
// The narrow interface under the file layer's host-neutral part (dosfile_replace.cpp: the update
// lock and the replace): what each binding gives it, the POSIX one in dosfile.cpp and its rooms,
// the Windows one in dosfile_windows.cpp. No step raises an error: each answers with 0 or the DOS
// code of its failure, so the protocol decides what is reported and where.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/dos/dosfile.hpp"

namespace platform::host {

// What was refused, for the user: the DOS code and, where the code alone does not tell, a line that
// names the file.
struct Refusal {
    int code = 0;
    std::string detail{};
};

// Which file an open file is: its device (volume) and inode (file index).
struct FileId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// A path as the user reads it in a message: without the "./" of the current directory.
inline std::string shown(const std::string& path) {
    const bool here = path.size() > 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\');
    return here ? path.substr(2) : path;
}

// The host path of the file at `path` through the links the binding follows, or the refusal of a
// link; for creation, a link to nothing is refused too (no file is made through it).
struct Located {
    std::string path;
    Refusal refused{};
};
Located locate(const std::string& path);
Located locate_for_creation(const std::string& path);
// The DOS code of a failed open or create (an errno, as the test hook gives it) of `path`.
int open_error_code(int err, const std::string& path);

// The update lock's steps. `open_to_lock` opens the file at a located path for its update lock:
// Open, or NoFile when there is none that a run of ours may change (missing, not a regular file,
// read-only, held exclusively), Gone when it went between the look and the open (to look again),
// Failed with the DOS code.
struct LockCandidate {
    enum class State { Open, NoFile, Gone, Failed };
    State state = State::NoFile;
    NativeFile file = NO_FILE;
    FileId id{};
    int code = 0;
};
LockCandidate open_to_lock(const std::string& path);
// Locks the update byte of `file`: 0, LOCK_HELD when another run holds it and `wait` is false, or
// the DOS code (a signal cutting the wait short among them).
inline constexpr int LOCK_HELD = -1;
int lock_update_byte(NativeFile file, bool wait);
// Waits about `ms` milliseconds, or less where a signal comes.
void pause(int ms);
// The program holding the update lock of the file `id`, where the host can tell: its process id
// and name.
struct LockHolder {
    std::optional<long> pid;
    std::string program;
};
LockHolder update_lock_holder(const FileId& id);
// The file a located path refers to now, if any.
std::optional<FileId> identity(const std::string& path);
void close_file(NativeFile file);

// One replace's side on the host: the target as it stood and the temporary file beside it. Every
// step answers with 0 or the DOS code of its failure; the destructor removes the temporary file
// unless it was renamed into place (and so do the ending signals' clean-ups while it exists).
class Replacement {
public:
    explicit Replacement(std::string target);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // What is under the target now: nothing, or a regular file this run may write, held open while
    // the replace goes on; anything else is refused.
    Refusal examine();
    bool had_target() const;
    // Makes (or takes over) the temporary file.
    Refusal make_temporary();
    // The target's attributes given to the temporary file (a new file's where there was none), then
    // `data` written.
    int write(std::span<const std::uint8_t> data);
    int sync();
    // The end of the writing: the last check of the write (a close), the temporary file still held.
    int finish_writing();
    // Renames the temporary file over the target. TARGET_APPEARED where there was no target and one
    // has appeared since (renamed only with `over_any`). A host that cannot rename over a file that
    // our own handles hold calls `let_go_of_target` first.
    static constexpr int TARGET_APPEARED = -2;
    int rename(bool over_any, const std::function<void()>& let_go_of_target);
    // The rename of a backup that `file`'s rename is to follow: what the target held (the older
    // backup) is kept at the temporary name, so put_older_back() can undo the rename until `file` is
    // renamed too (and so can a signal that ends the program meanwhile); once this Replacement goes,
    // the older backup goes with it. Where the host cannot keep it, a plain rename.
    int rename_keeping_older(const Replacement& file, const std::function<void()>& let_go_of_target);
    // Undoes rename_keeping_older(): the older backup back under the target, or no backup where there
    // was none.
    int put_older_back();
    // Makes the rename durable where the host needs a step of its own for it.
    int sync_directory();
    FileId target_id() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::host
