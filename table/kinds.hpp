#pragma once
// The board's files veld-table knows: what each holds (a run of area records, or one record), the
// record layouts it may be written in (MESSAGES.RA has one per RemoteAccess release), and a file
// read as the records its format holds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/boardrecord.hpp"
#include "common/fields.hpp"
#include "platform/dos/dosfile.hpp"

namespace table {

enum class Shape {
    Areas,   // one record per area, at most `max_records`
    Single,  // one record at the start of the file
};
// How a loaded file is written: replaced whole, or (the system record, which an editor may hold
// open) saved over its start and cut to one record.
enum class Writing { Replace, SaveRecord };

// A record layout a kind of file comes in, and how the text heading names a file in it.
struct KindLayout {
    const common::RecordLayout* record;
    std::string_view title;
};

struct FileKind {
    std::string_view id;         // as --kind and the JSON "format" name it
    std::string_view file_name;  // the name it has on a board
    Shape shape;
    Writing writing;
    std::span<const KindLayout> layouts;        // the first is the one a document without "record" gets
    std::span<const std::string_view> columns;  // the fields of an area's row in text
    // Which of `layouts` a file is in, told from its first bytes; null for a kind of one layout.
    const common::RecordLayout& (*layout_of)(std::span<const std::uint8_t> file_start) = nullptr;
};

inline constexpr std::size_t MAX_AREAS = common::MAXMSGAREAS;

std::span<const FileKind> known_kinds();
std::vector<std::string_view> kind_ids();
const FileKind* kind_by_id(std::string_view id);
// The kind a file's name tells (its base name, without regard to case); null for other names.
const FileKind* kind_for_name(std::string_view name);
// The layout a file is read in, told from its first bytes (as many as read_image reads).
const KindLayout& layout_for(const FileKind& kind, std::span<const std::uint8_t> file_start);
const KindLayout* layout_by_name(const FileKind& kind, std::string_view record);

// A file as the records its format holds: every record of an area file (MAX_AREAS of them are a
// table's; check names the others), one record of a single-record file and the bytes behind it; a
// last record the file holds only part of reads as zeros behind that part.
struct FileImage {
    const FileKind* kind = nullptr;
    const common::RecordLayout* layout = nullptr;
    std::string_view title;      // the kind of file in its layout, as the text heading names it
    std::string name;            // as given, or as found in the directory
    std::uint64_t size = 0;      // the file's whole length
    std::vector<std::uint8_t> bytes;   // the records, a last partial one filled out with zeros
    std::vector<std::uint8_t> beyond;  // a single-record file's bytes behind its record

    std::size_t records() const { return bytes.size() / layout->size; }
    std::span<const std::uint8_t> record(std::size_t index) const {
        return std::span<const std::uint8_t>(bytes).subspan(index * layout->size, layout->size);
    }
};

// Opened deny-none for reading, so it reads while an editor holds the file. A failing open or read
// raises the file layer's runtime error.
FileImage read_image(platform::FileSystem& files, const FileKind& kind, std::string name);
// A file's whole content, read by other means (standard input), as its records.
FileImage image_of(const FileKind& kind, std::string name, std::vector<std::uint8_t> content);

// Whether every byte of a record is zero: an area no source and no editor ever filled.
bool all_zero(std::span<const std::uint8_t> bytes);

}  // namespace table
