#include "table/json_shape.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "platform/dos/errors.hpp"
#include "table/load_bounds.hpp"

namespace table {
namespace {

using common::RecordLayout;

constexpr std::string_view AREA = "area";
constexpr std::string_view ENTRY = "entry";
constexpr std::string_view LENGTH = "length";
constexpr std::string_view BEYOND = "beyond";

Json document_head(const FileImage& image) {
    return Json{{"format", image.kind->id}, {"version", JSON_VERSION}, {"record", image.layout->name}};
}

constexpr std::array<std::string_view, 5> SINGLE_FILE_KEYS{"format", "version", "record", LENGTH, BEYOND};
constexpr std::array<std::string_view, 6> AREA_FILE_KEYS{"format", "version", "record", "records", LENGTH, "areas"};

// The document's kind and, where it names it or the kind has only one, its record layout; false
// after a problem.
bool read_head(const Json& document, const FileKind*& kind, const RecordLayout*& layout, const Place& place) {
    kind = nullptr;
    layout = nullptr;
    if (!document.is_object()) {
        place.add("the document is not a JSON object");
        return false;
    }
    const Json format = document.value("format", Json());
    if (format.is_string()) kind = kind_by_id(format.get<std::string>());
    if (!kind) {
        place.add("format " + quoted(format) + " is none of " + comma_separated(kind_ids()));
        return false;
    }
    const Json version = document.value("version", Json());
    if (version != Json(JSON_VERSION)) {
        place.add("version " + quoted(version) + " is not " + std::to_string(JSON_VERSION) +
                  ", the one this veld-table reads");
        return false;
    }
    if (!document.contains("record")) {
        if (kind->layouts.size() == 1) layout = kind->layouts.front().record;
        return true;
    }
    const Json& record = document.at("record");
    const KindLayout* named = record.is_string() ? layout_by_name(*kind, record.get<std::string>()) : nullptr;
    if (named) {
        layout = named->record;
        return true;
    }
    place.add("record " + quoted(record) + " is none of " + comma_separated(layout_names(*kind)));
    return false;
}

// The target as it is, in its own records; a MESSAGES.RA that does not tell its layout in those
// the document names. Nothing, after a problem, when the document names none.
std::optional<FileImage> target_image(platform::FileSystem& files, const FileKind& kind, const std::string& target,
                                      const RecordLayout* layout, const Place& place) {
    try {
        return read_image(files, kind, target);
    } catch (const LayoutUntold& untold) {
        if (layout) return read_image(files, kind, target, messages_layout_of(layout));
        place.add(common::untold_text(printable(untold.name), untold.size) + ", or in the document's \"record\"");
        return std::nullopt;
    }
}

// The file as it is, for a merge: nothing when it does not exist. A document that names no record
// type goes into the file's own records; one that names another is refused, as is a file that is
// not a table of whole records.
std::vector<std::uint8_t> merge_base(const Json& document, platform::FileSystem& files, const FileKind& kind,
                                     const std::string& target, const RecordLayout*& layout, const Place& place) {
    if (!files.exists(target)) return {};
    std::optional<FileImage> read = target_image(files, kind, target, layout, place);
    if (!read) return {};
    FileImage& image = *read;
    if (!document.contains("record")) layout = image.layout;
    const std::uint64_t record = image.layout->size;
    if (image.size > 0 && image.layout != layout)
        place.add(printable(target) + " holds " + std::string(image.layout->name) + "s, not the document's " +
                  std::string(layout->name) + "s; load it whole, not merged");
    else if (kind.shape == Shape::Areas && image.size % record != 0)
        place.add(printable(target) + " is " + std::to_string(image.size) +
                  " bytes long, not a table of whole records; load it whole, not merged");
    image.bytes.insert(image.bytes.end(), image.beyond.begin(), image.beyond.end());
    return std::move(image.bytes);
}

// The file's length where the document gives it, from `shortest` to the length of its records:
// the bytes past it are cut.
void apply_length(const Json& document, std::size_t shortest, LoadPlan& plan, const Place& place) {
    if (!document.contains(LENGTH)) return;
    if (auto n = whole_number(document.at(std::string(LENGTH)), static_cast<std::int64_t>(shortest),
                              static_cast<std::int64_t>(plan.bytes.size()), std::string(LENGTH), place))
        plan.bytes.resize(static_cast<std::size_t>(*n));
}

// The areas in use in the target that a whole load would clear without a word: those the
// document does not list, whatever else it holds (a document that show --json wrote lists every one).
void refuse_silent_clearing(const std::set<std::int64_t>& listed_areas, platform::FileSystem& files,
                            const RecordLayout& layout, const LoadPlan& plan, const Place& place) {
    if (!files.exists(plan.target)) return;
    std::optional<FileImage> read;
    try {
        read = target_image(files, *plan.kind, plan.target, &layout, place);
    } catch (const platform::RuntimeError& error) {
        // Held or barred: it is not written either, and opening it to write says why.
        if (error.code == platform::dos_error::ACCESS_DENIED) return;
        throw;
    }
    if (!read) return;
    const FileImage& image = *read;
    std::vector<std::size_t> cleared;
    for (std::size_t i = 0; i < image.records(); ++i)
        if (!all_zero(image.record(i)) && !listed_areas.count(static_cast<std::int64_t>(i + 1)))
            cleared.push_back(i + 1);
    if (cleared.empty()) return;
    std::string numbers;
    for (std::size_t i = 0; i < std::min<std::size_t>(cleared.size(), 5); ++i)
        numbers += (i ? ", " : "") + std::to_string(cleared[i]);
    if (cleared.size() > 5) numbers += ", ...";
    place.add(printable(plan.target) + " has " + std::to_string(cleared.size()) + " areas in use that the document " +
              "does not list (" + numbers + "); use --merge to change only the areas listed, or --clear-others " +
              "to clear the rest");
}

void plan_areas(const Json& document, const RecordLayout& layout, const LoadRequest& request, LoadPlan& plan,
                platform::FileSystem& files, const Place& place) {
    const std::size_t problems_before = place.count();
    for (const auto& [key, value] : document.items())
        if (std::find(AREA_FILE_KEYS.begin(), AREA_FILE_KEYS.end(), key) == AREA_FILE_KEYS.end())
            place.add("unknown key " + quoted_key(key) +
                      " (an area file has format, version, record, records and areas)");
    std::size_t records = MAX_AREAS;
    if (document.contains("records"))
        if (auto n = whole_number(document.at("records"), 0, MOST_RECORDS, "records", place))
            records = static_cast<std::size_t>(*n);
    if (request.merge)
        records = std::max(plan.bytes.size() / layout.size, MAX_AREAS);
    else
        plan.bytes.assign(records * layout.size, 0);
    const Json areas = document.value("areas", Json::array());
    if (!areas.is_array()) return place.add("areas is not an array");
    std::set<std::int64_t> seen;
    for (const Json& area : areas) {
        const Json number = area.is_object() ? area.value(std::string(AREA), Json()) : Json();
        auto n = whole_number(number, 1, static_cast<std::int64_t>(records), "area", place);
        if (!n) continue;
        const Place at = place.within("area " + std::to_string(*n) + ": ");
        if (!seen.insert(*n).second) {
            at.add("listed more than once");
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(*n - 1);
        if (plan.bytes.size() < (index + 1) * layout.size) plan.bytes.resize((index + 1) * layout.size, 0);
        const std::array<std::string_view, 1> area_key{AREA};
        load_fields(layout, area, std::span(plan.bytes).subspan(index * layout.size, layout.size), area_key, at);
    }
    if (!request.merge) apply_length(document, records == 0 ? 0 : (records - 1) * layout.size + 1, plan, place);
    if (!request.merge && !request.clear_others && place.count() == problems_before)
        refuse_silent_clearing(seen, files, layout, plan, place);
}

void plan_single(const Json& document, const RecordLayout& layout, const LoadRequest& request, LoadPlan& plan,
                 const Place& place) {
    std::vector<std::uint8_t> beyond;
    if (request.merge && plan.bytes.size() > layout.size)
        beyond.assign(plan.bytes.begin() + static_cast<std::ptrdiff_t>(layout.size), plan.bytes.end());
    plan.bytes.resize(layout.size, 0);
    load_fields(layout, document, plan.bytes, SINGLE_FILE_KEYS, place);
    if (document.contains(BEYOND)) {
        const Json& value = document.at(std::string(BEYOND));
        const auto bytes = value.is_string() ? bytes_of_hex(value.get<std::string>()) : std::nullopt;
        if (!bytes) return place.add(std::string(BEYOND) + " " + quoted(value) + " is not bytes in hex");
        beyond = *bytes;
    }
    if (!request.merge) apply_length(document, 0, plan, place);
    // A merge keeps the record one record long, as the system editor saves it.
    if (!request.merge || document.contains(BEYOND)) plan.bytes.insert(plan.bytes.end(), beyond.begin(), beyond.end());
}

}  // namespace

std::vector<std::string_view> layout_names(const FileKind& kind) {
    std::vector<std::string_view> names;
    for (const KindLayout& l : kind.layouts) names.push_back(l.record->name);
    return names;
}

Json to_json(const FileImage& image, bool all_areas) {
    Json document = document_head(image);
    const std::size_t record = image.layout->size;
    if (image.kind->shape == Shape::Single) {
        put_fields(*image.layout, image.record(0), document);
        if (image.size < record) document[std::string(LENGTH)] = image.size;
        if (!image.beyond.empty()) document[std::string(BEYOND)] = hex(image.beyond);
        return document;
    }
    document["records"] = image.records();
    if (image.size % record != 0) document[std::string(LENGTH)] = image.size;
    const bool areas = image.kind->shape == Shape::Areas;
    Json list = Json::array();
    for (std::size_t i = 0; i < image.records(); ++i) {
        if (areas && !all_areas && all_zero(image.record(i))) continue;
        Json entry{{std::string(areas ? AREA : ENTRY), i + 1}};
        put_fields(*image.layout, image.record(i), entry);
        list.push_back(std::move(entry));
    }
    document[areas ? "areas" : "entries"] = std::move(list);
    return document;
}

LoadPlan plan_load(const Json& document, const LoadRequest& request, platform::FileSystem& files, Problems& problems) {
    const Place place(problems, "");
    LoadPlan plan;
    const RecordLayout* layout = nullptr;
    if (!read_head(document, plan.kind, layout, place)) return plan;
    if (plan.kind->writing == Writing::Never) {
        place.add(std::string(plan.kind->file_name) +
                  " is the board's to write: VELDOR and the board's mail "
                  "tools keep the message base, veld-table only reads it");
        return plan;
    }
    plan.target = request.target.empty() ? std::string(plan.kind->file_name) : request.target;
    if (request.merge) plan.update = files.lock_for_update(plan.target);
    const std::size_t problems_before = place.count();
    if (request.merge) plan.bytes = merge_base(document, files, *plan.kind, plan.target, layout, place);
    if (!layout) {
        // A merge base that does not tell its records has said so already.
        if (place.count() == problems_before)
            place.add("\"record\" is missing: say which records the document holds, " +
                      listed(layout_names(*plan.kind)));
        return plan;
    }
    if (plan.kind->shape == Shape::Areas)
        plan_areas(document, *layout, request, plan, files, place);
    else
        plan_single(document, *layout, request, plan, place);
    if (!request.as_is && place.count() == 0) refuse_faulty_file(plan, *layout, place);
    return plan;
}

}  // namespace table
