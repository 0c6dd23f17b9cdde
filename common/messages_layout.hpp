#pragma once
// Which RemoteAccess release wrote a MESSAGES.RA, and where its areas go in the area table.
//
// The layout is told from the file's size first: a length that is a whole number of 128-byte
// records and not of 224-byte ones is 1.x, and the other way round. A length that is both (a
// multiple of 896 bytes, 0 included) or neither (a last record cut short) is told from the
// content of the first records:
//  1. a reading under which every record is well formed wins over one under which some record
//     holds a value its release never writes (a string longer than its field or with a control
//     code among its characters, a type or kind out of range, and in 2.x a byte of the unused
//     pair behind the area number or of the free space at the end that is not zero);
//  2. else the reading that finds more signs of its release in its well-formed records: names,
//     origin lines and (2.x) JAM paths at their places, 2.5x area numbers, and records whose
//     settings line up with the record before (a byte that is not zero at the same place);
//  3. else 1.x, so an empty or all-zero file reads as RemoteAccess 1.x.
// The operator can name the layout instead (--layout, or VELDOR_RA_LAYOUT).
//
// A 1.x area, or a 2.0x one (whose area number is 0), goes into the table at its position in
// the file; a 2.5x area at its area number. An area whose number is above MAXMSGAREAS, or that
// two records claim, is left out of the table.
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

// How the layout was settled: named by the operator, told by the size, or by the content.
enum class LayoutBasis : std::uint8_t { Given, Size, Content };

struct LayoutChoice {
    MessagesLayout layout = MessagesLayout::Ra1;
    LayoutBasis basis = LayoutBasis::Content;
};

// The most of a MESSAGES.RA that is ever read: MAXMSGAREAS records of the larger layout.
inline constexpr std::size_t MESSAGES_READ_SIZE = common::MAXMSGAREAS * RA2MESSAGERECORD::SIZE;

// The environment variable that names the layout for scripts that cannot pass --layout.
inline constexpr std::string_view LAYOUT_VARIABLE = "VELDOR_RA_LAYOUT";

std::size_t record_size(MessagesLayout layout);
// The whole records of the layout in `bytes` bytes, at most MAXMSGAREAS.
std::size_t whole_records(MessagesLayout layout, std::size_t bytes);
// A string as RemoteAccess writes an area's name, origin line or JAM path there: length 1 to the
// field's capacity, every counted byte a printable CP437 character (no control code, no DEL).
bool filled_string(std::span<const std::uint8_t> record, StringField field);

// The layout of a MESSAGES.RA of `file_size` bytes whose first bytes (as many as were read, up
// to MESSAGES_READ_SIZE) are `file_start`, by the rule above; `given` wins when there is one.
LayoutChoice choose_layout(std::uint64_t file_size, std::span<const std::uint8_t> file_start,
                           std::optional<MessagesLayout> given = std::nullopt);

// "1.x" and "2.x", as --layout takes them and the lines that name a layout show them.
std::string_view layout_name(MessagesLayout layout);
// "named", "told by its size", "told by its content".
std::string_view basis_text(LayoutBasis basis);

// The layout the operator named: the --layout value when there is one, else the environment
// variable's (empty counts as unset). `refused` says what was wrong with a value that is none
// of the layouts' names, as a usage error names it.
struct GivenLayout {
    std::optional<MessagesLayout> layout;
    std::string refused;
};
GivenLayout given_layout(std::optional<std::string_view> option, std::optional<std::string_view> variable);

// Where each of the first `records` records of `file` goes in the area table (from 0), or none
// for an area left out; see above.
std::vector<std::optional<std::size_t>> area_places(MessagesLayout layout, std::span<const std::uint8_t> file,
                                                    std::size_t records);

// The message base format an area's messages are kept in: "Hudson", or "JAM" for a 2.x area
// whose attributes mark it as one. `record` is the whole record.
std::string_view area_format(MessagesLayout layout, std::span<const std::uint8_t> record);

}  // namespace common
