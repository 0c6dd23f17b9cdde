#include "platform/dos/dosfile.hpp"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/dos/cleanups.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/dos/dosfile_host.hpp"
#include "platform/dos/dosfile_parts.hpp"
#include "platform/dos/errors.hpp"

// The file layer on Windows: names as Windows takes them (drive letters, "\" and "/", UNC paths,
// long names), the DOS sharing modes as the sharing flags of CreateFileW, Windows error codes as
// DOS codes, records flushed with FlushFileBuffers, and the whole-file replace through a flushed
// temporary file moved over the target with MoveFileExW (write-through). The file system itself
// matches names without regard to case; a part that does not exist yet gets its name in upper case.
namespace platform {

int dos_code_for_windows_error(unsigned long err, bool writing) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND: return dos_error::FILE_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return dos_error::PATH_NOT_FOUND;
    case ERROR_TOO_MANY_OPEN_FILES: return dos_error::TOO_MANY_OPEN_FILES;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:  // a sharing mode of another open
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CURRENT_DIRECTORY: return dos_error::ACCESS_DENIED;
    case ERROR_WRITE_PROTECT: return dos_error::DISK_WRITE_PROTECTED;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST: return dos_error::DRIVE_NOT_READY;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_WRITE_FAULT:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return writing ? dos_error::DISK_WRITE_ERROR : dos_error::HARDWARE_FAILURE;
    default: return dos_error::HARDWARE_FAILURE;
    }
}

namespace {

// Whether `root` leaves drive letters and "\" to Windows itself (the production file system);
// any other root (a test's scratch directory) is what "C:\" and "\" mean.
bool native_root(const std::string& root) { return root == "/" || root == "\\"; }

std::string join(const std::string& dir, std::string_view part) {
    if (dir.empty()) return std::string(part);
    return is_separator(dir.back()) ? dir + std::string(part) : dir + "\\" + std::string(part);
}

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 || path[slash - 1] == ':' ? slash + 1 : slash);
}

std::string base_of(const std::string& path) {
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name as UTF-16: UTF-8 where it is that, else its bytes as CP437 (a name typed on the screens).
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n > 0) {
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
        return wide;
    }
    std::wstring wide;
    for (char c : text) wide.push_back(static_cast<wchar_t>(cp437_glyph(static_cast<std::uint8_t>(c))));
    return wide;
}

// Paths near MAX_PATH and beyond go to Windows in their long form (\\?\C:\... or \\?\UNC\...),
// which takes no "/" and no relative parts: the full path is made first.
constexpr std::size_t LONG_PATH_FROM = 240;

