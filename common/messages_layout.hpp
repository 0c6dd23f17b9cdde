#pragma once
// Which RemoteAccess release wrote a MESSAGES.RA, and where its areas go in the area table.
//
// The layout is told from the file's size first: a length that is a whole number of 128-byte
// records and not of 224-byte ones is 1.x, and the other way round. A length that is both (a
// multiple of 896 bytes, 0 included) or neither (a last record cut short) is told from the
// content of all its whole records, read both ways:
//  1. when both readings give the same areas (the same names and keep limits in the same places,
//     as an empty or all-zero file does), it does not matter: 1.x;
//  2. a reading is possible when every record holds what each record of its release holds: each
//     string's length byte within its field, the type and kind in range, and in 1.x an aliases
//     byte of 0 or 1. The unused and free bytes of a 2.x record count for nothing, as do the
//     characters of a string. When one reading is possible and the other is not, it is taken;
//  3. when both are possible, each counts the signs of its release in its records: names,
//     origin lines and (2.x) JAM paths of printable characters at their places, 2.5x area
//     numbers, and records whose settings line up with the record before (a byte that is not zero
//     at the same place). One that finds more than twice the other's signs is taken;
//  4. else the file does not tell: nothing is read from it, and the operator is asked to name the
//     layout (--layout, or VELDOR_RA_LAYOUT), which always wins.
//
// A 1.x area, or an area of a 2.0x file (whose records are all numbered 0), goes into the table at
// its position in the file; in a 2.5x file (one whose records are numbered) each area goes at its
// area number, from whichever record of the file it stands in. A record that is empty (all zero
// but for a 2.x record's unused and free bytes) claims no area. An area above MAXMSGAREAS, one
// whose number another record claims too, and a record numbered 0 in a numbered file are left out
// of the table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/boardrecord.hpp"
#include "common/messagerecord.hpp"

namespace common {

enum class MessagesLayout : std::uint8_t { Ra1, Ra2 };

// How the layout was settled: named by the operator, told by the size, by the content, or left
// open because both readings give the same areas; or not at all (Untold: the file does not tell).
enum class LayoutBasis : std::uint8_t { Given, Size, Content, Either, Untold };

struct LayoutChoice {
    MessagesLayout layout = MessagesLayout::Ra1;
    LayoutBasis basis = LayoutBasis::Content;

    bool told() const { return basis != LayoutBasis::Untold; }
};

// The environment variable that names the layout for scripts that cannot pass --layout.
inline constexpr std::string_view LAYOUT_VARIABLE = "VELDOR_RA_LAYOUT";

std::size_t record_size(MessagesLayout layout);
// A string as RemoteAccess writes an area's name, origin line or JAM path there: length 1 to the
// field's capacity, every counted byte a printable CP437 character (no control code, no DEL).
bool filled_string(std::span<const std::uint8_t> record, StringField field);

// The layout of the MESSAGES.RA whose bytes are `file`, by the rule above; `given` wins when there
// is one.
LayoutChoice choose_layout(std::span<const std::uint8_t> file, std::optional<MessagesLayout> given = std::nullopt);

// "1.x" and "2.x", as --layout takes them and the lines that name a layout show them.
std::string_view layout_name(MessagesLayout layout);
// "named", "told by its size", "told by its content", "either release reads the same areas".
std::string_view basis_text(LayoutBasis basis);

// Why a file whose layout is untold is not read, naming both readings and how to name the layout:
// "MESSAGES.RA does not tell which RemoteAccess release wrote it (1.x: 7 records of 128 bytes, or
// 2.x: 4 records of 224 bytes); name it with --layout=1.x or --layout=2.x, or VELDOR_RA_LAYOUT".
std::string untold_text(std::string_view name, std::uint64_t file_size);

// The layout the operator named: the --layout value when there is one, else the environment
// variable's (empty counts as unset). `refused` says what was wrong with a value that is none
// of the layouts' names, as a usage error names it.
struct GivenLayout {
    std::optional<MessagesLayout> layout;
    std::string refused;
};
GivenLayout given_layout(std::optional<std::string_view> option, std::optional<std::string_view> variable);

// Whether a record is empty: every byte zero but a 2.x record's unused and free ones.
bool empty_record(MessagesLayout layout, std::span<const std::uint8_t> record);

// Where each whole record of `file` goes in the area table (from 0), or none; and how many records
// that are not empty were left out, by reason (see above).
struct AreaPlaces {
    std::vector<std::optional<std::size_t>> places;  // one per whole record
    std::size_t above = 0;                           // above the table's last area
    std::size_t shared = 0;                          // on an area another record claims too
    std::size_t unnumbered = 0;                      // numbered 0 in a numbered file

    std::size_t left_out() const { return above + shared + unnumbered; }
    std::size_t placed() const;
};
AreaPlaces area_places(MessagesLayout layout, std::span<const std::uint8_t> file);

// "4 left out of the area table (2 above area 200, 2 sharing an area number)"; empty when none is.
std::string left_out_text(const AreaPlaces& places);

// What the conversion takes from an area: its name and its three keep limits.
struct AreaSettings {
    std::string name;
    std::uint8_t days = 0, received = 0;
    std::uint16_t count = 0;
    friend bool operator==(const AreaSettings&, const AreaSettings&) = default;
};
AreaSettings area_settings(MessagesLayout layout, std::span<const std::uint8_t> record);

// The message base format an area's messages are kept in: "Hudson", or "JAM" for a 2.x area
// whose attributes mark it as one. `record` is the whole record.
std::string_view area_format(MessagesLayout layout, std::span<const std::uint8_t> record);

}  // namespace common
