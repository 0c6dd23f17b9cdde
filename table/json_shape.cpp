#include "table/json_shape.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <string_view>

#include "platform/dos/errors.hpp"
#include "table/values.hpp"

namespace table {
namespace {

using common::FieldInfo;
using common::FieldType;
using common::RecordLayout;

constexpr std::string_view TAILS = "tails";
constexpr std::string_view AREA = "area";

void put_fields(const RecordLayout& layout, std::span<const std::uint8_t> record, Json& object) {
    Json tails = Json::object();
    for (const FieldInfo& f : layout.fields) {
        const std::string name(f.name);
        const std::uint8_t first = record[f.offset];
        switch (f.type) {
        case FieldType::String:
            object[name] = json_text(string_value(f, record));
            if (!all_zero(tail_of(f, record))) tails[name] = hex(tail_of(f, record));
            break;
        case FieldType::Boolean:
            if (first <= 1)
                object[name] = first == 1;
            else
                object[name] = first;
            break;
        case FieldType::Enumeration:
            if (first < f.values.size())
                object[name] = f.values[first];
            else
                object[name] = first;
            break;
        case FieldType::Byte:
            object[name] = first;
            break;
        case FieldType::Word:
            object[name] = common::get(record, f.word());
            break;
        case FieldType::Long:
            object[name] = common::get(record, f.longint());
            break;
        case FieldType::Flags:
            object[name] = Json::array();
            for (std::uint8_t b : record.subspan(f.offset, common::FLAG_BYTES)) object[name].push_back(b);
            break;
        case FieldType::Record: {
            Json nested = Json::object();
            put_fields(*f.nested, record.subspan(f.offset, f.nested->size), nested);
            object[name] = std::move(nested);
            break;
        }
        case FieldType::Bytes:
            object[name] = hex(record.subspan(f.offset, f.capacity));
            break;
        }
    }
    if (!tails.empty()) object[std::string(TAILS)] = std::move(tails);
}

const FieldInfo* field_named(const RecordLayout& layout, std::string_view name) {
    for (const FieldInfo& f : layout.fields)
        if (f.name == name) return &f;
    return nullptr;
}

std::string names_of(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + std::string(names[i]);
    return text;
}

// Problems with a place: "area 17: " for an area, nothing for a single record.
class Place {
public:
    Place(Problems& problems, std::string where) : problems_(problems), where_(std::move(where)) {}
    void add(const std::string& text) const { problems_.push_back(where_ + text); }
    Place within(const std::string& more) const { return Place(problems_, where_ + more); }

private:
    Problems& problems_;
    std::string where_;
};

// A whole number within [low, high], or a problem named after the field.
std::optional<std::int64_t> whole_number(const Json& value, std::int64_t low, std::int64_t high,
                                         const std::string& name, const Place& place) {
    std::optional<std::int64_t> number;
    if (value.is_number_unsigned())
        number = static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(),
                                                                    std::numeric_limits<std::int64_t>::max()));
    else if (value.is_number_integer())
        number = value.get<std::int64_t>();
    if (!number) {
        place.add(name + " " + value.dump() + " is not a whole number");
    } else if (*number < low) {
        place.add(name + " " + value.dump() + " is below " + std::to_string(low));
    } else if (*number > high) {
        place.add(name + " " + value.dump() + " is above " + std::to_string(high));
    } else {
        return number;
    }
    return std::nullopt;
}

void apply_fields(const RecordLayout& layout, const Json& object, std::span<std::uint8_t> record,
                  const std::set<std::string_view>& other_keys, const Place& place, const std::string& prefix);

void apply_string(const FieldInfo& f, const Json& value, std::span<std::uint8_t> record, const std::string& name,
                  const Place& place) {
    if (!value.is_string()) return place.add(name + " " + value.dump() + " is not a string");
    const Cp437Result text = cp437_of_json(value.get_ref<const std::string&>());
    if (text.missing) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*text.missing));
        return place.add(name + ": character " + code + " has no code page 437 byte");
    }
    if (text.bytes.size() > f.capacity)
        return place.add(name + " has " + std::to_string(text.bytes.size()) + " characters, at most " +
                         std::to_string(f.capacity));
    common::set(record, f.string(), text.bytes);
}

