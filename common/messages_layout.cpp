#include "common/messages_layout.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "common/text.hpp"

namespace common {

namespace {

using Bytes = std::span<const std::uint8_t>;
using M1 = MESSAGERECORD;
using M2 = RA2MESSAGERECORD;

constexpr MessagesLayout BOTH[] = {MessagesLayout::Ra1, MessagesLayout::Ra2};

bool printable(std::uint8_t b) { return b >= 0x20 && b != 0x7F; }

bool zero(std::uint8_t b) { return b == 0; }

bool fits(Bytes record, StringField f) { return record[f.offset] <= f.capacity; }

// What every record its release writes holds: each length byte within its string's field, the type
// and kind in range, a 1.x aliases byte of 0 or 1. Unused and free bytes are not looked at.
bool possible_record(MessagesLayout layout, Bytes r) {
    if (layout == MessagesLayout::Ra1)
        return fits(r, M1::NAME) && get(r, M1::TYP) <= static_cast<std::uint8_t>(MSGTYPE::ECHMAIL) &&
               get(r, M1::MSGKINDS) <= static_cast<std::uint8_t>(MSGKINDSTYPE::RONL) && get(r, M1::ALIASES) <= 1 &&
               fits(r, M1::ORIGINLINE);
    return fits(r, M2::NAME) && get(r, M2::TYP) <= RA2_LAST_TYP && get(r, M2::MSGKINDS) <= RA2_LAST_MSGKINDS &&
           fits(r, M2::ORIGINLINE) && fits(r, M2::JAMBASE);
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
    if (layout == MessagesLayout::Ra1)
        return signs + filled_string(record, M1::NAME) + filled_string(record, M1::ORIGINLINE);
    return signs + filled_string(record, M2::NAME) + filled_string(record, M2::ORIGINLINE) +
           filled_string(record, M2::JAMBASE) + (get(record, M2::AREANUM) != 0);
}

std::size_t whole_records(MessagesLayout layout, std::size_t bytes) { return bytes / record_size(layout); }

Bytes record_of(MessagesLayout layout, Bytes file, std::size_t k) {
    return file.subspan(k * record_size(layout), record_size(layout));
}

// What the whole records of `file` say when read in one layout.
struct Reading {
    bool possible = true;
    std::size_t signs = 0;
};

Reading reading(MessagesLayout layout, Bytes file) {
    Reading r;
    Bytes before;
    for (std::size_t k = 0; k < whole_records(layout, file.size()); ++k) {
        const Bytes record = record_of(layout, file, k);
        r.possible = r.possible && possible_record(layout, record);
        r.signs += signs_of(layout, record, before);
        before = record;
    }
    return r;
}

// The areas a reading puts into the table: their settings by place.
std::map<std::size_t, AreaSettings> areas_read(MessagesLayout layout, Bytes file) {
    const AreaPlaces places = area_places(layout, file);
    std::map<std::size_t, AreaSettings> areas;
    for (std::size_t k = 0; k < places.places.size(); ++k)
        if (places.places[k]) areas[*places.places[k]] = area_settings(layout, record_of(layout, file, k));
    return areas;
}

bool clearly_more(std::size_t signs, std::size_t other) { return signs > 2 * other; }

LayoutChoice by_content(Bytes file) {
    if (areas_read(MessagesLayout::Ra1, file) == areas_read(MessagesLayout::Ra2, file))
        return {MessagesLayout::Ra1, LayoutBasis::Either};
    const Reading one = reading(MessagesLayout::Ra1, file);
    const Reading two = reading(MessagesLayout::Ra2, file);
    if (one.possible != two.possible)
        return {one.possible ? MessagesLayout::Ra1 : MessagesLayout::Ra2, LayoutBasis::Content};
    if (one.possible && clearly_more(one.signs, two.signs)) return {MessagesLayout::Ra1, LayoutBasis::Content};
    if (two.possible && clearly_more(two.signs, one.signs)) return {MessagesLayout::Ra2, LayoutBasis::Content};
    return {MessagesLayout::Ra1, LayoutBasis::Untold};
}

std::optional<MessagesLayout> layout_named(std::string_view name) {
    for (MessagesLayout layout : BOTH)
        if (name == layout_name(layout)) return layout;
    return std::nullopt;
}

// The area record k (from 0) claims, from 1: its area number in a numbered file (0 for none), else
// its position.
std::size_t claimed_area(Bytes record, std::size_t k, bool numbered) {
    return numbered ? get(record, M2::AREANUM) : k + 1;
}

bool numbered_file(MessagesLayout layout, Bytes file) {
    if (layout != MessagesLayout::Ra2) return false;
    for (std::size_t k = 0; k < whole_records(layout, file.size()); ++k) {
        const Bytes record = record_of(layout, file, k);
        if (get(record, M2::AREANUM) != 0 && !empty_record(layout, record)) return true;
    }
    return false;
}

}  // namespace

std::size_t record_size(MessagesLayout layout) {
    return layout == MessagesLayout::Ra2 ? RA2MESSAGERECORD::SIZE : MESSAGERECORD::SIZE;
}

bool filled_string(std::span<const std::uint8_t> record, StringField field) {
    const std::size_t length = record[field.offset];
    const auto characters = record.subspan(field.offset + 1, std::min(length, field.capacity));
    return length > 0 && length <= field.capacity && std::all_of(characters.begin(), characters.end(), printable);
}

LayoutChoice choose_layout(std::span<const std::uint8_t> file, std::optional<MessagesLayout> given) {
    if (given) return {*given, LayoutBasis::Given};
    const bool ra1_whole = file.size() % MESSAGERECORD::SIZE == 0;
    const bool ra2_whole = file.size() % RA2MESSAGERECORD::SIZE == 0;
    if (ra1_whole != ra2_whole) return {ra1_whole ? MessagesLayout::Ra1 : MessagesLayout::Ra2, LayoutBasis::Size};
    return by_content(file);
}

std::string_view layout_name(MessagesLayout layout) { return layout == MessagesLayout::Ra2 ? "2.x" : "1.x"; }

std::string_view basis_text(LayoutBasis basis) {
    switch (basis) {
    case LayoutBasis::Given: return "named";
    case LayoutBasis::Size: return "told by its size";
    case LayoutBasis::Either: return "either release reads the same areas";
    case LayoutBasis::Untold: return "not told";
    case LayoutBasis::Content: break;
    }
    return "told by its content";
}

std::string untold_text(std::string_view name, std::uint64_t file_size) {
    std::string readings;
    for (MessagesLayout layout : BOTH)
        readings += (readings.empty() ? "" : ", or ") + std::string(layout_name(layout)) + ": " +
                    records_text(record_size(layout), file_size) + " of " + std::to_string(record_size(layout)) +
                    " bytes";
    return std::string(name) + " does not tell which RemoteAccess release wrote it (" + readings +
           "); name it with --layout=1.x or --layout=2.x, or " + std::string(LAYOUT_VARIABLE);
}

GivenLayout given_layout(std::optional<std::string_view> option, std::optional<std::string_view> variable) {
    const bool from_option = option.has_value();
    const std::string_view value = from_option ? *option : variable.value_or("");
    if (!from_option && value.empty()) return {};
    if (std::optional<MessagesLayout> layout = layout_named(value)) return {layout, {}};
    const std::string source = from_option ? "--layout" : std::string(LAYOUT_VARIABLE);
    return {std::nullopt, source + " '" + std::string(value) + "' is none of 1.x or 2.x"};
}

bool empty_record(MessagesLayout layout, std::span<const std::uint8_t> record) {
    if (layout == MessagesLayout::Ra1) return std::all_of(record.begin(), record.end(), zero);
    const auto set = [&](std::size_t from, std::size_t to) {
        return !std::all_of(record.begin() + static_cast<std::ptrdiff_t>(from),
                            record.begin() + static_cast<std::ptrdiff_t>(to), zero);
    };
    return !set(0, M2::UNUSED) && !set(M2::NAME.offset, M2::FREESPACE);
}

std::size_t AreaPlaces::placed() const {
    return static_cast<std::size_t>(
        std::count_if(places.begin(), places.end(), [](const auto& p) { return p.has_value(); }));
}

AreaPlaces area_places(MessagesLayout layout, std::span<const std::uint8_t> file) {
    const std::size_t records = whole_records(layout, file.size());
    const bool numbered = numbered_file(layout, file);
    AreaPlaces result;
    result.places.resize(records);
    std::vector<std::size_t> claimed(records, 0);
    std::array<std::size_t, MAXMSGAREAS + 1> claims{};
    for (std::size_t k = 0; k < records; ++k) {
        const Bytes record = record_of(layout, file, k);
        if (empty_record(layout, record)) continue;
        claimed[k] = claimed_area(record, k, numbered);
        if (claimed[k] == 0)
            ++result.unnumbered;
        else if (claimed[k] > MAXMSGAREAS)
            ++result.above;
        else
            ++claims[claimed[k]];
    }
    for (std::size_t k = 0; k < records; ++k) {
        if (claimed[k] == 0 || claimed[k] > MAXMSGAREAS) continue;
        if (claims[claimed[k]] == 1)
            result.places[k] = claimed[k] - 1;
        else
            ++result.shared;
    }
    return result;
}

std::string left_out_text(const AreaPlaces& places) {
    if (places.left_out() == 0) return {};
    std::string why;
    const auto add = [&](std::size_t count, std::string_view words) {
        if (count) why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(words);
    };
    add(places.above, "above area " + std::to_string(MAXMSGAREAS));
    add(places.shared, "sharing an area number");
    add(places.unnumbered, "without a number in a numbered file");
    return std::to_string(places.left_out()) + " left out of the area table (" + why + ")";
}

AreaSettings area_settings(MessagesLayout layout, std::span<const std::uint8_t> record) {
    if (layout == MessagesLayout::Ra1)
        return {get(record, M1::NAME), get(record, M1::DAYSKILL), get(record, M1::RECVKILL),
                get(record, M1::COUNTKILL)};
    return {get(record, M2::NAME), get(record, M2::DAYSKILL), get(record, M2::RECVKILL), get(record, M2::COUNTKILL)};
}

std::string_view area_format(MessagesLayout layout, std::span<const std::uint8_t> record) {
    const bool jam = layout == MessagesLayout::Ra2 && (get(record, M2::ATTRIBUTE) & RA2_JAM_AREA) != 0;
    return jam ? "JAM" : "Hudson";
}

}  // namespace common
