/*
 * Turns inconsistencies in the message base into findings. check_base_records looks at one header
 * or index image by itself, while check_against_base keeps a header image in memory, reads its
 * companions one after another through beside, and hands each to a compare function of its own.
 * Deleted headers are left out of the checks on boards, dates, counts and text, but the index
 * still has to mark them as deleted. Long runs of like faults go through Capped, which writes its
 * closing line when it goes out of scope.
 */
#include "table/hudson_check.hpp"

#include <algorithm>
#include <array>

#include "common/hudson.hpp"
#include "platform/dos/cp437.hpp"
#include "table/values.hpp"

namespace table {
namespace {

using common::MSGHDR;
using Bytes = std::span<const std::uint8_t>;

// Boards are numbered from 1, so 0 is refused like a number past the last board. counted relies on
// this test before it uses board - 1 as an array index.
bool is_board(std::uint8_t board) { return board >= 1 && board <= common::HUDSON_BOARDS; }

std::string board_fault(std::uint8_t board) {
    return "Board " + std::to_string(board) + " is outside 1 to " + std::to_string(common::HUDSON_BOARDS);
}

bool deleted(Bytes header) { return (common::get(header, MSGHDR::MsgAttr) & common::MSGATTR_DELETED) != 0; }

// The findings of one sort, the first few of them by record and a count of the rest, so that a file
// out of step throughout says so in a dozen lines.
class Capped {
public:
    // The vector is held by reference and has to outlive this object, whose destructor still
    // writes to it.
    Capped(std::vector<Finding>& found, const std::string& file, std::string more)
        : found_(found), prefix_(file + ": "), more_(std::move(more)) {}
    // The remainder is known only once the loop is over, so it is written here: 13 faults give ten
    // lines and then "and 3 more". Findings pushed straight into the vector while this object
    // lives would land before that line.
    ~Capped() {
        if (left_out_ > 0)
            found_.push_back({Severity::Fault, prefix_ + "and " + std::to_string(left_out_) + " more " + more_});
    }
    // A copy would carry the same remainder and report it a second time when destroyed.
    Capped(const Capped&) = delete;
    Capped& operator=(const Capped&) = delete;

