#pragma once
// VELD-MSG, the area editor: one area of VELDOR2.DAT per page, paged with N and P, reached by number
// with G, its name and three keep limits edited with E and written back at once; Esc ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/areatable.hpp"
#include "common/boardrecord.hpp"
#include "common/editor_screens.hpp"
#include "platform/dos/device.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/system.hpp"

namespace msgedit {

class VeldMsg {
public:
    explicit VeldMsg(platform::System& sys);

    // The whole program inside the editors' frame.
    void run();

    void SCREENDISPLAY();
    void GETNUM();
    void MSGEDIT();

private:
    // Opens the table, runs the area pages, closes the table.
    void body();
    void draw_area_page();
    void act_on_key();
    void area_title_row();
    // A keep limit: asked again on the next row, after the bell, until the answer is 0 to 65535.
    std::uint16_t ask_limit(std::string_view prompt);

    platform::System& sys_;
    common::EditorScreens screens_;
    std::uint8_t MSGCOUNT = 0;  // record index of the current area
    platform::Key WHAT{};
    std::int16_t GETN = 0;  // 0 also for an answer that is no number of this range
    std::string TEMPO;
    common::BOARDRECORD VELDORREC;
    common::AreaTable VELDORFILE;
};

}  // namespace msgedit
