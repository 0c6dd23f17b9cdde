#pragma once
// VELD-RA: builds the area table VELDOR2.DAT from a RemoteAccess board's MESSAGES.RA, as
// RemoteAccess 1.x or 2.x wrote it (told as common/messages_layout.hpp says, or as the operator
// named it; a file that does not tell is refused, nothing written). Each area keeps its name and
// three keep limits; every other setting is the same fixed one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/boardrecord.hpp"
#include "common/messagerecord.hpp"
#include "common/messages_layout.hpp"
#include "common/window.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/system.hpp"

namespace ra_convert {

// Area record for one RemoteAccess area.
common::BOARDRECORD convert_area(const common::AreaSettings& source);

// The exit status of a run that wrote nothing because MESSAGES.RA does not tell its layout: a data
// format error, as sysexits names it.
inline constexpr int EXIT_LAYOUT_UNTOLD = 65;

class VeldRa {
public:
    explicit VeldRa(platform::System& sys, std::optional<common::MessagesLayout> given = std::nullopt)
        : sys_(sys), kit_(sys.console()), given_(given) {}

    void run();
    void RA_TO_VELDOR();

    // What the run found, once MESSAGES.RA is read: its layout and how it was told, the whole
    // records read, and the areas among them left out of the table (above 200, numbered alike, or
    // unnumbered in a numbered file).
    common::LayoutChoice layout() const { return LAYOUT; }
    std::size_t records_read() const { return PLACES.places.size(); }
    std::size_t left_out() const { return PLACES.left_out(); }

private:
    std::string reading_line() const;
    // Ends the run, nothing written, when MESSAGES.RA does not tell its layout.
    [[noreturn]] void LAYOUTUNTOLD();

    platform::System& sys_;
    common::WindowKit kit_;
    std::optional<common::MessagesLayout> given_;

    // The whole of MESSAGES.RA, records of either layout.
    std::vector<std::uint8_t> FILEINFO;
    common::LayoutChoice LAYOUT;
    common::AreaPlaces PLACES;
    std::array<common::BOARDRECORD, common::MAXMSGAREAS> VELDORREC{};
    platform::DosFile MESSAGEFILE;
    // The table is replaced whole under this name, so no handle of it stays open.
    std::string_view VELDORFILE = common::AREA_TABLE_NAME;
    std::string RA1;
};

}  // namespace ra_convert
