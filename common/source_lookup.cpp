#include "common/source_lookup.hpp"

#include "common/converter_window.hpp"
#include "common/fileexist.hpp"
#include "common/text.hpp"
#include "platform/dos/out.hpp"
#include "platform/dos/errors.hpp"

namespace common {

namespace {

// Names and paths are short strings: a longer join names no file that can be reached, and is not
// tried (cut, it would name another file).
constexpr std::size_t MAX_NAME = 255;

constexpr char BELL = '\a';

}  // namespace

void SourceLookup::GETFILE(std::string_view bare_name, std::string& result, platform::CallSite loc) {
    result = bare_name;
    if (FILEEXIST(sys_.files(), result, loc)) return;
    std::string directory = sys_.getenv(settings_.variable).value_or("");
    // Only a backslash counts as the end of a directory; an empty value becomes the drive's root.
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    result = directory + std::string(bare_name);
    if (result.size() <= MAX_NAME && FILEEXIST(sys_.files(), result, loc)) return;
    sys_.note(std::string(bare_name) + " not found here or in $" + std::string(settings_.variable) +
              "; nothing changed");
    if (settings_.window_off_before_not_found) take_window_off();
    std::string line(settings_.not_found_lead);
    line += bare_name;
    line += settings_.not_found_tail;
    sys_.out().write_line(line, loc);
    throw platform::ProgramExit{1};
}

void SourceLookup::FILEERROR(std::string_view name, platform::CallSite loc) {
    sys_.note("cannot open " + std::string(name) + "; nothing changed");
    if (settings_.window_off_before_error) take_window_off();
    std::string line(1, BELL);
    line += settings_.error_text;
    line += UPPER(name);
    sys_.out().write_line(line, loc);
    throw platform::ProgramExit{1};
}

void SourceLookup::take_window_off() {
    kit_.REMOVEWINDOW();
    kit_.CURSOR(1);
}

}  // namespace common
