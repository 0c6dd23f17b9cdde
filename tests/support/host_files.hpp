#pragma once
// Things of the host file system that the fault tests put under a data file's name: each kind of
// entry a name may stand for (a read-only file, links, a device, a FIFO, a directory, a socket), a
// description of what stands under a name (to tell that nothing was replaced or changed), and a
// disk that is full after a given number of bytes.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace scripted {

enum class Kind { Regular, ReadOnly, LinkToRegular, LinkToDevice, Device, Fifo, Directory, Socket };

inline const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Regular: return "regular file";
    case Kind::ReadOnly: return "file without write bits";
    case Kind::LinkToRegular: return "symlink to a regular file";
    case Kind::LinkToDevice: return "symlink to a device";
    case Kind::Device: return "device";
    case Kind::Fifo: return "FIFO";
    case Kind::Directory: return "directory";
    case Kind::Socket: return "socket";
    }
    return "?";
}

// Whether the programs may use a name of this kind as a data file.
inline bool is_usable(Kind kind) { return kind == Kind::Regular || kind == Kind::LinkToRegular; }

inline void write_bytes(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Puts a `kind` under `path`, holding `content` where it is a file. What a link points to is made
// under `aside` (outside the directory a test lists). False when this machine cannot make it: a
// device node needs the privilege to make one.
inline bool make_kind(Kind kind, const std::filesystem::path& path, const std::string& content,
                      const std::filesystem::path& aside) {
    namespace fs = std::filesystem;
    const fs::path null_device = aside / "null-device";
    auto make_device = [](const fs::path& where) {
        return fs::exists(where) || ::mknod(where.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    };
    switch (kind) {
    case Kind::Regular:
        write_bytes(path, content);
        return true;
    case Kind::ReadOnly:
        write_bytes(path, content);
        return ::chmod(path.c_str(), 0444) == 0;
    case Kind::LinkToRegular:
        write_bytes(aside / "real-file", content);
        fs::create_symlink(aside / "real-file", path);
        return true;
    case Kind::LinkToDevice:
        if (!make_device(null_device)) return false;
        fs::create_symlink(null_device, path);
        return true;
    case Kind::Device:
        return make_device(path);
    case Kind::Fifo:
        return ::mkfifo(path.c_str(), 0666) == 0;
    case Kind::Directory:
        return fs::create_directory(path);
    case Kind::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.native().size() >= sizeof address.sun_path) return false;
        std::strcpy(address.sun_path, path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd);
        return bound;
    }
    }
    return false;
}

// What stands under `path`: its kind, where a link points and what stands there, a file's mode
// and content, a device's numbers.
inline std::string describe(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    std::ostringstream text;
    if (S_ISLNK(st.st_mode)) {
        const std::filesystem::path target = std::filesystem::read_symlink(path);
        text << "link to " << target.string() << " (" << describe(path.parent_path() / target) << ")";
    } else if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        text << "file, mode " << std::oct << (st.st_mode & 07777) << ": " << in.rdbuf();
    } else if (S_ISCHR(st.st_mode)) {
        text << "character device " << ::major(st.st_rdev) << "," << ::minor(st.st_rdev);
    } else {
        text << (S_ISDIR(st.st_mode) ? "directory" : S_ISFIFO(st.st_mode) ? "FIFO" : S_ISSOCK(st.st_mode) ? "socket" : "other");
    }
    return text.str();
}

// The disk is full after `bytes`: a write past that length fails (EFBIG, SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_limit_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = nullptr;
};

}  // namespace scripted
