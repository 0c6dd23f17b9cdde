#include "ra_convert/veld_ra.hpp"

#include "common/converter_window.hpp"
#include "common/maker_texts.hpp"
#include "common/source_lookup.hpp"
#include "platform/console.hpp"

namespace ra_convert {

using common::BOARDRECORD;

BOARDRECORD convert_area(const MESSAGERECORD& source) {
    BOARDRECORD area;
    area.set(BOARDRECORD::NAME, source.get(MESSAGERECORD::NAME));
    area.set(BOARDRECORD::TYP, static_cast<std::uint8_t>(common::TYPEMSGS::STANDARD));
    area.set(BOARDRECORD::KINDS, static_cast<std::uint8_t>(common::KINDMSGS::BOTH));
    area.set(BOARDRECORD::COMBINED, 1);
    area.set(BOARDRECORD::ALIASES, static_cast<std::uint8_t>(common::ASKTYPE::YES));
    area.set(BOARDRECORD::AKA, 0);
    area.set(BOARDRECORD::ORIGINLINE, common::maker::ORIGIN_LINE);
    area.set(BOARDRECORD::ALLOWDELETE, 0);
    area.set(BOARDRECORD::KEEPCNT, source.get(MESSAGERECORD::COUNTKILL));
    area.set(BOARDRECORD::KILLRCVD, source.get(MESSAGERECORD::RECVKILL));
    area.set(BOARDRECORD::KILLOLD, source.get(MESSAGERECORD::DAYSKILL));
    return area;
}

void VeldRa::run() {
    // The window goes over whatever the screen shows: no clearing first.
    common::draw_converter_window(kit_, " VELD-RA ", 22);
    RA_TO_VELDOR();
    sys_.console().delay(1000);
    common::converter_farewell(sys_.console(), kit_);
}

void VeldRa::RA_TO_VELDOR() {
    platform::Console& console = sys_.console();
    for (BOARDRECORD& area : VELDORREC) area.clear();
    common::SourceLookup lookup(sys_, kit_, common::VELD_RA_LOOKUP);
    lookup.GETFILE("MESSAGES.RA", RA1);
    platform::OpenResult opened = sys_.files().open(RA1);
    if (!opened.ok()) lookup.FILEERROR(RA1);
    MESSAGEFILE = std::move(opened.file);

    // Records after the 200th are not read, and a short last record does not count.
    std::size_t got = MESSAGEFILE.read_some(common::bytes_of(FILEINFO));
    RECORDSREAD = static_cast<std::uint16_t>(got / MESSAGERECORD::SIZE);

    kit_.WRITEXY(22, 4, 7, 0, " -=- Veldor/RA Config Converter -=- ");
    kit_.WRITEXY(26, 5, 7, 0, " Version : 3.40 ");
    kit_.WRITEXY(24, 7, 7, 0, common::step_line("Reading from : Messages.Ra "));
    for (std::size_t k = 0; k < RECORDSREAD; ++k) VELDORREC[k] = convert_area(FILEINFO[k]);
    kit_.WRITEXY(24, 9, 7, 0, common::step_line("Converting The Message Base Data"));
    console.delay(1000);

    // Written as a whole in the current directory: a failure leaves the old table as it was.
    sys_.files().replace(VELDORFILE, common::bytes_of(VELDORREC));
    kit_.WRITEXY(24, 11, 7, 0, common::step_line("Writing to  : VELDOR2.DAT"));
    console.delay(1500);
    kit_.WRITEXY(24, 13, 7, 0, common::step_line("Change over completed !"));
    console.delay(800);
    MESSAGEFILE.close();
}

}  // namespace ra_convert