std::wstring host_name(const std::string& path) {
    std::wstring wide = widen(path);
    if (wide.size() < LONG_PATH_FROM || wide.starts_with(L"\\\\?\\")) return wide;
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

DWORD attributes_of(const std::string& path) { return ::GetFileAttributesW(host_name(path).c_str()); }

bool entry_exists(const std::string& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

bool is_plain_file(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Compatibility and deny-none let other opens read and write (and a converter replace the file);
// exclusive lets nothing else open the file.
DWORD share_flags(Share share) {
    return share == Share::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

DWORD access_flags(Access access) {
    switch (access) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite: break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

// What an open of a host path did: the handle and its identity, or the DOS code of the failure
// and the Windows error behind it.
struct HostFile {
    HANDLE handle = nullptr;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    int code = 0;
    DWORD err = 0;
    bool created = false;  // this open made the file
};

// Only a file on a disk opens: a device (CON, NUL, a COM port) or a pipe under the name is refused
// (5), and so is a directory, which CreateFileW opens only when asked for one.
HostFile open_host_file(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    const bool writing = (access & GENERIC_WRITE) != 0;
    HANDLE handle =
        ::CreateFileW(host_name(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        return HostFile{.code = dos_code_for_windows_error(err, writing && disposition != OPEN_EXISTING), .err = err};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A read-only file is refused for writing by the attribute itself, whoever asks (Wine run by
    // root would let the owner of the host file write).
    const bool refused = ::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
                         (writing && disposition == OPEN_EXISTING && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY));
    if (refused) {
        ::CloseHandle(handle);
        return HostFile{.code = dos_error::ACCESS_DENIED, .err = ERROR_ACCESS_DENIED};
    }
    return HostFile{handle, info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool set_size(HANDLE handle, std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

std::optional<std::uint64_t> size_of(HANDLE handle) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

OVERLAPPED at_offset(std::uint64_t pos) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(pos >> 32);
    return where;
}

// FileRenameInfoEx and its flags (Windows 10, 1607 and later), which MinGW's headers offer only
// for some values of _WIN32_WINNT.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// The byte whose lock is the right to change a file (UpdateLock): the last a file can have, apart
// from any data.
constexpr std::uint64_t UPDATE_BYTE = 0x7FFFFFFFFFFFFFFFull;

// The most one ReadFile or WriteFile is asked to move.
constexpr std::size_t IO_CHUNK = 1u << 30;

// Writes all of `data` at `pos`: 0, or the Windows error of the failed write.
DWORD write_at(HANDLE handle, std::uint64_t pos, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        OVERLAPPED where = at_offset(pos);
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(data.size(), IO_CHUNK));
        if (!::WriteFile(handle, data.data(), chunk, &written, &where)) return ::GetLastError();
        if (written == 0) return ERROR_DISK_FULL;
        data = data.subspan(written);
        pos += written;
    }
    return 0;
}

std::wstring full_path(const std::wstring& path) {
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    full.resize(::GetFullPathNameW(path.c_str(), n, full.data(), nullptr));
    return full;
}

// Renames the temporary file over `target` with POSIX semantics (Windows 10, 1607 and later, on
// NTFS): allowed while other programs hold the target open, as our opens share delete.
bool rename_over_open_files(HANDLE temp, const std::wstring& target) {
    // The new name as Windows' own layer takes it: \??\C:\..., \??\UNC\server\share\...
    std::wstring name = full_path(target);
    if (name.starts_with(L"\\\\?\\"))
        name = L"\\??\\" + name.substr(4);
    else if (name.starts_with(L"\\\\"))
        name = L"\\??\\UNC\\" + name.substr(2);
    else
        name = L"\\??\\" + name;
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;  // the union over ReplaceIfExists
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    return ::SetFileInformationByHandle(temp, RENAME_INFO_EX, info, static_cast<DWORD>(buffer.size())) &&
           ::FlushFileBuffers(temp);
}

// The temporary file of the replace under way, for the console's control handler (another
// thread): a fixed buffer, set only while the file is ours.
struct PendingTemporary {
    wchar_t path[32768];
    volatile LONG set;
};
PendingTemporary pending_temporary{};

// A clean-up for the console's control handler: the temporary file of a replace under way removed.
void remove_unfinished_replacement() noexcept {
    if (::InterlockedCompareExchange(&pending_temporary.set, 0, 1) == 1) ::DeleteFileW(pending_temporary.path);
}

// The temporary file of a replace, held open with only delete shared, so that no other run opens
// it meanwhile and it can still be moved into place; removed again unless it was.
class TempFile {
public:
    TempFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {
        register_cleanup(remove_unfinished_replacement, CleanupDue::AtEnd);
        if (path_.size() < std::size(pending_temporary.path)) {
            path_.copy(pending_temporary.path, path_.size());
            pending_temporary.path[path_.size()] = L'\0';
            ::InterlockedExchange(&pending_temporary.set, 1);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!moved_) ::DeleteFileW(path_.c_str());
        ::InterlockedExchange(&pending_temporary.set, 0);
        ::CloseHandle(handle_);
    }
    HANDLE handle() const { return handle_; }
    const std::wstring& path() const { return path_; }
    void mark_moved() {
        moved_ = true;
        ::InterlockedExchange(&pending_temporary.set, 0);
    }

private:
    HANDLE handle_;
    std::wstring path_;
    bool moved_ = false;
};

// Takes the temporary file of a replace of `target`: created, or one that an earlier run left
// behind, cut to 0 bytes. Left empty, with `code` the DOS code, when another run holds it now (5)
// or it cannot be made.
void take_temporary(const std::string& target, std::optional<TempFile>& temp, int& code) {
    const std::string path =
        join(parent_of(target), std::string(TEMPORARY_PREFIX) + base_of(target) + std::string(TEMPORARY_SUFFIX));
    HostFile opened = open_host_file(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, OPEN_ALWAYS);
    if (!opened.handle) {
        code = opened.code;
        return;
    }
    if (!set_size(opened.handle, 0)) {
        code = dos_code_for_windows_error(::GetLastError(), true);
        ::CloseHandle(opened.handle);
        return;
    }
    temp.emplace(opened.handle, host_name(path));
}

}  // namespace

DosFile::~DosFile() {
    if (fd_ != NO_FILE) ::CloseHandle(fd_);
}

std::size_t DosFile::read_some(std::span<std::uint8_t> buf, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Read)) fail(dos_code_for_errno(*err, false), loc);
    std::size_t done = 0;
    while (done < buf.size()) {
        OVERLAPPED where = at_offset(pos_ + done);
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min(buf.size() - done, IO_CHUNK));
        if (!::ReadFile(fd_, buf.data() + done, chunk, &n, &where)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF) break;
            fail(dos_code_for_windows_error(err, false), loc);
        }
        if (n == 0) break;
        done += n;
    }
    pos_ += done;
    return done;
}

void DosFile::write(std::span<const std::uint8_t> buf, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Write)) fail(dos_code_for_errno(*err, true), loc);
    if (auto kept = faults_ ? faults_->cut_due() : std::nullopt) {
        write_at(fd_, pos_, buf.first(std::min(*kept, buf.size())));
        throw PowerCut{};
    }
    const auto before = size_of(fd_);
    if (const DWORD err = write_at(fd_, pos_, buf)) {
        // A write that was to make the file longer leaves it as long as it was.
        if (before && pos_ + buf.size() > *before) set_size(fd_, *before);
        fail(dos_code_for_windows_error(err, true), loc);
    }
    pos_ += buf.size();
}

