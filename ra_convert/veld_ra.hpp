#pragma once
// VELD-RA: builds the area table VELDOR2.DAT from a RemoteAccess board's MESSAGES.RA, as
// RemoteAccess 1.x or 2.x wrote it. Each area keeps its name and three keep limits; every other
// setting is the same fixed one.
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
    explicit VeldRa(platform::System& sys) : sys_(sys), kit_(sys.console()) {}

    void run();
    void RA_TO_VELDOR();

private:
    platform::System& sys_;
    common::WindowKit kit_;

    // The start of MESSAGES.RA, records of either layout.
    std::array<std::uint8_t, common::MESSAGES_READ_SIZE> FILEINFO{};
    std::uint16_t RECORDSREAD = 0;
    std::array<common::BOARDRECORD, common::MAXMSGAREAS> VELDORREC{};
    platform::DosFile MESSAGEFILE;
    // The table is replaced whole under this name, so no handle of it stays open.
    std::string_view VELDORFILE = common::AREA_TABLE_NAME;
    std::string RA1;
};

}  // namespace ra_convert
