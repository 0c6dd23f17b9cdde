#pragma once
// VELD-RA: builds the area table VELDOR2.DAT from a RemoteAccess board's MESSAGES.RA, as
// RemoteAccess 1.x or 2.x wrote it (told as common/messages_layout.hpp says, or as the operator
// named it). Each area keeps its name and three keep limits; every other setting is the same
// fixed one.
#include <optional>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/boardrecord.hpp"
#include "common/messagerecord.hpp"
#include "common/messages_layout.hpp"
#include "common/window.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/system.hpp"

namespace ra_convert {

// Area record for one RemoteAccess area.
common::BOARDRECORD convert_area(const common::MESSAGERECORD& source);
common::BOARDRECORD convert_area(const common::RA2MESSAGERECORD& source);

class VeldRa {
public:
    explicit VeldRa(platform::System& sys, std::optional<common::MessagesLayout> given = std::nullopt)
        : sys_(sys), kit_(sys.console()), given_(given) {}

    void run();
    void RA_TO_VELDOR();

    // What the run found, once MESSAGES.RA is read: its layout and how it was told, the records
    // read, and the areas among them left out of the table (a 2.x area number above 200 or used
    // twice).
    common::LayoutChoice layout() const { return LAYOUT; }
    std::uint16_t records_read() const { return RECORDSREAD; }
    std::uint16_t left_out() const { return LEFTOUT; }

private:
    std::string reading_line() const;

    platform::System& sys_;
    common::WindowKit kit_;
    std::optional<common::MessagesLayout> given_;

    // The start of MESSAGES.RA, records of either layout.
    std::array<std::uint8_t, common::MESSAGES_READ_SIZE> FILEINFO{};
    common::LayoutChoice LAYOUT;
    std::uint16_t RECORDSREAD = 0;
    std::uint16_t LEFTOUT = 0;
    std::array<common::BOARDRECORD, common::MAXMSGAREAS> VELDORREC{};
    platform::DosFile MESSAGEFILE;
    // The table is replaced whole under this name, so no handle of it stays open.
    std::string_view VELDORFILE = common::AREA_TABLE_NAME;
    std::string RA1;
};

}  // namespace ra_convert
