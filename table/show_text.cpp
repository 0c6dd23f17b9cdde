#include "table/show_text.hpp"

#include <algorithm>
#include <vector>

#include "common/text.hpp"
#include "table/values.hpp"

namespace table {
namespace {

using common::FieldInfo;
using common::FieldType;

struct Column {
    const FieldInfo* field;
    std::size_t width;
    bool right;  // numbers line up on the right
};

// Text as wide as `width` display cells: CP437 text is one cell per character.
std::string padded(std::string text, std::size_t cells, std::size_t width, bool right) {
    if (cells >= width) return text;
    std::string blanks(width - cells, ' ');
    return right ? blanks + text : text + blanks;
}

void trim_end(std::string& line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
}

// The small settings that have no column of their own: a boolean by its name when set, any other
// one-byte value as NAME=value when it is not zero.
std::string flags_of(const common::RecordLayout& layout, const std::vector<Column>& columns,
                     std::span<const std::uint8_t> record) {
    std::string text;
    for (const FieldInfo& f : layout.fields) {
        const bool small =
            f.type == FieldType::Boolean || f.type == FieldType::Enumeration || f.type == FieldType::Byte;
        const bool has_column =
            std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.field == &f; });
        const std::uint8_t v = small ? record[f.offset] : 0;
        if (has_column || v == 0) continue;
        text += text.empty() ? "" : " ";
        text += f.type == FieldType::Boolean && v == 1 ? std::string(f.name)
                                                       : std::string(f.name) + "=" + shown_value(f, record);
    }
    return text;
}

class Writer {
public:
    explicit Writer(bool terminal) : terminal_(terminal) {}
    void heading(const std::string& text) { text_ += terminal_ ? "\x1b[1m" + text + "\x1b[0m\n" : text + "\n"; }
    void line(std::string text) {
        trim_end(text);
        text_ += text + "\n";
    }
    std::string take() { return std::move(text_); }

private:
    bool terminal_;
    std::string text_;
};

// " (told by its size)": how the layout of a file of several layouts was told.
std::string layout_basis(const FileImage& image) {
    return image.basis.empty() ? "" : " (" + std::string(image.basis) + ")";
}

std::string areas_text(const FileImage& image, const TextOptions& options) {
    const common::RecordLayout& layout = *image.layout;
    std::vector<Column> columns;
    for (std::string_view name : image.kind->columns)
        if (const FieldInfo* f = field_named(layout, name))
            columns.push_back({f, column_width(*f), f->type != FieldType::String && f->type != FieldType::Enumeration});

    // A message base file shows every record, numbered from 1; an area file the areas in use,
    // counted as the converters count them: whole records (a last one cut short is shown, not counted).
    const bool areas = image.kind->shape == Shape::Areas;
    std::size_t in_use = 0;
    for (std::size_t i = 0; areas && i < image.whole_records(); ++i) in_use += !all_zero(image.record(i));
    const auto format = image.kind->area_format;
    const std::string left_out = image.kind->left_out ? image.kind->left_out(image) : "";
    Writer out(options.terminal);
    out.heading(printable(image.name) + ": " + std::string(image.title) + layout_basis(image) + ", " +
                common::records_text(layout.size, image.size) +
                (areas ? ", " + std::to_string(in_use) + " in use" : "") + (left_out.empty() ? "" : ", " + left_out));
    const std::string label = areas ? "AREA" : "RECORD";
    const std::size_t number_width = std::max(label.size(), std::to_string(image.records()).size());
    std::string header = padded(label, label.size(), number_width, true);
    for (const Column& c : columns)
        header += " " + padded(std::string(c.field->name), c.field->name.size(), c.width, c.right);
    out.heading(header + (format ? " FORMAT" : "") + " FLAGS");
    for (std::size_t i = 0; i < image.records(); ++i) {
        std::span<const std::uint8_t> record = image.record(i);
        if (areas && !options.all_areas && all_zero(record)) continue;
        std::string row = padded(std::to_string(i + 1), std::to_string(i + 1).size(), number_width, true);
        for (const Column& c : columns) {
            const std::string shown = shown_value(*c.field, record);
            row += " " + padded(shown, shown_cells(*c.field, record), c.width, c.right);
        }
        if (format) {
            const std::string_view kept_in = format(image, i);
            row += " " + padded(std::string(kept_in), kept_in.size(), 6, false);
        }
        out.line(row + " " + flags_of(layout, columns, record));
    }
    return out.take();
}

std::string record_text(const FileImage& image, const TextOptions& options) {
    const common::RecordLayout& layout = *image.layout;
    std::size_t width = 0;
    for (const FieldInfo& f : layout.fields) width = std::max(width, f.name.size());
    Writer out(options.terminal);
    out.heading(printable(image.name) + ": " + std::string(image.title) + ", " + std::to_string(image.size) + " bytes");
    for (const FieldInfo& f : layout.fields)
        out.line(padded(std::string(f.name), f.name.size(), width, false) + "  " + shown_value(f, image.record(0)));
    return out.take();
}

}  // namespace

std::string show_text(const FileImage& image, const TextOptions& options) {
    return image.kind->shape == Shape::Single ? record_text(image, options) : areas_text(image, options);
}

}  // namespace table
