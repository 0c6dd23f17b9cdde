#pragma once
// The board's files veld-table knows: what each holds (a run of area records, one record, or the
// records of a message base file), the
// record layouts it may be written in (MESSAGES.RA has one per RemoteAccess release), and a file
// read as the records its format holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/boardrecord.hpp"
#include "common/fields.hpp"
#include "common/messages_layout.hpp"
#include "platform/dos/dosfile.hpp"

namespace table {

enum class Shape {
    Areas,    // one record per area, at most `max_records`
    Single,   // one record at the start of the file
    Records,  // as many records as the file holds, each one shown (the message base's files)
};
// How a loaded file is written: replaced whole, or (the system record, which an editor may hold
// open) saved over its start and cut to one record.
// The message base's files are the board's to keep: they are never written, and read only where
// they are named.
enum class Writing { Replace, SaveRecord, Never };

// A record layout a kind of file comes in, and how the text heading names a file in it.
struct KindLayout {
    const common::RecordLayout* record;
    std::string_view title;
};

struct FileImage;

// The layout a file of several layouts is read in, and how it was told ("told by its size").
struct LayoutPick {
    const common::RecordLayout* record;
    std::string_view basis;
};

struct FileKind {
    std::string_view id;         // as --kind and the JSON "format" name it
    std::string_view file_name;  // the name it has on a board
    Shape shape;
    Writing writing;
    std::span<const KindLayout> layouts;        // the first is the one a document without "record" gets
    std::span<const std::string_view> columns;  // the fields of an area's row in text
    // Which of `layouts` a file is in, told from its bytes or as the operator named it (a null
    // record when the file does not tell); null for a kind of one layout.
    LayoutPick (*layout_of)(std::span<const std::uint8_t> file, std::optional<common::MessagesLayout> given) = nullptr;
    // The message base format an area's messages are kept in, for a kind whose areas say it.
    std::string_view (*area_format)(const FileImage& image, std::size_t index) = nullptr;
    // How many of a file's records the converter leaves out of the area table and why, in words
    // (empty when none is), for a kind a converter reads.
    std::string (*left_out)(const FileImage& image) = nullptr;
};

inline constexpr std::size_t MAX_AREAS = common::MAXMSGAREAS;

std::span<const FileKind> known_kinds();
std::vector<std::string_view> kind_ids();
const FileKind* kind_by_id(std::string_view id);
// The kind a file's name tells (its base name, without regard to case); null for other names.
const FileKind* kind_for_name(std::string_view name);
const KindLayout* layout_by_name(const FileKind& kind, std::string_view record);

// A file as the records its format holds: every record of an area file (MAX_AREAS of them are a
// table's; check names the others), one record of a single-record file and the bytes behind it; a
// last record the file holds only part of reads as zeros behind that part.
struct FileImage {
    const FileKind* kind = nullptr;
    const common::RecordLayout* layout = nullptr;
    std::string_view title;            // the kind of file in its layout, as the text heading names it
    std::string_view basis;            // how that layout was told, for a kind of several layouts
    std::string name;                  // as found in the directory, in the directory given
    std::uint64_t size = 0;            // the file's whole length
    std::vector<std::uint8_t> bytes;   // the records, a last partial one filled out with zeros
    std::vector<std::uint8_t> beyond;  // a single-record file's bytes behind its record
    bool standard_input = false;       // read from standard input, so it has no directory

    std::size_t records() const { return bytes.size() / layout->size; }
    std::size_t whole_records() const { return static_cast<std::size_t>(size / layout->size); }  // but a cut last one
    // The bytes of the records the file holds whole, without a last one cut short.
    std::span<const std::uint8_t> whole_bytes() const {
        return std::span<const std::uint8_t>(bytes).first(whole_records() * layout->size);
    }
    std::span<const std::uint8_t> record(std::size_t index) const {
        return std::span<const std::uint8_t>(bytes).subspan(index * layout->size, layout->size);
    }
};

// A MESSAGES.RA whose size and content do not tell its layout, read with none named.
struct LayoutUntold {
    std::string name;
    std::uint64_t size;
};

// Opened deny-none for reading, so it reads while an editor holds the file, once a save of it that
// did not finish is rolled back (common/journal.hpp). MESSAGES.RA is read in the `ra_layout`
// given, else in the one its size or content tells; LayoutUntold is thrown when they do not tell.
// A failing open or read raises the file layer's runtime error.
FileImage read_image(platform::FileSystem& files, const FileKind& kind, std::string name,
                     std::optional<common::MessagesLayout> ra_layout = std::nullopt);
// A file's whole content, read by other means (standard input), as its records.
FileImage image_of(const FileKind& kind, std::string name, std::vector<std::uint8_t> content,
                   std::optional<common::MessagesLayout> ra_layout = std::nullopt);

// The RemoteAccess release whose records `record` is, if it is one of theirs.
std::optional<common::MessagesLayout> messages_layout_of(const common::RecordLayout* record);

// Whether every byte of a record is zero: an area no source and no editor ever filled.
bool all_zero(std::span<const std::uint8_t> bytes);

}  // namespace table
