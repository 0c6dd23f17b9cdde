#include "qbb_convert/veld_qbb.hpp"

#include "common/backup.hpp"
#include "common/converter_window.hpp"
#include "common/source_lookup.hpp"
#include "platform/dos/console.hpp"
#include "qbb_convert/help.hpp"

namespace qbb_convert {

void VeldQbb::run() {
    platform::Console& console = sys_.console();
    console.clear();
    common::draw_converter_window(kit_, " VELD-QBB ", 20);
    OPENFILE();
    MESSAGEFILE.close();
    console.pace(1600);
    common::converter_farewell(console, kit_);
}

void VeldQbb::OPENFILE() {
    platform::Console& console = sys_.console();
    common::SourceLookup lookup(sys_, kit_, common::VELD_QBB_LOOKUP);
    lookup.GETFILE("MSGCFG.DAT", FFILENAME);
    platform::OpenResult opened = sys_.files().open(FFILENAME);
    if (!opened.ok()) lookup.FILEERROR(FFILENAME);
    MESSAGEFILE = std::move(opened.file);
    for (common::BOARDRECORD& area : FILEINFO) area.clear();

    common::write_at(kit_, 20, 3, "-=- Veldor/Quickbbs Config Converter -=- ");
    common::write_at(kit_, 32, 4, "VERSION : 3.40 ");
    common::write_at(kit_, 20, 8, common::step_line("Reading from : MSGCFG.DAT "));
    console.pace(1000);
    // A shorter file lands at the start of the table; the rest stays zero.
    MESSAGEFILE.read_some(common::bytes_of(FILEINFO));
    sys_.note("reading " + FFILENAME);
    common::write_at(kit_, 20, 10, common::step_line("Converting the Message Base Data"));
    console.pace(2000);

    // Written as a whole in the current directory: a failure leaves the old table as it was.
    if (common::replace_keeping_backup(sys_.files(), VELDORFILE, common::bytes_of(FILEINFO),
                                       platform::CreateFailure::OwnCode))
        sys_.note(common::kept_line(VELDORFILE));
    sys_.note(std::string(VELDORFILE) + " written");
    common::write_at(kit_, 20, 12, common::step_line("Writing to  : VELDOR2.DAT "));
    console.pace(1500);
    common::write_at(kit_, 20, 14, common::step_line("The Change over has been Completed !"));
}

}  // namespace qbb_convert
