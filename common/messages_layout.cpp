#include "common/messages_layout.hpp"

#include <algorithm>
#include <array>

namespace common {

namespace {

using Bytes = std::span<const std::uint8_t>;
using M1 = MESSAGERECORD;
using M2 = RA2MESSAGERECORD;

bool printable(std::uint8_t b) { return b >= 0x20 && b != 0x7F; }

bool all_zero(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A string as RemoteAccess writes one: its length within the field, its counted characters
// printable. Empty is well formed.
bool well_formed_string(Bytes record, StringField f) {
    const std::size_t length = record[f.offset];
    return length <= f.capacity && std::all_of(record.begin() + static_cast<std::ptrdiff_t>(f.offset + 1),
                                               record.begin() + static_cast<std::ptrdiff_t>(f.offset + 1 + length),
                                               printable);
}

// Every byte the layout fixes holds a value its release writes there.
bool well_formed(MessagesLayout layout, Bytes r) {
    if (layout == MessagesLayout::Ra1)
        return well_formed_string(r, M1::NAME) && get(r, M1::TYP) <= static_cast<std::uint8_t>(MSGTYPE::ECHMAIL) &&
               get(r, M1::MSGKINDS) <= static_cast<std::uint8_t>(MSGKINDSTYPE::RONL) && get(r, M1::ALIASES) <= 1 &&
               well_formed_string(r, M1::ORIGINLINE);
    return all_zero(r.subspan(M2::UNUSED, 2)) && well_formed_string(r, M2::NAME) && get(r, M2::TYP) <= RA2_LAST_TYP &&
           get(r, M2::MSGKINDS) <= RA2_LAST_MSGKINDS && well_formed_string(r, M2::ORIGINLINE) &&
           well_formed_string(r, M2::JAMBASE) && all_zero(r.subspan(M2::FREESPACE));
}

// A byte that is not zero stands at the same place in both records: the records share a setting.
bool lines_up(Bytes record, Bytes before) {
    if (before.empty()) return false;
    for (std::size_t i = 0; i < record.size(); ++i)
        if (record[i] != 0 && record[i] == before[i]) return true;
    return false;
}

std::size_t signs_of(MessagesLayout layout, Bytes record, Bytes before) {
    std::size_t signs = lines_up(record, before) ? 1 : 0;
    if (layout == MessagesLayout::Ra1) return signs + filled_string(record, M1::NAME) + filled_string(record, M1::ORIGINLINE);
    return signs + filled_string(record, M2::NAME) + filled_string(record, M2::ORIGINLINE) +
           filled_string(record, M2::JAMBASE) + (get(record, M2::AREANUM) != 0);
}

// What the whole records of `file` say when read in one layout.
struct Verdict {
    std::size_t malformed = 0;
    std::size_t signs = 0;  // in the well-formed records
};

Verdict verdict(MessagesLayout layout, Bytes file) {
    const std::size_t size = record_size(layout);
    Verdict v;
    Bytes before;
    for (std::size_t at = 0; at + size <= file.size(); at += size) {
        const Bytes record = file.subspan(at, size);
        if (well_formed(layout, record))
            v.signs += signs_of(layout, record, before);
        else
            ++v.malformed;
        before = record;
    }
    return v;
}

MessagesLayout by_content(Bytes file) {
    const Verdict one = verdict(MessagesLayout::Ra1, file);
    const Verdict two = verdict(MessagesLayout::Ra2, file);
    if ((one.malformed == 0) != (two.malformed == 0))
        return one.malformed == 0 ? MessagesLayout::Ra1 : MessagesLayout::Ra2;
    return two.signs > one.signs ? MessagesLayout::Ra2 : MessagesLayout::Ra1;
}

std::optional<MessagesLayout> layout_named(std::string_view name) {
    for (MessagesLayout layout : {MessagesLayout::Ra1, MessagesLayout::Ra2})
        if (name == layout_name(layout)) return layout;
    return std::nullopt;
}

}  // namespace

std::size_t record_size(MessagesLayout layout) {
    return layout == MessagesLayout::Ra2 ? RA2MESSAGERECORD::SIZE : MESSAGERECORD::SIZE;
}

std::size_t whole_records(MessagesLayout layout, std::size_t bytes) {
    return std::min(bytes / record_size(layout), common::MAXMSGAREAS);
}

bool filled_string(std::span<const std::uint8_t> record, StringField field) {
    return record[field.offset] > 0 && well_formed_string(record, field);
}

LayoutChoice choose_layout(std::uint64_t file_size, std::span<const std::uint8_t> file_start,
                           std::optional<MessagesLayout> given) {
    if (given) return {*given, LayoutBasis::Given};
    const bool ra1_whole = file_size % MESSAGERECORD::SIZE == 0;
    const bool ra2_whole = file_size % RA2MESSAGERECORD::SIZE == 0;
    if (ra1_whole != ra2_whole) return {ra1_whole ? MessagesLayout::Ra1 : MessagesLayout::Ra2, LayoutBasis::Size};
    return {by_content(file_start), LayoutBasis::Content};
}

std::string_view layout_name(MessagesLayout layout) { return layout == MessagesLayout::Ra2 ? "2.x" : "1.x"; }

std::string_view basis_text(LayoutBasis basis) {
    switch (basis) {
    case LayoutBasis::Given: return "named";
    case LayoutBasis::Size: return "told by its size";
    case LayoutBasis::Content: break;
    }
    return "told by its content";
}

GivenLayout given_layout(std::optional<std::string_view> option, std::optional<std::string_view> variable) {
    const bool from_option = option.has_value();
    const std::string_view value = from_option ? *option : variable.value_or("");
    if (!from_option && value.empty()) return {};
    if (std::optional<MessagesLayout> layout = layout_named(value)) return {layout, {}};
    const std::string source = from_option ? "--layout" : std::string(LAYOUT_VARIABLE);
    return {std::nullopt, source + " '" + std::string(value) + "' is none of 1.x or 2.x"};
}

std::vector<std::optional<std::size_t>> area_places(MessagesLayout layout, std::span<const std::uint8_t> file,
                                                    std::size_t records) {
    std::vector<std::size_t> numbers(records);
    std::array<std::size_t, MAXMSGAREAS + 1> claims{};
    for (std::size_t k = 0; k < records; ++k) {
        const std::uint16_t given =
            layout == MessagesLayout::Ra2 ? get(file.subspan(k * M2::SIZE, M2::SIZE), M2::AREANUM) : 0;
        numbers[k] = given != 0 ? given : k + 1;
        if (numbers[k] <= MAXMSGAREAS) ++claims[numbers[k]];
    }
    std::vector<std::optional<std::size_t>> places(records);
    for (std::size_t k = 0; k < records; ++k)
        if (numbers[k] <= MAXMSGAREAS && claims[numbers[k]] == 1) places[k] = numbers[k] - 1;
    return places;
}

std::string_view area_format(MessagesLayout layout, std::span<const std::uint8_t> record) {
    const bool jam = layout == MessagesLayout::Ra2 && (get(record, M2::ATTRIBUTE) & RA2_JAM_AREA) != 0;
    return jam ? "JAM" : "Hudson";
}

}  // namespace common
