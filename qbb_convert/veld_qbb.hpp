#pragma once
// VELD-QBB: builds the area table VELDOR2.DAT from a QuickBBS board's MSGCFG.DAT, whose records
// have the very layout of the table: the first 200 areas are copied through byte for byte.
#include <array>
#include <string>
#include <string_view>

#include "common/boardrecord.hpp"
#include "common/window.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/system.hpp"

namespace qbb_convert {

class VeldQbb {
public:
    explicit VeldQbb(platform::System& sys) : sys_(sys), kit_(sys.console()) {}

    void run();
    void OPENFILE();

private:
    platform::System& sys_;
    common::WindowKit kit_;

    std::array<common::BOARDRECORD, common::MAXMSGAREAS> FILEINFO{};
    platform::DosFile MESSAGEFILE;
    // The table is replaced whole under this name, so no handle of it stays open.
    std::string_view VELDORFILE = common::AREA_TABLE_NAME;
    std::string FFILENAME;
};

}  // namespace qbb_convert
