#pragma once
// The maker's notices that the screens carry. Each is cut to the exact number of columns its place
// on screen gives it; the static_asserts keep them so.
#include <string_view>

namespace common::maker {

// Opening screen, rows 14 and 15, inside the 39-column box.
inline constexpr std::string_view OPENING_NOTICE = "    VELDOR is a KNR-Software product   ";
inline constexpr std::string_view OPENING_ADDRESS = "  Support: the VELDOR echo on your net ";
static_assert(OPENING_NOTICE.size() == 39 && OPENING_ADDRESS.size() == 39);

// Banner line B of the area editor's header, 46 columns.
inline constexpr std::string_view BANNER_NOTICE = "     VELDOR is a program of KNR-Software      ";
static_assert(BANNER_NOTICE.size() == 46);

// The farewell box of the editors, rows 7, 9 and 11, 39 columns each.
inline constexpr std::string_view FAREWELL_LINE_1 = "      Thank you for using VELDOR       ";
inline constexpr std::string_view FAREWELL_LINE_2 = "       a program of KNR-Software       ";
inline constexpr std::string_view FAREWELL_LINE_3 = "     Keep your message base tidy !     ";
static_assert(FAREWELL_LINE_1.size() == 39 && FAREWELL_LINE_2.size() == 39 && FAREWELL_LINE_3.size() == 39);

// The converters' strip over the window's bottom border: 38 characters, one blank at each end.
inline constexpr std::string_view WINDOW_STRIP = " VELDOR Message Tools by KNR-Software ";
static_assert(WINDOW_STRIP.size() == 38 && WINDOW_STRIP.front() == ' ' && WINDOW_STRIP.back() == ' ');

// The converters' farewell banner: 61 characters, 15 blanks in front and one behind.
inline constexpr std::string_view FAREWELL_BANNER = "               VELDOR Message Base Utilities by KNR-Software ";
static_assert(FAREWELL_BANNER.size() == 61 && FAREWELL_BANNER.substr(0, 15) == "               " &&
              FAREWELL_BANNER[15] != ' ' && FAREWELL_BANNER.back() == ' ' && FAREWELL_BANNER[59] != ' ');

// The origin line every area converted from RemoteAccess gets: 41 characters.
inline constexpr std::string_view ORIGIN_LINE = "VELDOR Message Base Tools by KNR-Software";
static_assert(ORIGIN_LINE.size() == 41);

}  // namespace common::maker
