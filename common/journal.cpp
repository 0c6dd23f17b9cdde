#include "common/journal.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/backup.hpp"

namespace common {

namespace {

// The journal: a mark, where the save writes, the file's length before it, the bytes it overwrites
// and a check sum of all that, so a journal a power cut left half written is told from a whole one.
constexpr std::array<std::uint8_t, 8> MARK{'V', 'E', 'L', 'D', 'J', 'N', 'L', '1'};
constexpr std::size_t HEAD = MARK.size() + 8 + 8 + 4;
constexpr std::size_t SUM = 4;

struct Entry {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // of the file before the save
    std::vector<std::uint8_t> old;
};

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | in[at + static_cast<std::size_t>(i)];
    return value;
}

// FNV-1a.
std::uint32_t check_sum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 2166136261u;
    for (std::uint8_t b : bytes) sum = (sum ^ b) * 16777619u;
    return sum;
}

std::vector<std::uint8_t> encoded(const Entry& entry) {
    std::vector<std::uint8_t> out(MARK.begin(), MARK.end());
    put(out, entry.offset, 8);
    put(out, entry.length, 8);
    put(out, entry.old.size(), 4);
    out.insert(out.end(), entry.old.begin(), entry.old.end());
    put(out, check_sum(out), 4);
    return out;
}

std::optional<Entry> decoded(std::span<const std::uint8_t> in) {
    if (in.size() < HEAD + SUM || !std::equal(MARK.begin(), MARK.end(), in.begin())) return std::nullopt;
    const std::uint64_t kept = get(in, MARK.size() + 16, 4);
    if (in.size() != HEAD + kept + SUM || get(in, HEAD + kept, 4) != check_sum(in.first(HEAD + kept))) return std::nullopt;
    Entry entry{get(in, MARK.size(), 8), get(in, MARK.size() + 8, 8), {}};
    // A save writes from the file's old end at the furthest, and keeps only bytes the file had.
    if (entry.offset > entry.length || kept > entry.length - entry.offset) return std::nullopt;
    entry.old.assign(in.begin() + HEAD, in.begin() + static_cast<std::ptrdiff_t>(HEAD + kept));
    return entry;
}

std::vector<std::uint8_t> whole(platform::DosFile& file, platform::CallSite loc) {
    std::vector<std::uint8_t> bytes(file.size(loc));
    file.seek(0, loc);
    bytes.resize(file.read_some(bytes, loc));
    return bytes;
}

void put_back(platform::FileSystem& files, std::string_view name, const Entry& entry, platform::CallSite loc) {
    platform::OpenResult table = files.open(name, platform::EDITOR_FILE_MODE);
    if (!table.ok()) platform::fail(table.error, std::move(table.detail), loc);
    table.file.seek(entry.offset, loc);
    table.file.write(entry.old, loc);
    if (table.file.size(loc) > entry.length) table.file.truncate(entry.length, loc);
    table.file.sync(loc);
    table.file.close(loc);
}

}  // namespace

std::string journal_name(std::string_view name) {
    std::string journal = backup_name(name);
    journal.replace(journal.size() - 3, 3, "JNL");
    return journal;
}

void write_journaled(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                     std::uint64_t offset, std::span<const std::uint8_t> bytes, platform::CallSite loc) {
    const std::uint64_t length = file.size(loc);
    Entry entry{offset, length, {}};
    if (offset < length) {
        entry.old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), length - offset)));
        file.seek(offset, loc);
        file.read_exact(entry.old, loc);
    }
    const std::string journal = journal_name(name);
    files.drop_link(journal, loc);
    files.replace(journal, encoded(entry), platform::CreateFailure::OwnCode, loc);
    try {
        file.seek(offset, loc);
        file.write(bytes, loc);
        file.sync(loc);
    } catch (const platform::RuntimeError&) {
        // A save that fails is undone now, as the next run would undo it; should that fail too, the
        // journal stays for the next run.
        try {
            put_back(files, name, entry, loc);
            files.remove(journal, loc);
        } catch (const platform::RuntimeError&) {
        }
        throw;
    }
    files.remove(journal, loc);
}

void roll_back_unfinished_save(platform::FileSystem& files, std::string_view name, platform::CallSite loc) {
    const std::string journal = journal_name(name);
    if (!files.exists(journal)) return;
    const platform::UpdateLock lock = files.lock_for_update(name, loc);
    if (!lock.held() && files.exists(name)) return;
    platform::OpenResult kept = files.open(journal, {platform::Access::Read, platform::Share::DenyNone});
    if (!kept.ok()) return;  // removed meanwhile by another run's roll back
    const std::optional<Entry> entry = decoded(whole(kept.file, loc));
    kept.file.close(loc);
    if (entry && lock.held()) put_back(files, name, *entry, loc);
    files.remove(journal, loc);
}

}  // namespace common