    // Takes an index from 0 and shows it from 1. The eleventh call finds shown_ at 10, adds no
    // line and makes left_out_ 1.
    void add(std::size_t index, const std::string& text) {
        if (shown_++ < SHOWN)
            found_.push_back({Severity::Fault, prefix_ + "record " + std::to_string(index + 1) + ": " + text});
        else
            ++left_out_;
    }

private:
    static constexpr std::size_t SHOWN = 10;
    std::vector<Finding>& found_;
    std::string prefix_;
    std::string more_;
    std::size_t shown_ = 0;
    std::size_t left_out_ = 0;
};

// The file beside `headers` of that name, read whole; nothing (and a note) when it is not there.
std::optional<FileImage> beside(const FileImage& headers, std::string_view kind_id, platform::FileSystem& files,
                                std::vector<Finding>& found) {
    // The separator stays on the directory, so "BASE\MSGHDR.BBS" gives "BASE\". A name without one
    // gives an empty directory, and the companion is looked for by its bare file name.
    const std::size_t slash = headers.name.find_last_of("/\\");
    const std::string directory = slash == std::string::npos ? "" : headers.name.substr(0, slash + 1);
    // The id has to be one that kind_by_id knows, since the result is dereferenced at once.
    const FileKind& kind = *kind_by_id(kind_id);
    const std::string name = directory + std::string(kind.file_name);
    // Tested before the read, so that absence becomes a note and skips one comparison, while a
    // failed read ends the whole check.
    if (!files.exists(name)) {
        found.push_back({Severity::Note, printable(headers.name) + ": note: no " + std::string(kind.file_name) +
                                             " beside it to compare with"});
        return std::nullopt;
    }
    // The runtime error is exchanged for one that names the file, because the caller passed in
    // only the header file and could not tell which companion failed.
    try {
        return read_image(files, kind, name);
    } catch (const platform::RuntimeError& error) {
        throw UnreadFile{name, error.code};
    }
}

// What the headers themselves say MSGINFO should hold. The low and high numbers stay empty when no
// header was counted.
struct Counts {
    std::array<std::uint32_t, common::HUDSON_BOARDS> active{};
    std::uint32_t total = 0;
    std::optional<std::uint16_t> low, high;
};

Counts counted(const FileImage& headers) {
    Counts counts;
    for (std::size_t i = 0; i < headers.whole_records(); ++i) {
        const Bytes header = headers.record(i);
        const std::uint8_t board = common::get(header, MSGHDR::Board);
        // The board test also keeps the index below within the array. A header of a board out of
        // range therefore adds nothing to the total or to the low and high numbers.
        if (deleted(header) || !is_board(board)) continue;
        ++counts.active[board - 1];
        ++counts.total;
        const std::uint16_t number = common::get(header, MSGHDR::MsgNum);
        // value_or makes the first counted message both lowest and highest. Numbers 7, 3, 9 take
        // low through 7, 3, 3 and high through 7, 7, 9.
        counts.low = std::min(counts.low.value_or(number), number);
        counts.high = std::max(counts.high.value_or(number), number);
    }
    return counts;
}

void compare_info(const FileImage& headers, const FileImage& info, std::vector<Finding>& found) {
    const std::string file = printable(info.name) + ": ";
    // Another length means the fields may not lie where they are read from, so the comparison ends
    // with a note instead of a row of false faults.
    if (info.size != common::MSGINFO::SIZE)
        return found.push_back({Severity::Note, file + "note: its counts are not compared, as it is " +
                                                    std::to_string(info.size) + " bytes long"});
    const Counts counts = counted(headers);
    const Bytes record = info.record(0);
    const std::string held = " but " + printable(headers.name) + " holds ";
    auto fault = [&](std::string text) { found.push_back({Severity::Fault, file + std::move(text)}); };
    if (const auto total = common::get(record, common::MSGINFO::TotalMsgs); total != counts.total)
        fault("TotalMsgs " + std::to_string(total) + held + std::to_string(counts.total) + " active messages");
    // The field is addressed by board number, the array from 0: board 1 is compared with
    // active[0].
    for (std::size_t board = 1; board <= common::HUDSON_BOARDS; ++board)
        if (const auto active = common::get(record, common::MSGINFO::active(board)); active != counts.active[board - 1])
            fault("ActiveMsgs[" + std::to_string(board) + "] " + std::to_string(active) + held +
                  std::to_string(counts.active[board - 1]) + " on board " + std::to_string(board));
    // Without a counted message there is no lowest or highest to hold against the record, so its
    // LowMsg and HighMsg are left alone. Both limits are set together, so testing one is enough.
    if (!counts.low) return;
    if (const auto low = common::get(record, common::MSGINFO::LowMsg); low != *counts.low)
        fault("LowMsg " + std::to_string(low) + held + "none below " + std::to_string(*counts.low));
    if (const auto high = common::get(record, common::MSGINFO::HighMsg); high != *counts.high)
        fault("HighMsg " + std::to_string(high) + held + "none above " + std::to_string(*counts.high));
}

void compare_index(const FileImage& headers, const FileImage& index, std::vector<Finding>& found) {
    const std::string file = printable(index.name);
    const std::size_t entries = index.whole_records(), held = headers.whole_records();
    // Reported once for the file; the records both files have are still compared below.
    if (entries != held)
        found.push_back({Severity::Fault, file + ": " + std::to_string(entries) + " records for " +
                                              printable(headers.name) + "'s " + std::to_string(held)});
    Capped capped(found, file, "records out of step with " + printable(headers.name));
    // Header and index records match by position. With 12 entries and 10 headers, the first 10
    // pairs are compared.
    for (std::size_t i = 0; i < std::min(entries, held); ++i) {
        const Bytes header = headers.record(i), entry = index.record(i);
        // The index has no attribute to look at: it marks a deleted message by a reserved number,
        // which is what a deleted header has to meet here.
        const std::uint16_t number = deleted(header) ? common::DELETED_MSGNUM : common::get(header, MSGHDR::MsgNum);
        const std::uint16_t listed = common::get(entry, common::MSGIDX::MsgNum);
        // At most one fault per record: the board is compared only when the numbers agree, and not
        // for deleted messages.
        if (listed != number)
            capped.add(i, "MsgNum " + std::to_string(listed) + " where the header's is " + std::to_string(number));
        else if (number != common::DELETED_MSGNUM &&
                 common::get(entry, common::MSGIDX::Board) != common::get(header, MSGHDR::Board))
            capped.add(i, "Board " + std::to_string(common::get(entry, common::MSGIDX::Board)) +
                              " where the header's is " + std::to_string(common::get(header, MSGHDR::Board)));
    }
}

void compare_text(const FileImage& headers, const FileImage& text, std::vector<Finding>& found) {
    // The division rounds down, so a block the file holds only part of counts as not there.
    const std::uint64_t blocks = text.size / common::MSGTXT::SIZE;
    const std::string file = printable(headers.name);
    Capped capped(found, file, "headers with text outside " + printable(text.name));
    for (std::size_t i = 0; i < headers.whole_records(); ++i) {
        const Bytes header = headers.record(i);
        const std::size_t start = common::get(header, MSGHDR::StartBlock),
                          count = common::get(header, MSGHDR::NumBlocks);
        // Blocks count from 0. In a file of 10 blocks, start 8 with count 2 ends at 10 and passes;
        // start 9 with count 2 ends at 11 and is reported as blocks 9 to 10. A header with no
        // blocks has no range to test, whatever its start says.
        if (deleted(header) || count == 0 || start + count <= blocks) continue;
        capped.add(i, "text blocks " + std::to_string(start) + " to " + std::to_string(start + count - 1) +
                          " lie outside " + printable(text.name) + "'s " + std::to_string(blocks) + " blocks");
    }
}

}  // namespace

// Gives the first fault found, the board before the date. It does not look at the deleted mark, so
// callers have to leave deleted headers out themselves.
std::optional<std::string> header_fault(Bytes header) {
    if (const std::uint8_t board = common::get(header, MSGHDR::Board); !is_board(board)) return board_fault(board);
    const std::string date = common::get(header, MSGHDR::PostDate);
    if (!common::post_day(date)) return "PostDate \"" + platform::cp437_to_utf8(date) + "\" is not a date (MM-DD-YY)";
    return std::nullopt;
}

void check_base_records(const FileImage& image, std::vector<Finding>& found) {
    // Layouts are told apart by address, so an image has to point at the shared layout object and
    // not at a copy. Images of other layouts return with nothing added.
    const bool headers = image.layout == &common::MSGHDR_LAYOUT;
    if (!headers && image.layout != &common::MSGIDX_LAYOUT) return;
    const std::string file = printable(image.name) + ": ";
    // A last record the file holds only part of is the length's fault alone.
    for (std::size_t i = 0; i < image.whole_records(); ++i) {
        const Bytes record = image.record(i);
        // Deletion is told by the attribute in a header and by the reserved message number in an
        // index record. Either way the record's other fields are not judged.
        std::optional<std::string> fault;
        if (headers && !deleted(record))
            fault = header_fault(record);
        else if (!headers && common::get(record, common::MSGIDX::MsgNum) != common::DELETED_MSGNUM &&
                 !is_board(common::get(record, common::MSGIDX::Board)))
            fault = board_fault(common::get(record, common::MSGIDX::Board));
        if (fault) found.push_back({Severity::Fault, file + record_place(*image.kind, i) + *fault});
    }
}

// A missing companion drops its own comparison and no other. Findings come in the order info,
// index, text.
std::vector<Finding> check_against_base(const FileImage& headers, platform::FileSystem& files) {
    std::vector<Finding> found;
    if (auto info = beside(headers, "hudson-info", files, found)) compare_info(headers, *info, found);
    if (auto index = beside(headers, "hudson-index", files, found)) compare_index(headers, *index, found);
    if (auto text = beside(headers, "hudson-text", files, found)) compare_text(headers, *text, found);
    return found;
}

}  // namespace table
