#pragma once
// VCONVERT: turns the older release's SYSVELD.DAT into a one-record VELDINFO.DAT inside its window,
// or says that SYSVELD.DAT is missing and leaves every file alone.
#include <string_view>

#include "common/suserrecord.hpp"
#include "common/window.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/system.hpp"

namespace sys_convert {

class VConvert {
public:
    explicit VConvert(platform::System& sys);

    void run();

    void BLANKUP();
    void OPENNOW();

private:
    // The one write of VELDINFO.DAT: opened exclusively (created when it is missing), the record
    // saved and synced, closed. It is not cut to 0 bytes first: the save writes the record and cuts
    // the tail after, so a failure keeps what was there.
    void write_target();

    platform::System& sys_;
    common::WindowKit kit_;
    common::OLDSUSERRECORD OUR;
    common::SUSERRECORD UR;
    platform::DosFile OURFILE;
    platform::DosFile URFILE;
    std::string_view DAT1 = common::OLD_SYSTEM_RECORD_NAME;
};

}  // namespace sys_convert
