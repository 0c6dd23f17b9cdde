#include "sys_convert/vconvert.hpp"

#include "common/converter_window.hpp"
#include "common/fileexist.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/errors.hpp"
#include "sys_convert/help.hpp"

namespace sys_convert {

using common::SUSERRECORD;

namespace {

platform::DosFile opened(platform::OpenResult result, platform::CallSite loc = {}) {
    if (!result.ok()) platform::fail(result.error, loc);
    return std::move(result.file);
}

}  // namespace

VConvert::VConvert(platform::System& sys) : sys_(sys), kit_(sys.console()) {}

void VConvert::run() {
    platform::Console& console = sys_.console();
    console.clear();
    sys_.files().set_file_mode({platform::Access::ReadWrite, platform::Share::Exclusive});
    common::draw_converter_window(kit_, "Vconvert", 22);
    common::write_at(kit_, 32, 4, " VERSION : 3.40");
    BLANKUP();
    OPENNOW();
    console.restore_startup_attr();
    console.pace(1500);
    common::converter_farewell(console, kit_);
}

void VConvert::write_target() {
    platform::FileSystem& files = sys_.files();
    if (common::write_system_file(files, URFILE, common::SYSTEM_RECORD_NAME, files.file_mode(), UR))
        sys_.note(common::kept_line(common::SYSTEM_RECORD_NAME));
    sys_.note(std::string(common::SYSTEM_RECORD_NAME) + " written");
}

// The step line and its pause stay as they were; the record reaches VELDINFO.DAT only once it is
// converted, so a run that stops before that leaves the file as it was.
void VConvert::BLANKUP() {
    if (!common::FILEEXIST(sys_.files(), DAT1)) return;
    common::write_at(kit_, 27, 8, " Initalizing : VELDINFO.DAT");
    sys_.console().pace(1000);
}

void VConvert::OPENNOW() {
    platform::FileSystem& files = sys_.files();
    if (common::FILEEXIST(files, DAT1)) {
        OUR.clear();
        OURFILE = opened(files.open(DAT1));
        // A short SYSVELD.DAT fills only the start of the record; the rest counts as zero.
        OURFILE.read_some(OUR.span());
        sys_.note("reading " + std::string(DAT1));
        common::write_at(kit_, 27, 11, " Reading     : SYSVELD.DAT");
        sys_.console().pace(1000);

        UR.clear();
        common::write_at(kit_, 23, 14, " Converting System Information Now ");
        sys_.console().pace(1000);
        // Copied string by string on a zeroed record, so nothing but the counted characters remains.
        for (const common::StringField& field : common::SYSTEM_STRINGS) UR.set(field, OUR.get(field));
        common::set_log(UR, common::CONVERTED_LOG);
        UR.set(SUSERRECORD::RESERVED, OUR.get(common::OLDSUSERRECORD::RESERVED));
        common::write_at(kit_, 27, 17, " Writting    : VELDINFO.DAT");
        write_target();
        sys_.console().pace(1000);
        OURFILE.close();
    }
    if (!common::FILEEXIST(files, DAT1)) {
        common::write_at(kit_, 10, 14, " You Must have the file SYSVELD.DAT in the Same Directory");
        sys_.note(std::string(DAT1) + " not found; nothing changed");
        sys_.console().pace(2000);
    }
}

}  // namespace sys_convert
