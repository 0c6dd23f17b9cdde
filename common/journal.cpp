#include "common/journal.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/backup.hpp"

namespace common {

namespace {

// The journal: a mark, where the save writes, the file's length before it, the bytes it overwrites,
// how many bytes it writes and their check sum, and a check sum of all that, so a journal a power
// cut left half written is told from a whole one.
constexpr std::array<std::uint8_t, 8> MARK{'V', 'E', 'L', 'D', 'J', 'N', 'L', '2'};
constexpr std::size_t KEPT_AT = MARK.size() + 16;
constexpr std::size_t HEAD = KEPT_AT + 4 + 4 + 4;
constexpr std::size_t SUM = 4;

using Kept = JournaledSave::Kept;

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

std::vector<std::uint8_t> encoded(const Kept& entry) {
    std::vector<std::uint8_t> out(MARK.begin(), MARK.end());
    put(out, entry.offset, 8);
    put(out, entry.length, 8);
    put(out, entry.old.size(), 4);
    put(out, entry.written, 4);
    put(out, entry.written_sum, 4);
    out.insert(out.end(), entry.old.begin(), entry.old.end());
    put(out, check_sum(out), 4);
    return out;
}

std::optional<Kept> decoded(std::span<const std::uint8_t> in) {
    if (in.size() < HEAD + SUM || !std::equal(MARK.begin(), MARK.end(), in.begin())) return std::nullopt;
    const std::uint64_t kept = get(in, KEPT_AT, 4);
    if (in.size() != HEAD + kept + SUM) return std::nullopt;
    const auto end = static_cast<std::size_t>(HEAD + kept);  // within `in`, as its size says
    if (get(in, end, 4) != check_sum(in.first(end))) return std::nullopt;
    Kept entry{get(in, MARK.size(), 8),
               get(in, MARK.size() + 8, 8),
               {},
               static_cast<std::uint32_t>(get(in, KEPT_AT + 4, 4)),
               static_cast<std::uint32_t>(get(in, KEPT_AT + 8, 4))};
    // A save writes from the file's old end at the furthest, and keeps only bytes the file had.
    if (entry.offset > entry.length || kept > entry.length - entry.offset) return std::nullopt;
    entry.old.assign(in.begin() + HEAD, in.begin() + static_cast<std::ptrdiff_t>(HEAD + kept));
    return entry;
}

// What the file `name` holds, or nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> held_by(platform::FileSystem& files, std::string_view name,
                                                 platform::CallSite loc) {
    platform::OpenResult opened = files.open(name, {platform::Access::Read, platform::Share::DenyNone});
    if (!opened.ok()) return std::nullopt;
    std::vector<std::uint8_t> bytes = opened.file.read_whole(loc);
    opened.file.close(loc);
    return bytes;
}

// Whether the save `entry` kept finished: the file holds all it wrote, and the backup is exactly
// the file as it was before (renamed into place only after the save was synced).
bool finished(platform::FileSystem& files, std::string_view name, const Kept& entry, platform::CallSite loc) {
    std::optional<std::vector<std::uint8_t>> now = held_by(files, name, loc);
    if (!now || now->size() < entry.offset + entry.written) return false;
    const auto at = now->begin() + static_cast<std::ptrdiff_t>(entry.offset);
    if (check_sum(std::span(at, entry.written)) != entry.written_sum) return false;
    std::copy(entry.old.begin(), entry.old.end(), at);
    now->resize(static_cast<std::size_t>(entry.length));
    return held_by(files, backup_name(name), loc) == now;
}

void put_back(platform::DosFile& file, const Kept& entry, platform::CallSite loc) {
    file.seek(entry.offset, loc);
    file.write(entry.old, loc);
    if (file.size(loc) > entry.length) file.truncate(entry.length, loc);
    file.sync(loc);
}

void put_back(platform::FileSystem& files, std::string_view name, const Kept& entry, platform::CallSite loc) {
    platform::OpenResult table = files.open(name, platform::EDITOR_FILE_MODE);
    if (!table.ok()) platform::fail(table.error, std::move(table.detail), loc);
    put_back(table.file, entry, loc);
    table.file.close(loc);
}

}  // namespace

std::string journal_name(std::string_view name) {
    std::string journal = backup_name(name);
    journal.replace(journal.size() - 3, 3, "JNL");
    return journal;
}

JournaledSave::JournaledSave(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                             std::uint64_t offset, std::span<const std::uint8_t> bytes, platform::CallSite loc)
    : files_(files), file_(file), name_(name), loc_(loc) {
    const std::uint64_t length = file.size(loc);
    kept_ = Kept{offset, length, {}, static_cast<std::uint32_t>(bytes.size()), check_sum(bytes)};
    if (offset < length) {
        kept_.old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), length - offset)));
        file.seek(offset, loc);
        file.read_exact(kept_.old, loc);
    }
    const std::string journal = journal_name(name);
    files.drop_link(journal, loc);
    files.replace(journal, encoded(kept_), platform::CreateFailure::OwnCode, loc);
    try {
        file.seek(offset, loc);
        file.write(bytes, loc);
        file.sync(loc);
    } catch (const platform::RuntimeError&) {
        // A save that fails is undone now, as the next run would undo it.
        undo();
        throw;
    }
}

void JournaledSave::finish() { files_.remove(journal_name(name_), loc_); }

void JournaledSave::undo() noexcept {
    try {
        put_back(file_, kept_, loc_);
        files_.remove(journal_name(name_), loc_);
    } catch (const platform::RuntimeError&) {}
}

void write_journaled(platform::FileSystem& files, platform::DosFile& file, std::string_view name, std::uint64_t offset,
                     std::span<const std::uint8_t> bytes, platform::CallSite loc) {
    JournaledSave(files, file, name, offset, bytes, loc).finish();
}

void roll_back_unfinished_save(platform::FileSystem& files, std::string_view name, platform::CallSite loc) {
    const std::string journal = journal_name(name);
    if (!files.exists(journal)) return;
    const platform::UpdateLock lock = files.lock_for_update(name, loc);
    if (!lock.held() && files.exists(name)) return;
    platform::OpenResult kept = files.open(journal, {platform::Access::Read, platform::Share::DenyNone});
    if (!kept.ok()) return;  // removed meanwhile by another run's roll back
    const std::optional<Kept> entry = decoded(kept.file.read_whole(loc));
    kept.file.close(loc);
    if (entry && lock.held() && !finished(files, name, *entry, loc)) put_back(files, name, *entry, loc);
    files.remove(journal, loc);
}

}  // namespace common
