#include "ra_convert/veld_ra.hpp"

#include "common/backup.hpp"
#include "common/converter_window.hpp"
#include "common/maker_texts.hpp"
#include "common/source_lookup.hpp"
#include "platform/dos/console.hpp"
#include "ra_convert/help.hpp"

namespace ra_convert {

using common::BOARDRECORD;
using common::MESSAGERECORD;
using common::MessagesLayout;
using common::RA2MESSAGERECORD;

namespace {

// The two layouts name their fields alike.
template <typename Source>
BOARDRECORD area_from(const Source& source) {
    BOARDRECORD area;
    area.set(BOARDRECORD::NAME, source.get(Source::NAME));
    area.set(BOARDRECORD::TYP, static_cast<std::uint8_t>(common::TYPEMSGS::STANDARD));
    area.set(BOARDRECORD::KINDS, static_cast<std::uint8_t>(common::KINDMSGS::BOTH));
    area.set(BOARDRECORD::COMBINED, 1);
    area.set(BOARDRECORD::ALIASES, static_cast<std::uint8_t>(common::ASKTYPE::YES));
    area.set(BOARDRECORD::AKA, 0);
    area.set(BOARDRECORD::ORIGINLINE, common::maker::ORIGIN_LINE);
    area.set(BOARDRECORD::ALLOWDELETE, 0);
    area.set(BOARDRECORD::KEEPCNT, source.get(Source::COUNTKILL));
    area.set(BOARDRECORD::KILLRCVD, source.get(Source::RECVKILL));
    area.set(BOARDRECORD::KILLOLD, source.get(Source::DAYSKILL));
    return area;
}

}  // namespace

BOARDRECORD convert_area(const MESSAGERECORD& source) { return area_from(source); }
BOARDRECORD convert_area(const RA2MESSAGERECORD& source) { return area_from(source); }

void VeldRa::run() {
    // The window goes over whatever the screen shows: no clearing first.
    common::draw_converter_window(kit_, " VELD-RA ", 22);
    RA_TO_VELDOR();
    sys_.console().pace(1000);
    common::converter_farewell(sys_.console(), kit_);
}

void VeldRa::RA_TO_VELDOR() {
    platform::Console& console = sys_.console();
    for (BOARDRECORD& area : VELDORREC) area.clear();
    common::SourceLookup lookup(sys_, kit_, common::VELD_RA_LOOKUP, HELP.name);
    lookup.GETFILE("MESSAGES.RA", RA1);
    platform::OpenResult opened = sys_.files().open(RA1);
    if (!opened.ok()) lookup.FILEERROR(RA1);
    MESSAGEFILE = std::move(opened.file);

    // The layout is chosen before anything is written. Records after the 200th of the chosen
    // layout are not converted, and a short last record does not count.
    const std::uint64_t size = MESSAGEFILE.size();
    const std::span<const std::uint8_t> read(FILEINFO.data(), MESSAGEFILE.read_some(FILEINFO));
    LAYOUT = common::choose_layout(size, read, given_);
    RECORDSREAD = static_cast<std::uint16_t>(common::whole_records(LAYOUT.layout, read.size()));

    common::write_at(kit_, 22, 4, " -=- Veldor/RA Config Converter -=- ");
    common::write_at(kit_, 26, 5, " Version : 3.40 ");
    common::write_at(kit_, 24, 7, common::step_line("Reading from : Messages.Ra "));
    const std::vector<std::optional<std::size_t>> places = common::area_places(LAYOUT.layout, read, RECORDSREAD);
    for (std::size_t k = 0; k < RECORDSREAD; ++k) {
        if (!places[k]) {
            ++LEFTOUT;
            continue;
        }
        VELDORREC[*places[k]] = LAYOUT.layout == MessagesLayout::Ra2
                                    ? convert_area(common::record_at<RA2MESSAGERECORD>(read, k))
                                    : convert_area(common::record_at<MESSAGERECORD>(read, k));
    }
    common::note(sys_, HELP.name, reading_line());
    common::write_at(kit_, 24, 9, common::step_line("Converting The Message Base Data"));
    console.pace(1000);

    // Written as a whole in the current directory: a failure leaves the old table as it was.
    if (common::replace_keeping_backup(sys_.files(), VELDORFILE, common::bytes_of(VELDORREC),
                                       platform::CreateFailure::NotOpen))
        common::note(sys_, HELP.name, common::kept_line(VELDORFILE));
    common::note(sys_, HELP.name, std::string(VELDORFILE) + " written");
    common::write_at(kit_, 24, 11, common::step_line("Writing to  : VELDOR2.DAT"));
    console.pace(1500);
    common::write_at(kit_, 24, 13, common::step_line("Change over completed !"));
    console.pace(800);
    MESSAGEFILE.close();
}

// "reading MESSAGES.RA: RemoteAccess 2.x (told by its size), 12 areas, 1 left out".
std::string VeldRa::reading_line() const {
    std::string line = "reading " + RA1 + ": RemoteAccess " + std::string(common::layout_name(LAYOUT.layout)) + " (" +
                       std::string(common::basis_text(LAYOUT.basis)) + "), " + std::to_string(RECORDSREAD) + " areas";
    if (LEFTOUT) line += ", " + std::to_string(LEFTOUT) + " left out";
    return line;
}

}  // namespace ra_convert
