#include "table/check.hpp"

#include "table/values.hpp"

namespace table {
namespace {

using common::FieldInfo;
using common::FieldType;

class Findings {
public:
    explicit Findings(const FileImage& image) : file_(printable(image.name) + ": ") {}
    void fault(const std::string& where, const std::string& text) { found_.push_back({true, file_ + where + text}); }
    void note(const std::string& where, const std::string& text) { found_.push_back({false, file_ + where + "note: " + text}); }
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
        if (image.size != record) found.fault("", "length " + size + " is not one " + std::to_string(record) + "-byte " + name);
        return;
    }
    if (image.size % record != 0)
        found.fault("", "length " + size + " is not a whole number of " + std::to_string(record) + "-byte " + name + "s");
    const std::uint64_t records = (image.size + record - 1) / record;
    const std::string beyond = " beyond the " + std::to_string(MAX_AREAS) + " a table holds";
    if (records == MAX_AREAS + 1)
        found.fault("", "area " + std::to_string(records) + " lies" + beyond);
    else if (records > MAX_AREAS)
        found.fault("", "areas " + std::to_string(MAX_AREAS + 1) + " to " + std::to_string(records) + " lie" + beyond);
}

void check_fields(const common::RecordLayout& layout, std::span<const std::uint8_t> record, const std::string& where,
                  const std::string& prefix, Findings& found) {
    for (const FieldInfo& f : layout.fields) {
        const std::string name = prefix + std::string(f.name);
        const std::uint8_t first = record[f.offset];
        switch (f.type) {
        case FieldType::String:
            if (first > f.capacity)
                found.fault(where, name + " length byte " + std::to_string(first) + " is above " + std::to_string(f.capacity));
            else if (!all_zero(tail_of(f, record)))
                found.note(where, name + " holds bytes behind its " + std::to_string(first) + " characters");
            break;
        case FieldType::Boolean:
            if (first > 1) found.fault(where, name + " " + std::to_string(first) + " is neither 0 nor 1");
            break;
        case FieldType::Enumeration:
            if (first >= f.values.size())
                found.fault(where, name + " " + std::to_string(first) + " is none of " + listed(f.values));
            break;
        case FieldType::Record:
            check_fields(*f.nested, record.subspan(f.offset, f.nested->size), where, name + ".", found);
            break;
        default:
            break;
        }
    }
}

}  // namespace

std::vector<Finding> check_image(const FileImage& image) {
    Findings found(image);
    check_length(image, found);
    const bool areas = image.kind->shape == Shape::Areas;
    for (std::size_t i = 0; i < image.records(); ++i)
        check_fields(*image.layout, image.record(i), areas ? "area " + std::to_string(i + 1) + ": " : "", "", found);
    return found.take();
}

}  // namespace table
