#include "ra_convert/veld_ra.hpp"

#include "common/backup.hpp"
#include "common/converter_window.hpp"
#include "common/maker_texts.hpp"
#include "common/source_lookup.hpp"
#include "common/text.hpp"
#include "platform/dos/console.hpp"
#include "ra_convert/help.hpp"

namespace ra_convert {

using common::BOARDRECORD;

BOARDRECORD convert_area(const common::AreaSettings& source) {
    BOARDRECORD area;
    area.set(BOARDRECORD::NAME, source.name);
    area.set(BOARDRECORD::TYP, static_cast<std::uint8_t>(common::TYPEMSGS::STANDARD));
    area.set(BOARDRECORD::KINDS, static_cast<std::uint8_t>(common::KINDMSGS::BOTH));
    area.set(BOARDRECORD::COMBINED, 1);
    area.set(BOARDRECORD::ALIASES, static_cast<std::uint8_t>(common::ASKTYPE::YES));
    area.set(BOARDRECORD::AKA, 0);
    area.set(BOARDRECORD::ORIGINLINE, common::maker::ORIGIN_LINE);
    area.set(BOARDRECORD::ALLOWDELETE, 0);
    area.set(BOARDRECORD::KEEPCNT, source.count);
    area.set(BOARDRECORD::KILLRCVD, source.received);
    area.set(BOARDRECORD::KILLOLD, source.days);
    return area;
}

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
    common::SourceLookup lookup(sys_, kit_, common::VELD_RA_LOOKUP);
    lookup.GETFILE("MESSAGES.RA", RA1);
    platform::OpenResult opened = sys_.files().open(RA1);
    if (!opened.ok()) lookup.FILEERROR(RA1);
    MESSAGEFILE = std::move(opened.file);

    // The whole file is read and its layout chosen before anything is written. Each area goes
    // where common/messages_layout.hpp places it, from whichever record it stands in; a short
    // last record is not converted.
    FILEINFO.resize(static_cast<std::size_t>(MESSAGEFILE.size()));
    FILEINFO.resize(MESSAGEFILE.read_some(FILEINFO));
    LAYOUT = common::choose_layout(FILEINFO, given_);

    common::write_at(kit_, 22, 4, " -=- Veldor/RA Config Converter -=- ");
    common::write_at(kit_, 26, 5, " Version : 3.40 ");
    common::write_at(kit_, 24, 7, common::step_line("Reading from : Messages.Ra "));
    if (!LAYOUT.told()) LAYOUTUNTOLD();
    PLACES = common::area_places(LAYOUT.layout, FILEINFO);
    const std::size_t size = common::record_size(LAYOUT.layout);
    for (std::size_t k = 0; k < PLACES.places.size(); ++k)
        if (PLACES.places[k])
            VELDORREC[*PLACES.places[k]] =
                convert_area(common::area_settings(LAYOUT.layout, std::span(FILEINFO).subspan(k * size, size)));
    sys_.note(reading_line());
    common::write_at(kit_, 24, 9, common::step_line("Converting The Message Base Data"));
    console.pace(1000);

    // Written as a whole in the current directory: a failure leaves the old table as it was.
    if (common::replace_keeping_backup(sys_.files(), VELDORFILE, common::bytes_of(VELDORREC),
                                       platform::CreateFailure::NotOpen))
        sys_.note(common::kept_line(VELDORFILE));
    sys_.note(std::string(VELDORFILE) + " written");
    common::write_at(kit_, 24, 11, common::step_line("Writing to  : VELDOR2.DAT"));
    console.pace(1500);
    common::write_at(kit_, 24, 13, common::step_line("Change over completed !"));
    console.pace(800);
    MESSAGEFILE.close();
}

// "reading MESSAGES.RA: RemoteAccess 2.x (told by its size), 12 records, 11 areas, 1 left out of
// the area table (1 sharing an area number)".
std::string VeldRa::reading_line() const {
    std::string line = "reading " + RA1 + ": RemoteAccess " + std::string(common::layout_name(LAYOUT.layout)) + " (" +
                       std::string(common::basis_text(LAYOUT.basis)) + "), " +
                       common::records_text(common::record_size(LAYOUT.layout), FILEINFO.size()) + ", " +
                       std::to_string(PLACES.placed()) + " areas";
    if (PLACES.left_out()) line += ", " + common::left_out_text(PLACES);
    return line;
}

// The same words on standard error without a terminal, and in the window with one, below the
// line that says what is read; the window stays, as after any error, and no file is written.
void VeldRa::LAYOUTUNTOLD() {
    const std::string text = common::untold_text(RA1, FILEINFO.size());
    sys_.note(text + "; nothing changed");
    int row = 9;
    for (const std::string& line : common::wrapped(text + "; nothing changed.", 70))
        common::write_at(kit_, 5, row++, line);
    sys_.console().goto_xy(4, row - 1);
    throw platform::ProgramExit{EXIT_LAYOUT_UNTOLD};
}

}  // namespace ra_convert
