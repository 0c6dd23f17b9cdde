#pragma once
// Finding a BBS's configuration file: first under its bare name in the current directory, then in
// the directory the BBS's environment variable names. A file in neither place, or one that is found
// but will not open, ends the converter with its own one-line message and exit code 1. A failing
// write of that line reports the caller's place.
#include <string>
#include <string_view>

#include "common/window.hpp"
#include "platform/dos/errors.hpp"
#include "platform/dos/system.hpp"

namespace common {

// What the two area converters do differently when the lookup fails.
struct LookupSettings {
    std::string_view variable;         // the environment variable, in upper case
    std::string_view not_found_lead;   // written before the bare name
    std::string_view not_found_tail;   // written after the bare name
    bool window_off_before_not_found;  // remove the window before the not-found line
    std::string_view error_text;       // written between the bell and the name
    bool window_off_before_error;      // remove the window before the error line
};

inline constexpr LookupSettings VELD_RA_LOOKUP{
    "RA", "", " not found in current directory or RA environment path!", true, "Error reading file - ", false};
inline constexpr LookupSettings VELD_QBB_LOOKUP{"QUICKBBS",
                                                " ",
                                                " not found in current directory or QUICK environment path!",
                                                false,
                                                "                     Error reading file - ",
                                                true};

class SourceLookup {
public:
    SourceLookup(platform::System& sys, WindowKit& kit, const LookupSettings& settings)
        : sys_(sys), kit_(kit), settings_(settings) {}

    // `result` receives the name to open the file under; when the file is nowhere, the not-found
    // line ends the program.
    void GETFILE(std::string_view bare_name, std::string& result, platform::CallSite loc = {});
    // The file was found under `name` but would not open: the error line ends the program.
    [[noreturn]] void FILEERROR(std::string_view name, platform::CallSite loc = {});

private:
    void take_window_off();

    platform::System& sys_;
    WindowKit& kit_;
    const LookupSettings& settings_;
};

}  // namespace common