void DosFile::sync(platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Sync)) fail(dos_code_for_errno(*err, true), loc);
    if (!::FlushFileBuffers(fd_)) fail(dos_code_for_windows_error(::GetLastError(), true), loc);
}

void DosFile::truncate(std::uint64_t size, platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    if (auto err = injected(FileOp::Truncate)) fail(dos_code_for_errno(*err, true), loc);
    if (!set_size(fd_, size)) fail(dos_code_for_windows_error(::GetLastError(), true), loc);
}

std::uint64_t DosFile::size(platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    const auto size = size_of(fd_);
    if (!size) fail(dos_code_for_windows_error(::GetLastError(), false), loc);
    return *size;
}

void DosFile::close(platform::CallSite loc) {
    if (!is_open()) fail(dos_error::FILE_NOT_OPEN, loc);
    auto err = injected(FileOp::Close);
    const bool closed = ::CloseHandle(fd_);
    const DWORD close_err = closed ? 0 : ::GetLastError();
    fd_ = NO_FILE;
    if (err) fail(dos_code_for_errno(*err, true), loc);
    if (!closed) fail(dos_code_for_windows_error(close_err, true), loc);
}

FileSystem::FileSystem(std::string cwd, std::string root, FaultInjector* faults)
    : cwd_(std::move(cwd)), root_(std::move(root)), faults_(faults) {}

std::string FileSystem::host_path(std::string_view dos_name) const {
    std::string path = cwd_;
    if (dos_name.size() >= 2 && is_separator(dos_name[0]) && is_separator(dos_name[1])) {
        path = "\\\\";  // \\server\share\...: the server and share as they are, the rest part by part
        dos_name.remove_prefix(2);
        for (int part = 0; part < 2 && !dos_name.empty(); ++part)
            path = (part == 0 ? path : path + "\\") + std::string(take_part(dos_name));
    } else if (has_drive(dos_name)) {
        path = native_root(root_) ? std::string{ascii_upper(dos_name[0]), ':', '\\'} : root_;
        dos_name.remove_prefix(2);
    } else if (!dos_name.empty() && is_separator(dos_name.front())) {
        path = native_root(root_) ? "\\" : root_;
    }
    // Once a part is missing, nothing below it exists either.
    bool missing = false;
    while (!dos_name.empty()) {
        const std::string_view part = take_part(dos_name);
        if (part.empty()) continue;
        missing = missing || !entry_exists(join(path, part));
        path = join(path, missing && new_names_ == NewNames::UpperCase ? ascii_upper(part) : std::string(part));
    }
    return path;
}