void apply_value(const FieldInfo& f, const Json& value, std::span<std::uint8_t> record, const std::string& name,
                 const Place& place) {
    switch (f.type) {
    case FieldType::String:
        return apply_string(f, value, record, name, place);
    case FieldType::Byte:
        if (auto v = whole_number(value, 0, 0xFF, name, place)) record[f.offset] = static_cast<std::uint8_t>(*v);
        return;
    case FieldType::Boolean:
        if (!value.is_boolean()) return place.add(name + " " + value.dump() + " is neither true nor false");
        record[f.offset] = value.get<bool>() ? 1 : 0;
        return;
    case FieldType::Enumeration: {
        const auto it = value.is_string() ? std::find(f.values.begin(), f.values.end(), value.get<std::string>())
                                          : f.values.end();
        if (it == f.values.end()) return place.add(name + " " + value.dump() + " is none of " + names_of(f.values));
        record[f.offset] = static_cast<std::uint8_t>(it - f.values.begin());
        return;
    }
    case FieldType::Word:
        if (auto v = whole_number(value, 0, 0xFFFF, name, place))
            common::set(record, f.word(), static_cast<std::uint16_t>(*v));
        return;
    case FieldType::Long:
        if (auto v = whole_number(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max(), name, place))
            common::set(record, f.longint(), static_cast<std::int32_t>(*v));
        return;
    case FieldType::Flags:
        if (!value.is_array() || value.size() != common::FLAG_BYTES)
            return place.add(name + " " + value.dump() + " is not four flag bytes");
        for (std::size_t i = 0; i < common::FLAG_BYTES; ++i)
            if (auto v = whole_number(value[i], 0, 0xFF, name + "[" + std::to_string(i + 1) + "]", place))
                record[f.offset + i] = static_cast<std::uint8_t>(*v);
        return;
    case FieldType::Record:
        if (!value.is_object()) return place.add(name + " " + value.dump() + " is not an object");
        return apply_fields(*f.nested, value, record.subspan(f.offset, f.nested->size), {}, place, name + ".");
    case FieldType::Bytes: {
        const auto bytes = value.is_string() ? bytes_of_hex(value.get<std::string>()) : std::nullopt;
        if (!bytes || bytes->size() != f.capacity)
            return place.add(name + " " + value.dump() + " is not " + std::to_string(f.capacity) + " bytes in hex");
        std::copy(bytes->begin(), bytes->end(), record.begin() + static_cast<std::ptrdiff_t>(f.offset));
        return;
    }
    }
}

// The bytes behind a string's characters, as many as there is room for; the rest of the room zero.
void apply_tails(const RecordLayout& layout, const Json& tails, std::span<std::uint8_t> record, const Place& place,
                 const std::string& prefix) {
    if (!tails.is_object()) return place.add(prefix + std::string(TAILS) + " is not an object");
    for (const auto& [key, value] : tails.items()) {
        const std::string name = prefix + std::string(TAILS) + "." + key;
        const FieldInfo* f = field_named(layout, key);
        if (!f || f->type != FieldType::String) {
            place.add(name + ": " + key + " is no string field of " + std::string(layout.name));
            continue;
        }
        const auto bytes = value.is_string() ? bytes_of_hex(value.get<std::string>()) : std::nullopt;
        if (!bytes || bytes->size() > f->capacity) {
            place.add(name + " " + value.dump() + " is not at most " + std::to_string(f->capacity) + " bytes in hex");
            continue;
        }
        const std::size_t counted = common::get(record, f->string()).size();
        auto room = record.subspan(f->offset + 1 + counted, f->capacity - counted);
        std::fill(room.begin(), room.end(), std::uint8_t{0});
        std::copy_n(bytes->begin(), std::min(bytes->size(), room.size()), room.begin());
    }
}

void apply_fields(const RecordLayout& layout, const Json& object, std::span<std::uint8_t> record,
                  const std::set<std::string_view>& other_keys, const Place& place, const std::string& prefix) {
    for (const auto& [key, value] : object.items()) {
        if (other_keys.count(key) || key == TAILS) continue;
        if (const FieldInfo* f = field_named(layout, key))
            apply_value(*f, value, record, prefix + key, place);
        else
            place.add("unknown field " + prefix + key + " (no field of " + std::string(layout.name) + ")");
    }
    // After the strings, whose new characters the tails go behind.
    if (object.contains(TAILS)) apply_tails(layout, object.at(std::string(TAILS)), record, place, prefix);
}

Json document_head(const FileImage& image) {
    return Json{{"format", image.kind->id}, {"version", JSON_VERSION}, {"record", image.layout->name}};
}

const std::set<std::string_view> HEAD_KEYS{"format", "version", "record"};
const std::set<std::string_view> AREA_FILE_KEYS{"format", "version", "record", "records", "areas"};

