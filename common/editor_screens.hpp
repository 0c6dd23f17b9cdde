#pragma once
// The program frame and the console screens the two editors share: the opening screen and its pause,
// the banner header that heads every page, and the farewell screen.
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/screen.hpp"
#include "platform/dos/system.hpp"

namespace common {

// What tells the two editors apart on these screens.
struct EditorIdentity {
    std::string_view title;    // 21 characters, row 3 of the opening screen
    std::string_view version;  // VERSION, shown by the banner header
};

inline constexpr EditorIdentity VELD_MSG_IDENTITY{"-= V E L D - M S G =-", "3.40 "};
inline constexpr EditorIdentity VELD_SYS_IDENTITY{"-= V E L D - S Y S =-", "3.40"};

// The colour of the editors' pages and answers; the rest is named where it is set.
inline constexpr platform::Attr EDITOR_TEXT = platform::Attr::of(platform::Colour::LightGrey, platform::Colour::Black);

inline constexpr std::string_view PAUSESTR = "                     PAUSE :  Press any KEY to Continue";

class EditorScreens {
public:
    EditorScreens(platform::System& sys, EditorIdentity identity) : sys_(sys), identity_(identity) {}

    // The whole life of an editor: opening screen, `body`, farewell, the start-up colours again.
    void run_frame(const std::function<void()>& body, platform::CallSite loc = {});

    void OPENSCREEN(platform::CallSite loc = {});
    void PAUSE();
    void HEADER(platform::CallSite loc = {});   // the area editor's banner
    void HEADER1(platform::CallSite loc = {});  // the system editor's menu and information pages
    void HEADER5(platform::CallSite loc = {});  // the system editor's paths and log pages
    void THANKYOU(platform::CallSite loc = {});

    // One row to OUT. Each of these screens reports a failing write at its caller's place.
    void line(std::string_view text = {}, platform::CallSite loc = {});

private:
    void banner(std::string_view title, std::string_view line_a, std::string_view line_b, platform::CallSite loc);

    platform::System& sys_;
    EditorIdentity identity_;
};

}  // namespace common