OpenResult FileSystem::open_typed(std::string_view path, OpenMode mode) {
    if (path.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    const bool absolute = is_separator(path.front()) || (has_drive(path) && path.size() > 2 && is_separator(path[2]));
    std::string exact = absolute ? std::string(path) : join(cwd_, path);
    return entry_exists(exact) ? open_path(std::move(exact), mode) : open(path, mode);
}

OpenResult FileSystem::open_path(std::string path, OpenMode mode) {
    if (auto err = injected_fault(faults_, FileOp::Open)) return OpenResult{{}, dos_code_for_errno(*err, false)};
    HostFile opened = open_host_file(path, access_flags(mode.access), share_flags(mode.share), OPEN_EXISTING);
    if (!opened.handle) return OpenResult{{}, opened.code};
    return OpenResult{DosFile(opened.handle, opened.volume, opened.index, std::move(path), faults_), 0};
}

namespace {

// A new file made with CREATE_NEW; an existing one opened in `access` instead (and cut to 0 bytes
// when `truncate_existing`, after its sharing mode let us in).
HostFile create_or_open_host(const std::string& path, DWORD access, DWORD share, bool truncate_existing) {
    HostFile opened;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A file made here may be taken away again through its handle (remove_created).
        opened = open_host_file(path, GENERIC_READ | GENERIC_WRITE | DELETE, share, CREATE_NEW);
        opened.created = opened.handle != nullptr;
        if (opened.err != ERROR_FILE_EXISTS && opened.err != ERROR_ALREADY_EXISTS) break;
        opened = open_host_file(path, access, share, OPEN_EXISTING);
        if (opened.err != ERROR_FILE_NOT_FOUND) break;
    }
    if (opened.handle && truncate_existing && !set_size(opened.handle, 0)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(opened.handle);
        return HostFile{.code = dos_code_for_windows_error(err, true), .err = err};
    }
    return opened;
}

}  // namespace

