#include "table/check.hpp"

#include <algorithm>
#include <cstdio>

#include "common/suserrecord.hpp"
#include "common/text.hpp"
#include "platform/dos/cp437.hpp"
#include "table/hudson_check.hpp"
#include "table/values.hpp"

namespace table {
namespace {

class Findings {
public:
    explicit Findings(const FileImage& image) : file_(printable(image.name) + ": ") {}
    void fault(const std::string& where, const std::string& text) {
        found_.push_back({Severity::Fault, file_ + where + text});
    }
    void warning(const std::string& text) { found_.push_back({Severity::Warning, file_ + "warning: " + text}); }
    void note(const std::string& where, const std::string& text) {
        found_.push_back({Severity::Note, file_ + where + "note: " + text});
    }
    std::vector<Finding> take() { return std::move(found_); }

private:
    std::string file_;
    std::vector<Finding> found_;
};

void check_length(const FileImage& image, Findings& found) {
    const std::uint64_t record = image.layout->size;
    const std::string size = std::to_string(image.size);
    const std::string name(image.layout->name);
    if (image.kind->shape == Shape::Single) {
        // VELD-SYS creates the system record empty when a screen is entered, and fills it on a save.
        const bool created_empty = image.size == 0 && image.kind->writing == Writing::SaveRecord;
        if (image.size != record && !created_empty)
            found.fault("", "length " + size + " is not one " + std::to_string(record) + "-byte " + name);
        return;
    }
    if (image.size == 0 && image.kind->file_name == common::AREA_TABLE_NAME)
        found.fault("", "length 0: no area at all, which veld-msg cannot read");
    if (image.size % record != 0)
        found.fault("", "length " + size + " is " + common::records_text(image.layout->size, image.size));
    if (image.kind->shape == Shape::Records) return;
    if (image.kind->left_out) {
        // A converter's source: what the converter leaves out, wherever it stands.
        if (const std::string left_out = image.kind->left_out(image); !left_out.empty()) found.fault("", left_out);
        return;
    }
    const std::uint64_t records = (image.size + record - 1) / record;
    const std::string beyond = " beyond the " + std::to_string(MAX_AREAS) + " a table holds";
    if (records == MAX_AREAS + 1)
        found.fault("", "area " + std::to_string(records) + " lies" + beyond);
    else if (records > MAX_AREAS)
        found.fault("", "areas " + std::to_string(MAX_AREAS + 1) + " to " + std::to_string(records) + " lie" + beyond);
}

// A name with control codes in it: the editors show them as glyphs, and other programs may send
// them to a terminal as they are.
void check_name(const common::RecordLayout& layout, std::span<const std::uint8_t> record, const std::string& where,
                Findings& found) {
    const common::FieldInfo* field = field_named(layout, "NAME");
    // A length byte beyond the field is a fault of its own.
    if (!field || field->type != common::FieldType::String || record[field->offset] > field->capacity) return;
    const std::string name = common::get(record, field->string());
    const auto control = std::find_if(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
    if (control == name.end()) return;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(*control));
    found.fault(where, "NAME holds control codes, the first " + std::string(code) + " at character " +
                           std::to_string(control - name.begin() + 1));
}

void check_fields(const common::RecordLayout& layout, std::span<const std::uint8_t> record, const std::string& where,
                  Findings& found) {
    std::vector<FieldFinding> judged;
    judge_fields(layout, record, judged);
    for (const FieldFinding& finding : judged) {
        if (finding.fault)
            found.fault(where, finding.text);
        else
            found.note(where, finding.text);
    }
}

// A path as VELD-SYS stores it: empty, or in upper case and ending in a backslash (which only a
// path of the field's whole 40 characters lacks, the backslash cut off).
bool as_veld_sys_writes(std::string_view path, std::size_t capacity) {
    if (path.empty()) return true;
    const bool lower = std::any_of(path.begin(), path.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return !lower && path != "\\" && (path.back() == '\\' || path.size() == capacity);
}

bool known_log_choice(std::string_view logs, std::string_view logname) {
    if (logs.empty() && logname.empty()) return true;  // no choice made yet
    if (logs == common::CONVERTED_LOG.logs && logname == common::CONVERTED_LOG.logname) return true;
    return std::any_of(common::LOG_CHOICES.begin(), common::LOG_CHOICES.end(),
                       [&](const common::LogChoice& c) { return c.logs == logs && c.logname == logname; });
}

// What the system editor would not have written: a message path its path check would have
// changed, a log choice that is none of its own.
void check_system_record(const FileImage& image, Findings& found) {
    const auto record = image.record(0);
    const std::string mailpath = common::get(record, common::SUSERRECORD::MAILPATH);
    if (!as_veld_sys_writes(mailpath, common::SUSERRECORD::MAILPATH.capacity))
        found.warning("MAILPATH \"" + platform::cp437_to_utf8(mailpath) +
                      "\" is not as VELD-SYS writes a path (upper case, "
                      "ending in a backslash)");
    const std::string logs = common::get(record, common::SUSERRECORD::LOGS);
    const std::string logname = common::get(record, common::SUSERRECORD::LOGNAME);
    if (!known_log_choice(logs, logname))
        found.warning("LOGS \"" + platform::cp437_to_utf8(logs) + "\" with LOGNAME \"" +
                      platform::cp437_to_utf8(logname) + "\" is none of the log choices VELD-SYS writes");
}

}  // namespace

std::string record_place(const FileKind& kind, std::size_t index) {
    if (kind.shape == Shape::Single) return "";
    return (kind.shape == Shape::Areas ? "area " : "record ") + std::to_string(index + 1) + ": ";
}

std::vector<Finding> check_image(const FileImage& image) {
    Findings found(image);
    check_length(image, found);
    for (std::size_t i = 0; i < image.records(); ++i) {
        const std::string where = record_place(*image.kind, i);
        check_fields(*image.layout, image.record(i), where, found);
        if (image.kind->shape == Shape::Areas) check_name(*image.layout, image.record(i), where, found);
    }
    if (image.layout == &common::SUSERRECORD_LAYOUT && image.size > 0) check_system_record(image, found);
    std::vector<Finding> findings = found.take();
    if (image.kind->writing == Writing::Never) check_base_records(image, findings);
    return findings;
}

}  // namespace table
