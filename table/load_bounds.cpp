#include "table/load_bounds.hpp"

#include <algorithm>

#include "common/messagerecord.hpp"
#include "table/check.hpp"
#include "table/kinds.hpp"

namespace table {
namespace {

using common::FieldInfo;
using common::FieldType;
using common::RecordLayout;

// Room for whitespace: a document may be this many times the size show --json writes it.
constexpr std::size_t WHITESPACE_ROOM = 2;
// Keys an object may have beyond those of the widest record (hand-written ones, both "tails" and
// "raw").
constexpr std::size_t MORE_KEYS = 8;
constexpr std::size_t LINES_A_PROBLEM = 4;

// Each field at the value whose JSON is longest: a string above its capacity (its characters NUL,
// each written \u0000, and its length byte kept in "raw"), a boolean neither 0 nor 1, an
// enumeration at its longest name or past them, numbers at their longest.
void fill_widest(const RecordLayout& layout, std::span<std::uint8_t> record) {
    for (const FieldInfo& f : layout.fields) {
        const auto at = record.begin() + static_cast<std::ptrdiff_t>(f.offset);
        switch (f.type) {
        case FieldType::String: *at = 0xFF; break;
        case FieldType::Boolean: *at = 2; break;
        case FieldType::Enumeration: {
            const auto longest =
                std::max_element(f.values.begin(), f.values.end(),
                                 [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
            *at = longest != f.values.end() && longest->size() > 3
                      ? static_cast<std::uint8_t>(longest - f.values.begin())
                      : 0xFF;
            break;
        }
        case FieldType::Long: at[3] = 0x80; break;  // -2147483648
        case FieldType::Record: fill_widest(*f.nested, record.subspan(f.offset, f.nested->size)); break;
        case FieldType::Byte:
        case FieldType::Word:
        case FieldType::Flags: std::fill_n(at, f.width(), std::uint8_t{0xFF}); break;
        case FieldType::Bytes: break;
        }
    }
}

// How much of a document a value is: its bytes as show --json writes it, its values (itself and
// all within it), and the most keys of an object within it.
struct Extent {
    std::size_t text = 0;
    std::size_t values = 0;
    std::size_t keys = 0;
};

void measure(const Json& value, Extent& extent) {
    ++extent.values;
    if (value.is_object()) extent.keys = std::max(extent.keys, value.size());
    if (value.is_structured())
        for (const Json& inner : value) measure(inner, extent);
}

// The document show --json writes of `records` widest records in the layout.
Extent widest_document(const FileKind& kind, const RecordLayout& layout, std::size_t records) {
    std::vector<std::uint8_t> bytes(records * layout.size, 0);
    for (std::size_t i = 0; i < records; ++i)
        fill_widest(layout, std::span(bytes).subspan(i * layout.size, layout.size));
    const FileImage image{&kind, &layout, {}, {}, std::string(kind.file_name), bytes.size(), std::move(bytes), {}};
    const Json document = to_json(image, true);
    Extent extent;
    measure(document, extent);
    extent.text = document.dump(2).size() + 1;
    return extent;
}

// The largest document of the kind in the layout: `records` records of an area file, or one record
// with `beyond` bytes behind it.
Extent largest_document(const FileKind& kind, const RecordLayout& layout, std::size_t records, std::size_t beyond) {
    Extent one = widest_document(kind, layout, 1);
    if (kind.shape == Shape::Single) {
        one.text += 2 * beyond + sizeof "  \"beyond\": \"\",\n";
        one.values += 1;
        return one;
    }
    const Extent two = widest_document(kind, layout, 2);
    const std::size_t text = two.text - one.text;
    const std::size_t values = two.values - one.values;
    // Each area's number may be as long as the largest: room for its digits.
    const std::size_t digits = std::to_string(records).size();
    return {one.text + (records - 1) * text + records * digits, one.values + (records - 1) * values, one.keys};
}

std::size_t largest_record() {
    std::size_t largest = 0;
    for (const FileKind& kind : known_kinds())
        for (const KindLayout& layout : kind.layouts) largest = std::max(largest, layout.record->size);
    return largest;
}

std::optional<common::MessagesLayout> messages_layout_of(const FileKind& kind, const RecordLayout& layout) {
    if (!kind.layout_of) return std::nullopt;
    return &layout == &common::RA2MESSAGERECORD_LAYOUT ? common::MessagesLayout::Ra2 : common::MessagesLayout::Ra1;
}

// The text in lines of at most LINE_COLUMNS characters, broken at a space where there is one (each
// line after the first indented by two); at most LINES_A_PROBLEM of them, the last ending in an
// ellipsis when the text goes on.
std::vector<std::string> wrapped(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty() && lines.size() < LINES_A_PROBLEM) {
        const std::string indent = lines.empty() ? "" : "  ";
        std::string_view line = first_characters(text, LINE_COLUMNS - indent.size());
        if (line.size() < text.size() && text[line.size()] != ' ') {
            const std::size_t space = line.rfind(' ');
            if (space != std::string_view::npos && space > 0) line = line.substr(0, space);
        }
        lines.push_back(indent + std::string(line));
        text.remove_prefix(line.size());
        if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    if (!text.empty())
        lines.back() = std::string(first_characters(lines.back(), LINE_COLUMNS - 1)) + std::string(ELLIPSIS);
    return lines;
}

}  // namespace

LoadLimits load_limits(bool as_is) {
    const std::size_t records = as_is ? MOST_RECORDS : MAX_AREAS;
    const std::size_t beyond = as_is ? MOST_RECORDS * largest_record() : 0;
    LoadLimits limits{
        0, {known_kinds().size(), 0, std::max(records, common::FLAG_BYTES), 0, as_is ? "" : " without --as-is"}};
    for (const FileKind& kind : known_kinds()) {
        std::size_t text = 0;
        for (const KindLayout& layout : kind.layouts) {
            const Extent extent = largest_document(kind, *layout.record, records, beyond);
            text = std::max(text, extent.text);
            limits.document.values = std::max(limits.document.values, extent.values);
            limits.document.keys = std::max(limits.document.keys, extent.keys + MORE_KEYS);
        }
        limits.text += WHITESPACE_ROOM * text;  // one document a kind, at most
    }
    return limits;
}

void refuse_faulty_file(const LoadPlan& plan, const RecordLayout& layout, const Place& place) {
    const FileImage image = image_of(*plan.kind, plan.target, plan.bytes, messages_layout_of(*plan.kind, layout));
    bool first = true;
    for (const Finding& finding : check_image(image)) {
        if (finding.severity != Severity::Fault) continue;
        if (first)
            place.add(plan.target +
                      " would be faulty, as check says below; --as-is writes it even so (a file "
                      "restored as it was, faults and all)");
        first = false;
        place.add(finding.text);
    }
}

std::vector<std::string> problem_lines(const Problems& problems, const std::string& lead) {
    std::vector<std::string> lines;
    for (const std::string& problem : problems)
        for (std::string& line : wrapped(lead + printable(problem))) lines.push_back(std::move(line));
    const std::size_t shown = static_cast<std::size_t>(std::distance(problems.begin(), problems.end()));
    if (problems.size() > shown) lines.push_back(lead + std::to_string(problems.size() - shown) + " more problems");
    return lines;
}

}  // namespace table
