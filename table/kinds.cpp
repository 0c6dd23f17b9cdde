#include "table/kinds.hpp"

#include <algorithm>
#include <array>

#include "common/boardrecord.hpp"
#include "common/journal.hpp"
#include "common/suserrecord.hpp"
#include "common/messagerecord.hpp"
#include "common/messages_layout.hpp"

namespace table {
namespace {

using common::RecordLayout;

constexpr std::array<KindLayout, 1> AREA_TABLE_LAYOUTS{{{&common::BOARDRECORD_LAYOUT, "area table"}}};
constexpr std::array<KindLayout, 1> SYSTEM_LAYOUTS{{{&common::SUSERRECORD_LAYOUT, "system record"}}};
constexpr std::array<KindLayout, 2> RA_LAYOUTS{{
    {&common::MESSAGERECORD_LAYOUT, "RemoteAccess 1.x areas"},
    {&common::RA2MESSAGERECORD_LAYOUT, "RemoteAccess 2.x areas"},
}};
constexpr std::array<KindLayout, 1> QBB_LAYOUTS{{{&common::BOARDRECORD_LAYOUT, "QuickBBS areas"}}};
constexpr std::array<KindLayout, 1> OLD_SYSTEM_LAYOUTS{{{&common::OLDSUSERRECORD_LAYOUT, "old system record"}}};

common::MessagesLayout ra_layout_of(const FileImage& image) {
    return image.layout == &common::RA2MESSAGERECORD_LAYOUT ? common::MessagesLayout::Ra2 : common::MessagesLayout::Ra1;
}

// MESSAGES.RA in the records of the RemoteAccess release that wrote it, told as VELD-RA tells it.
LayoutPick messages_layout(std::uint64_t size, std::span<const std::uint8_t> file_start,
                           std::optional<common::MessagesLayout> given) {
    const common::LayoutChoice choice = common::choose_layout(size, file_start, given);
    const RecordLayout* record = choice.layout == common::MessagesLayout::Ra2 ? &common::RA2MESSAGERECORD_LAYOUT
                                                                             : &common::MESSAGERECORD_LAYOUT;
    return {record, common::basis_text(choice.basis)};
}

std::string_view messages_area_format(const FileImage& image, std::size_t index) {
    return common::area_format(ra_layout_of(image), image.record(index));
}

std::size_t messages_left_out(const FileImage& image) {
    const auto places = common::area_places(ra_layout_of(image), image.bytes, image.records());
    return static_cast<std::size_t>(std::count(places.begin(), places.end(), std::nullopt));
}

constexpr std::array<std::string_view, 6> BOARD_COLUMNS{"NAME", "KILLOLD", "KILLRCVD", "KEEPCNT", "TYP", "KINDS"};
constexpr std::array<std::string_view, 7> RA_COLUMNS{"AREANUM",   "NAME", "DAYSKILL", "RECVKILL",
                                                     "COUNTKILL", "TYP",  "MSGKINDS"};

constexpr std::array<FileKind, 5> KINDS{{
    {"area-table", common::AREA_TABLE_NAME, Shape::Areas, Writing::Replace, AREA_TABLE_LAYOUTS, BOARD_COLUMNS},
    {"system-record", common::SYSTEM_RECORD_NAME, Shape::Single, Writing::SaveRecord, SYSTEM_LAYOUTS, {}},
    {"ra-areas", "MESSAGES.RA", Shape::Areas, Writing::Replace, RA_LAYOUTS, RA_COLUMNS, messages_layout,
     messages_area_format, messages_left_out},
    {"qbb-areas", "MSGCFG.DAT", Shape::Areas, Writing::Replace, QBB_LAYOUTS, BOARD_COLUMNS},
    {"old-system-record", common::OLD_SYSTEM_RECORD_NAME, Shape::Single, Writing::Replace, OLD_SYSTEM_LAYOUTS, {}},
}};

}  // namespace

std::span<const FileKind> known_kinds() { return KINDS; }

std::vector<std::string_view> kind_ids() {
    std::vector<std::string_view> ids;
    for (const FileKind& kind : KINDS) ids.push_back(kind.id);
    return ids;
}

const FileKind* kind_by_id(std::string_view id) {
    for (const FileKind& kind : KINDS)
        if (kind.id == id) return &kind;
    return nullptr;
}

const FileKind* kind_for_name(std::string_view name) {
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    for (const FileKind& kind : KINDS)
        if (platform::same_ignoring_case(name, kind.file_name)) return &kind;
    return nullptr;
}

const KindLayout* layout_by_name(const FileKind& kind, std::string_view record) {
    for (const KindLayout& layout : kind.layouts)
        if (layout.record->name == record) return &layout;
    return nullptr;
}

namespace {

// The name as given, its last part spelled as the entry that was opened: a name typed in another
// case than the file's (or matching two files that differ only in case) names the file read.
std::string opened_name(const std::string& given, const std::string& found_as) {
    const std::size_t given_part = given.find_last_of("\\/");
    const std::size_t found_part = found_as.find_last_of('/');
    return given.substr(0, given_part == std::string::npos ? 0 : given_part + 1) +
           found_as.substr(found_part == std::string::npos ? 0 : found_part + 1);
}

}  // namespace

FileImage read_image(platform::FileSystem& files, const FileKind& kind, std::string name,
                     std::optional<common::MessagesLayout> ra_layout) {
    common::roll_back_unfinished_save(files, name);
    platform::OpenResult opened = files.open(name, {platform::Access::Read, platform::Share::DenyNone});
    if (!opened.ok()) platform::fail(opened.error, std::move(opened.detail));
    std::vector<std::uint8_t> content(static_cast<std::size_t>(opened.file.size()));
    content.resize(opened.file.read_some(content));
    opened.file.close();
    return image_of(kind, opened_name(name, opened.file.found_as()), std::move(content), ra_layout);
}

FileImage image_of(const FileKind& kind, std::string name, std::vector<std::uint8_t> content,
                   std::optional<common::MessagesLayout> ra_layout) {
    FileImage image{&kind, nullptr, {}, {}, std::move(name), content.size(), std::move(content), {}};
    // As much as MAX_AREAS records of the largest of the kind's layouts hold tells the layout.
    std::size_t largest = 0;
    for (const KindLayout& layout : kind.layouts) largest = std::max(largest, layout.record->size);
    const std::size_t told_by = std::min(image.bytes.size(), (kind.shape == Shape::Areas ? MAX_AREAS : 1) * largest);
    const LayoutPick pick = kind.layout_of ? kind.layout_of(image.size, std::span(image.bytes).first(told_by), ra_layout)
                                           : LayoutPick{kind.layouts.front().record, {}};
    const KindLayout& layout = *layout_by_name(kind, pick.record->name);
    image.layout = layout.record;
    image.title = layout.title;
    image.basis = pick.basis;
    const std::size_t record = image.layout->size;
    if (kind.shape == Shape::Single && image.bytes.size() > record) {
        image.beyond.assign(image.bytes.begin() + static_cast<std::ptrdiff_t>(record), image.bytes.end());
        image.bytes.resize(record);
    }
    const std::size_t whole = kind.shape == Shape::Single ? 1 : (image.bytes.size() + record - 1) / record;
    image.bytes.resize(whole * record, 0);
    return image;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace table
