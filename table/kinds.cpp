#include "table/kinds.hpp"

#include <algorithm>
#include <array>

#include "common/boardrecord.hpp"
#include "common/hudson.hpp"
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
    return messages_layout_of(image.layout).value_or(common::MessagesLayout::Ra1);
}

const RecordLayout* messages_record(common::MessagesLayout layout) {
    return layout == common::MessagesLayout::Ra2 ? &common::RA2MESSAGERECORD_LAYOUT : &common::MESSAGERECORD_LAYOUT;
}

// MESSAGES.RA in the records of the RemoteAccess release that wrote it, told as VELD-RA tells it.
LayoutPick messages_layout(std::span<const std::uint8_t> file, std::optional<common::MessagesLayout> given) {
    const common::LayoutChoice choice = common::choose_layout(file, given);
    if (!choice.told()) return {nullptr, {}};
    return {messages_record(choice.layout), common::basis_text(choice.basis)};
}

std::string_view messages_area_format(const FileImage& image, std::size_t index) {
    return common::area_format(ra_layout_of(image), image.record(index));
}

std::string messages_left_out(const FileImage& image) {
    return common::left_out_text(common::area_places(ra_layout_of(image), image.whole_bytes()));
}

constexpr std::array<std::string_view, 6> BOARD_COLUMNS{"NAME", "KILLOLD", "KILLRCVD", "KEEPCNT", "TYP", "KINDS"};
constexpr std::array<std::string_view, 7> RA_COLUMNS{"AREANUM",   "NAME", "DAYSKILL", "RECVKILL",
                                                     "COUNTKILL", "TYP",  "MSGKINDS"};

constexpr std::array<KindLayout, 1> MSGINFO_LAYOUTS{{{&common::MSGINFO_LAYOUT, "message base counts"}}};
constexpr std::array<KindLayout, 1> MSGIDX_LAYOUTS{{{&common::MSGIDX_LAYOUT, "message index"}}};
constexpr std::array<KindLayout, 1> MSGTOIDX_LAYOUTS{{{&common::MSGTOIDX_LAYOUT, "addressee index"}}};
constexpr std::array<KindLayout, 1> MSGHDR_LAYOUTS{{{&common::MSGHDR_LAYOUT, "message headers"}}};
constexpr std::array<KindLayout, 1> MSGTXT_LAYOUTS{{{&common::MSGTXT_LAYOUT, "message text"}}};
constexpr std::array<std::string_view, 2> MSGIDX_COLUMNS{"MsgNum", "Board"};
constexpr std::array<std::string_view, 1> MSGTOIDX_COLUMNS{"WhoTo"};
constexpr std::array<std::string_view, 8> MSGHDR_COLUMNS{"MsgNum",   "Board",   "MsgAttr", "PostDate",
                                                         "PostTime", "WhoFrom", "WhoTo",   "Subject"};
constexpr std::array<std::string_view, 1> MSGTXT_COLUMNS{"Text"};

constexpr std::array<FileKind, 10> KINDS{{
    {"area-table", common::AREA_TABLE_NAME, Shape::Areas, Writing::Replace, AREA_TABLE_LAYOUTS, BOARD_COLUMNS},
    {"system-record", common::SYSTEM_RECORD_NAME, Shape::Single, Writing::SaveRecord, SYSTEM_LAYOUTS, {}},
    {"ra-areas", "MESSAGES.RA", Shape::Areas, Writing::Replace, RA_LAYOUTS, RA_COLUMNS, messages_layout,
     messages_area_format, messages_left_out},
    {"qbb-areas", "MSGCFG.DAT", Shape::Areas, Writing::Replace, QBB_LAYOUTS, BOARD_COLUMNS},
    {"old-system-record", common::OLD_SYSTEM_RECORD_NAME, Shape::Single, Writing::Replace, OLD_SYSTEM_LAYOUTS, {}},
    {"hudson-info", common::MSGINFO_NAME, Shape::Single, Writing::Never, MSGINFO_LAYOUTS, {}},
    {"hudson-index", common::MSGIDX_NAME, Shape::Records, Writing::Never, MSGIDX_LAYOUTS, MSGIDX_COLUMNS},
    {"hudson-to-index", common::MSGTOIDX_NAME, Shape::Records, Writing::Never, MSGTOIDX_LAYOUTS, MSGTOIDX_COLUMNS},
    {"hudson-headers", common::MSGHDR_NAME, Shape::Records, Writing::Never, MSGHDR_LAYOUTS, MSGHDR_COLUMNS},
    {"hudson-text", common::MSGTXT_NAME, Shape::Records, Writing::Never, MSGTXT_LAYOUTS, MSGTXT_COLUMNS},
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
    const std::size_t found_part = found_as.find_last_of(platform::HOST_SEPARATORS);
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
    const LayoutPick pick =
        kind.layout_of ? kind.layout_of(image.bytes, ra_layout) : LayoutPick{kind.layouts.front().record, {}};
    if (!pick.record) throw LayoutUntold{image.name, image.size};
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

std::optional<common::MessagesLayout> messages_layout_of(const RecordLayout* record) {
    if (record == &common::MESSAGERECORD_LAYOUT) return common::MessagesLayout::Ra1;
    if (record == &common::RA2MESSAGERECORD_LAYOUT) return common::MessagesLayout::Ra2;
    return std::nullopt;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace table
