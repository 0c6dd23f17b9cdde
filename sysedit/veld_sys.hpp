#pragma once
// VELD-SYS, the system configuration editor: a menu with the system information screen and the
// paths and log screen, each showing VELDINFO.DAT's record and saving it after every edit.
#include <string>
#include <string_view>

#include "common/editor_screens.hpp"
#include "common/suserrecord.hpp"
#include "platform/dos/device.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/system.hpp"

namespace sysedit {

class VeldSys {
public:
    explicit VeldSys(platform::System& sys);

    void run();

    void MENU();
    void SYSTEMINFO();
    void SYSEDIT();
    void VELDNIF();
    void OPTIONEDIT();
    // A path as stored: with a backslash at its end, and empty for no path or a lone backslash.
    static std::string CKPATH(std::string_view path);

private:
    enum class Entry { Reading, Creating };
    // Entry into a screen: VELDINFO.DAT opened, or created empty when FILEEXIST does not find it.
    // A failed open or create shows at the next screen output, as the console reports it.
    Entry open_on_entry();
    void read_record();
    // The start of an edit opens the file anew, with the same deferred failure.
    void reopen();
    void keep_open(platform::OpenResult result, platform::CallSite loc = {});
    // A screen's key loop: drawn again after every key, `edit` on E, left on Esc.
    void screen_loop(void (VeldSys::*draw)(), void (VeldSys::*edit)());
    void draw_systeminfo();
    void draw_veldnif();
    // The white "PRESS <E>dit" line, then the key that answers it.
    void press_line(std::size_t indent);
    // The prompt on OUT, then the line typed at the console.
    std::string ask(std::string_view prompt);

    platform::System& sys_;
    common::EditorScreens screens_;
    common::SUSERRECORD UR;
    platform::DosFile URFILE;
    platform::Key WHAT{};
    std::string TEMPO;
};

}  // namespace sysedit