// The document's kind and layout, from its head; null after a problem.
const RecordLayout* read_head(const Json& document, const FileKind*& kind, const Place& place) {
    kind = nullptr;
    if (!document.is_object()) {
        place.add("the document is not a JSON object");
        return nullptr;
    }
    const Json format = document.value("format", Json());
    if (format.is_string()) kind = kind_by_id(format.get<std::string>());
    if (!kind) {
        place.add("format " + format.dump() + " is none of " + names_of(kind_ids()));
        return nullptr;
    }
    const Json version = document.value("version", Json());
    if (version != Json(JSON_VERSION)) {
        place.add("version " + version.dump() + " is not " + std::to_string(JSON_VERSION) + ", the one this veld-table reads");
        return nullptr;
    }
    if (!document.contains("record")) return kind->layouts.front().record;
    const Json& record = document.at("record");
    const KindLayout* layout = record.is_string() ? layout_by_name(*kind, record.get<std::string>()) : nullptr;
    if (layout) return layout->record;
    std::vector<std::string_view> names;
    for (const KindLayout& l : kind->layouts) names.push_back(l.record->name);
    place.add("record " + record.dump() + " is none of " + names_of(names));
    return nullptr;
}

// The file as it is, for a merge: nothing when it does not exist. A document that names no record
// type goes into the file's own records; one that names another is refused, as is a file that is
// not a table of whole records.
std::vector<std::uint8_t> merge_base(const Json& document, platform::FileSystem& files, const FileKind& kind,
                                     const std::string& target, const RecordLayout*& layout, const Place& place) {
    if (!files.exists(target)) return {};
    FileImage image = read_image(files, kind, target);
    if (!document.contains("record")) layout = image.layout;
    const std::uint64_t record = image.layout->size;
    if (image.size > 0 && image.layout != layout)
        place.add(printable(target) + " holds " + std::string(image.layout->name) + "s, not the document's " +
                  std::string(layout->name) + "s; load it whole, not merged");
    else if (kind.shape == Shape::Areas && (image.size % record != 0 || image.size > MAX_AREAS * record))
        place.add(printable(target) + " is " + std::to_string(image.size) +
                  " bytes long, not a table of whole records; load it whole, not merged");
    return std::move(image.bytes);
}

void plan_areas(const Json& document, const RecordLayout& layout, const LoadRequest& request, LoadPlan& plan,
                const Place& place) {
    for (const auto& [key, value] : document.items())
        if (!AREA_FILE_KEYS.count(key)) place.add("unknown key " + key + " (an area file has " +
                                                  "format, version, record, records and areas)");
    std::size_t records = MAX_AREAS;
    if (document.contains("records"))
        if (auto n = whole_number(document.at("records"), 0, MAX_AREAS, "records", place))
            records = static_cast<std::size_t>(*n);
    if (request.merge)
        records = plan.bytes.size() / layout.size;
    else
        plan.bytes.assign(records * layout.size, 0);
    const Json areas = document.value("areas", Json::array());
    if (!areas.is_array()) return place.add("areas is not an array");
    std::set<std::int64_t> seen;
    for (const Json& area : areas) {
        const std::int64_t highest = request.merge ? MAX_AREAS : static_cast<std::int64_t>(records);
        const Json number = area.is_object() ? area.value(std::string(AREA), Json()) : Json();
        auto n = whole_number(number, 1, highest, "area", place);
        if (!n) continue;
        const Place at = place.within("area " + std::to_string(*n) + ": ");
        if (!seen.insert(*n).second) {
            at.add("listed more than once");
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(*n - 1);
        if (plan.bytes.size() < (index + 1) * layout.size) plan.bytes.resize((index + 1) * layout.size, 0);
        apply_fields(layout, area, std::span(plan.bytes).subspan(index * layout.size, layout.size), {AREA}, at, "");
    }
}

}  // namespace

Json to_json(const FileImage& image, bool all_areas) {
    Json document = document_head(image);
    if (image.kind->shape == Shape::Single) {
        put_fields(*image.layout, image.record(0), document);
        return document;
    }
    document["records"] = image.records();
    Json areas = Json::array();
    for (std::size_t i = 0; i < image.records(); ++i) {
        if (!all_areas && all_zero(image.record(i))) continue;
        Json area{{std::string(AREA), i + 1}};
        put_fields(*image.layout, image.record(i), area);
        areas.push_back(std::move(area));
    }
    document["areas"] = std::move(areas);
    return document;
}

LoadPlan plan_load(const Json& document, const LoadRequest& request, platform::FileSystem& files, Problems& problems) {
    const Place place(problems, "");
    LoadPlan plan;
    const RecordLayout* layout = read_head(document, plan.kind, place);
    if (!layout) return plan;
    plan.target = request.target.empty() ? std::string(plan.kind->file_name) : request.target;
    if (request.merge) plan.update = files.lock_for_update(plan.target);
    if (request.merge) plan.bytes = merge_base(document, files, *plan.kind, plan.target, layout, place);
    if (plan.kind->shape == Shape::Areas) {
        plan_areas(document, *layout, request, plan, place);
    } else {
        plan.bytes.resize(layout->size, 0);
        apply_fields(*layout, document, plan.bytes, HEAD_KEYS, place, "");
    }
    return plan;
}

}  // namespace table
