#include "common/areatable.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/journal.hpp"
#include "platform/dos/errors.hpp"

namespace common {

void AreaTable::open(platform::CallSite loc) {
    roll_back_unfinished_save(files_, AREA_TABLE_OPEN_NAME, loc);
    platform::OpenResult opened = files_.open(AREA_TABLE_OPEN_NAME);
    if (!opened.ok()) opened = files_.create_new(AREA_TABLE_OPEN_NAME, files_.file_mode());
    if (opened.error == platform::dos_error::TOO_MANY_OPEN_FILES) platform::fail(opened.error, loc);
    // A link the file layer does not follow (its detail names it) stops the run at once.
    if (opened.error == platform::dos_error::ACCESS_DENIED && !opened.detail.empty())
        platform::fail(opened.error, std::move(opened.detail), loc);
    file_ = std::move(opened.file);
    refusal_ = std::move(opened.detail);
}

void AreaTable::not_open(platform::CallSite loc) const {
    platform::fail(platform::dos_error::FILE_NOT_OPEN, refusal_, loc);
}

void AreaTable::follow_name(platform::CallSite loc) {
    if (!file_.is_open() || files_.still_refers_to(file_, AREA_TABLE_OPEN_NAME)) return;
    file_.close(loc);
    open(loc);
}

void AreaTable::read(std::size_t index, BOARDRECORD& rec, platform::CallSite loc) {
    if (!file_.is_open()) not_open(loc);
    follow_name(loc);
    read_record(index, rec, loc);
}

BOARDRECORD AreaTable::update(std::size_t index, const std::function<void(BOARDRECORD&)>& change,
                              platform::CallSite loc) {
    if (!file_.is_open()) not_open(loc);
    platform::UpdateLock lock = files_.lock_with(file_, AREA_TABLE_OPEN_NAME, files_.file_mode(), loc);
    roll_back_unfinished_save(files_, AREA_TABLE_OPEN_NAME, loc);
    BOARDRECORD rec;
    read_record(index, rec, loc);
    change(rec);
    write_record(index, rec, loc);
    return rec;
}

void AreaTable::read_record(std::size_t index, BOARDRECORD& rec, platform::CallSite loc) {
    file_.seek(index * BOARDRECORD::SIZE, loc);
    std::size_t got = file_.read_some(rec.span(), loc);
    std::fill(rec.bytes.begin() + static_cast<std::ptrdiff_t>(got), rec.bytes.end(), std::uint8_t{0});
}

void AreaTable::write_record(std::size_t index, const BOARDRECORD& rec, platform::CallSite loc) {
    const std::uint64_t offset = index * BOARDRECORD::SIZE;
    const std::uint64_t end = std::min(file_.size(loc), offset);
    // One write from the old end, so a failure (a full disk) leaves the file as long as it was.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(offset - end), 0);  // at most `index` records
    bytes.insert(bytes.end(), rec.bytes.begin(), rec.bytes.end());
    write_journaled(files_, file_, AREA_TABLE_OPEN_NAME, end, bytes, loc);
}

void AreaTable::close(platform::CallSite loc) { file_.close(loc); }

}  // namespace common
