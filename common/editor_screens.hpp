#pragma once
// The program frame and the console screens the two editors share: the opening screen and its pause,
// the banner header that heads every page, and the farewell screen.
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime.hpp"
#include "platform/system.hpp"

namespace common {

// What tells the two editors apart on these screens.
struct EditorIdentity {
    std::string_view title;    // 21 characters, row 3 of the opening screen
    std::string_view version;  // VERSION, shown by the banner header
};

inline constexpr EditorIdentity VELD_MSG_IDENTITY{"-= V E L D - M S G =-", "3.40 "};
inline constexpr EditorIdentity VELD_SYS_IDENTITY{"-= V E L D - S Y S =-", "3.40"};

inline constexpr std::string_view PAUSESTR = "                     PAUSE :  Press any KEY to Continue";

class EditorScreens {
public:
    EditorScreens(platform::System& sys, EditorIdentity identity) : sys_(sys), identity_(identity) {}

    // The whole life of an editor: opening screen, `body`, farewell, the start-up colours again.
    void run_frame(const std::function<void()>& body);

    void OPENSCREEN();
    void PAUSE();
    void HEADER();   // the area editor's banner
    void HEADER1();  // the system editor's menu and information pages
    void HEADER5();  // the system editor's paths and log pages
    void THANKYOU();

    // One row to OUT; a failing write reports the row's own call site.
    void line(std::string_view text = {}, const platform::SourceLocation& loc = platform::SourceLocation::current());

private:
    void banner(std::string_view title, std::string_view line_a, std::string_view line_b);

    platform::System& sys_;
    EditorIdentity identity_;
};

}  // namespace common
