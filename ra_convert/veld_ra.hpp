#pragma once
// VELD-RA: builds the area table VELDOR2.DAT from a RemoteAccess board's MESSAGES.RA. Each area
// keeps its name and three keep limits; every other setting is the same fixed one.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/boardrecord.hpp"
#include "common/window.hpp"
#include "platform/dosfile.hpp"
#include "platform/system.hpp"
#include "ra_convert/messagerecord.hpp"

namespace ra_convert {

// Area record for one RemoteAccess area.
common::BOARDRECORD convert_area(const MESSAGERECORD& source);

class VeldRa {
public:
    explicit VeldRa(platform::System& sys) : sys_(sys), kit_(sys.console()) {}

    void run();
    void RA_TO_VELDOR();

private:
    platform::System& sys_;
    common::WindowKit kit_;

    std::array<MESSAGERECORD, common::MAXMSGAREAS> FILEINFO{};
    std::uint16_t RECORDSREAD = 0;
    std::array<common::BOARDRECORD, common::MAXMSGAREAS> VELDORREC{};
    platform::DosFile MESSAGEFILE;
    // The table is replaced whole under this name, so no handle of it stays open.
    std::string_view VELDORFILE = common::AREA_TABLE_NAME;
    std::string RA1;
};

}  // namespace ra_convert
