#pragma once
// Things of the host file system that the fault tests put under a data file's name: each kind of
// entry a name may stand for (a read-only file, links, a device, a FIFO, a directory, a socket), a
// description of what stands under a name (to tell that nothing was replaced or changed), and a
// disk that is full after a given number of bytes.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

#ifdef _WIN32
// Puts a `kind` under `path`, holding `content` where it is a file. On Windows: a file, a read-only
// file and a directory; links, devices, FIFOs and sockets are not made (false).
inline bool make_kind(Kind kind, const std::filesystem::path& path, const std::string& content,
                      const std::filesystem::path&) {
    namespace fs = std::filesystem;
    switch (kind) {
    case Kind::Regular: write_bytes(path, content); return true;
    case Kind::ReadOnly:
        write_bytes(path, content);
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        return true;
    case Kind::Directory: return fs::create_directory(path);
    default: return false;
    }
}

// What stands under `path`: its kind, and a file's write permission and content.
inline std::string describe(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return "nothing";
    std::ostringstream text;
    if (fs::is_regular_file(st)) {
        std::ifstream in(path, std::ios::binary);
        const bool writable = (st.permissions() & fs::perms::owner_write) != fs::perms::none;
        text << "file, " << (writable ? "writable" : "read-only") << ": " << in.rdbuf();
    } else {
        text << (fs::is_directory(st) ? "directory" : "other");
    }
    return text.str();
}

// Holds a file open as a running converter holds its temporary file, so that another run cannot
// take it (`held`), or not at all.
class FileHold {
public:
    FileHold(const std::filesystem::path& path, bool held) {
        if (held)
            handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~FileHold() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    bool holds() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace scripted

#else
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
    case Kind::Regular: write_bytes(path, content); return true;
    case Kind::ReadOnly: write_bytes(path, content); return ::chmod(path.c_str(), 0444) == 0;
    case Kind::LinkToRegular:
        write_bytes(aside / "real-file", content);
        fs::create_symlink(aside / "real-file", path);
        return true;
    case Kind::LinkToDevice:
        if (!make_device(null_device)) return false;
        fs::create_symlink(null_device, path);
        return true;
    case Kind::Device: return make_device(path);
    case Kind::Fifo: return ::mkfifo(path.c_str(), 0666) == 0;
    case Kind::Directory: return fs::create_directory(path);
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
        text << (S_ISDIR(st.st_mode)    ? "directory"
                 : S_ISFIFO(st.st_mode) ? "FIFO"
                 : S_ISSOCK(st.st_mode) ? "socket"
                                        : "other");
    }
    return text.str();
}

// Holds a file open as a running converter holds its temporary file (an open file description
// with a write lock), so that another run cannot take it (`held`), or open without a lock.
class FileHold {
public:
    FileHold(const std::filesystem::path& path, bool held) : fd_(::open(path.c_str(), O_RDWR)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        locked_ = held && fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~FileHold() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    bool holds() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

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
#endif
