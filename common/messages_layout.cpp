#include "common/messages_layout.hpp"

#include <algorithm>

namespace common {

namespace {

std::size_t well_formed_names(std::span<const std::uint8_t> file, MessagesLayout layout, common::StringField name) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < whole_records(layout, file.size()); ++k)
        if (well_formed_name(file.subspan(k * record_size(layout) + name.offset, name.capacity + 1))) ++count;
    return count;
}

}  // namespace

std::size_t record_size(MessagesLayout layout) {
    return layout == MessagesLayout::Ra2 ? RA2MESSAGERECORD::SIZE : MESSAGERECORD::SIZE;
}

std::size_t whole_records(MessagesLayout layout, std::size_t bytes) {
    return std::min(bytes / record_size(layout), common::MAXMSGAREAS);
}

bool well_formed_name(std::span<const std::uint8_t> field) {
    const std::size_t length = field[0];
    if (length < 1 || length >= field.size()) return false;
    return std::all_of(field.begin() + 1, field.begin() + 1 + static_cast<std::ptrdiff_t>(length),
                       [](std::uint8_t b) { return b >= 0x20 && b != 0x7F; });
}

MessagesLayout choose_layout(std::span<const std::uint8_t> file_start) {
    const std::size_t ra1 = well_formed_names(file_start, MessagesLayout::Ra1, MESSAGERECORD::NAME);
    const std::size_t ra2 = well_formed_names(file_start, MessagesLayout::Ra2, RA2MESSAGERECORD::NAME);
    return ra2 > ra1 ? MessagesLayout::Ra2 : MessagesLayout::Ra1;
}

}  // namespace common
