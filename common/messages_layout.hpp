#pragma once
// Which RemoteAccess release wrote a MESSAGES.RA. The size cannot tell (200 records of 224 bytes
// are also 350 of 128), so the names in the file's first records decide.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/boardrecord.hpp"
#include "common/messagerecord.hpp"

namespace common {

enum class MessagesLayout : std::uint8_t { Ra1, Ra2 };

// The most of a MESSAGES.RA that is ever read: MAXMSGAREAS records of the larger layout.
inline constexpr std::size_t MESSAGES_READ_SIZE = common::MAXMSGAREAS * RA2MESSAGERECORD::SIZE;

std::size_t record_size(MessagesLayout layout);
// The whole records of the layout in `bytes` bytes, at most MAXMSGAREAS.
std::size_t whole_records(MessagesLayout layout, std::size_t bytes);
// A string[40] as RemoteAccess writes an area's name: length 1 to 40, every counted byte a
// printable CP437 character (no control code, no DEL). `field` starts at the length byte.
bool well_formed_name(std::span<const std::uint8_t> field);
// The layout under which more of the first MAXMSGAREAS records have a well-formed name; 1.x on a
// tie, so an empty or all-blank file reads as before.
MessagesLayout choose_layout(std::span<const std::uint8_t> file_start);

}  // namespace common