OpenResult FileSystem::create(std::string_view dos_name, Share share) {
    if (dos_name.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    std::string path = host_path(dos_name);
    if (auto err = injected_fault(faults_, FileOp::Create)) return OpenResult{{}, dos_code_for_errno(*err, true)};
    HostFile opened = create_or_open_host(path, GENERIC_READ | GENERIC_WRITE, share_flags(share), true);
    if (!opened.handle) return OpenResult{{}, opened.code};
    return OpenResult{
        DosFile(opened.handle, opened.volume, opened.index, std::move(path), faults_), 0, {}, opened.created};
}

OpenResult FileSystem::create_new(std::string_view dos_name, OpenMode mode) {
    if (dos_name.empty()) return OpenResult{{}, dos_error::FILE_NOT_FOUND};
    std::string path = host_path(dos_name);
    if (auto err = injected_fault(faults_, FileOp::Create)) return OpenResult{{}, dos_code_for_errno(*err, true)};
    HostFile opened = create_or_open_host(path, access_flags(mode.access), share_flags(mode.share), false);
    if (!opened.handle) return OpenResult{{}, opened.code};
    return OpenResult{
        DosFile(opened.handle, opened.volume, opened.index, std::move(path), faults_), 0, {}, opened.created};
}

bool FileSystem::exists(std::string_view dos_name) const {
    return !dos_name.empty() && is_plain_file(attributes_of(host_path(dos_name)));
}

bool FileSystem::locked_against(std::string_view dos_name, OpenMode mode) const {
    if (dos_name.empty()) return false;
    HostFile probe =
        open_host_file(host_path(dos_name), access_flags(mode.access), share_flags(mode.share), OPEN_EXISTING);
    if (probe.handle) ::CloseHandle(probe.handle);
    return probe.err == ERROR_SHARING_VIOLATION || probe.err == ERROR_LOCK_VIOLATION;
}

bool FileSystem::still_refers_to(const DosFile& file, std::string_view dos_name) const {
    if (!file.is_open() || dos_name.empty()) return false;
    HostFile now = open_host_file(host_path(dos_name), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (!now.handle) return false;
    ::CloseHandle(now.handle);
    return now.volume == file.device_id() && now.index == file.inode();
}

void FileSystem::remove_created(const DosFile& file, std::string_view dos_name) {
    // Made by this run, so its handle may delete it: gone once the handle is closed.
    if (!still_refers_to(file, dos_name)) return;
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(file.fd_, FileDispositionInfo, &gone, sizeof gone);
}

void FileSystem::drop_link(std::string_view dos_name, platform::CallSite loc) {
    if (dos_name.empty()) return;
    const DWORD attributes = ::GetFileAttributesW(host_name(host_path(dos_name)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        remove(dos_name, loc);
}

void FileSystem::remove(std::string_view dos_name, platform::CallSite loc) {
    if (dos_name.empty()) return;
    if (::DeleteFileW(host_name(host_path(dos_name)).c_str())) return;
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) fail(dos_code_for_windows_error(err, true), loc);
}

namespace host {

Located locate(const std::string& path) { return {path}; }

Located locate_for_creation(const std::string& path) { return {path}; }

int open_error_code(int err, const std::string&) { return dos_code_for_errno(err, true); }

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

LockCandidate open_to_lock(const std::string& path) {
    const DWORD attributes = attributes_of(path);
    if (!is_plain_file(attributes) || (attributes & FILE_ATTRIBUTE_READONLY)) return {};
    HostFile opened = open_host_file(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING);
    if (opened.err == ERROR_FILE_NOT_FOUND) return {.state = LockCandidate::State::Gone};
    // Held exclusively by another program: no run of ours may change it now.
    if (opened.err == ERROR_SHARING_VIOLATION || opened.err == ERROR_ACCESS_DENIED) return {};
    if (!opened.handle) return {.state = LockCandidate::State::Failed, .code = opened.code};
    return {LockCandidate::State::Open, opened.handle, FileId{opened.volume, opened.index}};
}

void pause(int ms) { ::Sleep(static_cast<DWORD>(ms)); }

// Windows does not say which process holds a byte range locked.
LockHolder update_lock_holder(const FileId&) { return {}; }

int lock_update_byte(NativeFile file, bool wait) {
    OVERLAPPED at = at_offset(UPDATE_BYTE);
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(file, flags, 0, 1, 0, &at)) return 0;
    const DWORD err = ::GetLastError();
    return err == ERROR_LOCK_VIOLATION ? LOCK_HELD : dos_code_for_windows_error(err, true);
}

std::optional<FileId> identity(const std::string& path) {
    HostFile now = open_host_file(path, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING);
    if (!now.handle) return std::nullopt;
    ::CloseHandle(now.handle);
    return FileId{now.volume, now.index};
}

void close_file(NativeFile file) {
    if (file != NO_FILE) ::CloseHandle(file);
}

struct Replacement::State {
    std::string target;
    bool had_target = false;
    FileId id{};
    std::optional<TempFile> temp;
};

Replacement::Replacement(std::string target) : state_(std::make_unique<State>()) { state_->target = std::move(target); }

Replacement::~Replacement() = default;

// Only a plain file is replaced: a read-only one, one held exclusively by another program, a
// directory or a device under the name stays as it is.
Refusal Replacement::examine() {
    State& s = *state_;
    const DWORD old = attributes_of(s.target);
    s.had_target = old != INVALID_FILE_ATTRIBUTES;
    if (!s.had_target) return {};
    if (!is_plain_file(old) || (old & FILE_ATTRIBUTE_READONLY)) return {dos_error::ACCESS_DENIED};
    HostFile held = open_host_file(s.target, GENERIC_READ, SHARE_ALL, OPEN_EXISTING);
    if (!held.handle) return {held.code};
    ::CloseHandle(held.handle);
    s.id = FileId{held.volume, held.index};
    return {};
}

bool Replacement::had_target() const { return state_->had_target; }

FileId Replacement::target_id() const { return state_->id; }

Refusal Replacement::make_temporary() {
    int code = 0;
    take_temporary(state_->target, state_->temp, code);
    return {code};
}

int Replacement::write(std::span<const std::uint8_t> data) {
    const DWORD err = write_at(state_->temp->handle(), 0, data);
    return err ? dos_code_for_windows_error(err, true) : 0;
}

int Replacement::sync() {
    return ::FlushFileBuffers(state_->temp->handle()) ? 0 : dos_code_for_windows_error(::GetLastError(), true);
}

int Replacement::finish_writing() { return 0; }

// Renamed with POSIX semantics, so a save waiting for the update lock finds the new file once it
// is granted (POSIX_RENAME_OVER_OPEN_FILES). Where Windows cannot rename over open files (older
// Windows, FAT, Wine), MoveFileExW moves it once our own handles on the target (the update locks')
// are closed; it fails as access denied while another program holds the target open, which then
// stays as it was.
int Replacement::rename(bool, const std::function<void()>& let_go_of_target) {
    const std::wstring target = host_name(state_->target);
    if (!rename_over_open_files(state_->temp->handle(), target)) {
        let_go_of_target();
        if (!::MoveFileExW(state_->temp->path().c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return dos_code_for_windows_error(::GetLastError(), true);
    }
    state_->temp->mark_moved();
    return 0;
}

// Windows has no exchange of two names: the older backup is not kept. Where there was none, the
// new one can still be taken back.
int Replacement::rename_keeping_older(const Replacement&, const std::function<void()>& let_go_of_target) {
    return rename(true, let_go_of_target);
}

int Replacement::put_older_back() {
    if (state_->had_target) return 0;
    return ::DeleteFileW(host_name(state_->target).c_str()) ? 0 : dos_code_for_windows_error(::GetLastError(), true);
}

// The move is written through: nothing is left to sync.
int Replacement::sync_directory() { return 0; }

}  // namespace host

}  // namespace platform
