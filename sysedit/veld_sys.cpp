#include "sysedit/veld_sys.hpp"

#include <array>

#include "common/command_key.hpp"
#include "common/fileexist.hpp"
#include "common/journal.hpp"
#include "common/text.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/dos/out.hpp"

namespace sysedit {

using common::is_esc;
using common::is_key;
using common::SUSERRECORD;
using platform::Colour;

namespace {

std::string indented(std::size_t spaces, std::string_view text) { return std::string(spaces, ' ').append(text); }

const std::string RULE = indented(1, std::string(75, platform::BOX_SINGLE_H)) + "  ";

// The fields each edit asks for: its save writes these and leaves the others as the file holds them.
constexpr std::array<common::StringField, 5> SYSTEM_INFORMATION_FIELDS{
    SUSERRECORD::SYSOPNAME, SUSERRECORD::SYSTEMNAME, SUSERRECORD::LOCATION, SUSERRECORD::FIDONET, SUSERRECORD::PHONE};
constexpr std::array<common::StringField, 3> PATHS_AND_LOG_FIELDS{SUSERRECORD::MAILPATH, SUSERRECORD::LOGS,
                                                                  SUSERRECORD::LOGNAME};

}  // namespace

VeldSys::VeldSys(platform::System& sys) : sys_(sys), screens_(sys, common::VELD_SYS_IDENTITY) {}

void VeldSys::run() {
    screens_.run_frame([this] { MENU(); });
}

std::string VeldSys::ask(std::string_view prompt) {
    sys_.out().write(prompt);
    return sys_.console().read_line();
}

void VeldSys::MENU() {
    platform::Console& console = sys_.console();
    console.set_attr(common::EDITOR_TEXT);
    do {
        screens_.HEADER1();
        screens_.line();
        screens_.line(indented(19, "< 1 > System Configuration Editor "));
        screens_.line(indented(19, "< 4 > Path & Log Information Menu"));
        screens_.line();
        screens_.line(indented(19, "<Esc> Quit Veldor Configuration Editor"));
        screens_.line(indented(15, std::string(49, '_')) + " ");
        screens_.line();
        sys_.out().write(indented(20, "Choose Now : "));
        WHAT = console.read_key();
        if (is_key(WHAT, '1'))
            SYSTEMINFO();
        else if (is_key(WHAT, '4'))
            VELDNIF();
    } while (!is_esc(WHAT));
}

void VeldSys::keep_open(platform::OpenResult result, platform::CallSite loc) {
    URFILE = std::move(result.file);
    if (!result.ok()) sys_.console().defer_error(result.error, std::move(result.detail), loc);
}

VeldSys::Entry VeldSys::open_on_entry() {
    UR.clear();
    platform::FileSystem& files = sys_.files();
    common::roll_back_unfinished_save(files, common::SYSTEM_RECORD_NAME);
    if (common::FILEEXIST(files, common::SYSTEM_RECORD_NAME)) {
        keep_open(files.open(common::SYSTEM_RECORD_NAME));
        return Entry::Reading;
    }
    keep_open(common::create_system_file(files));
    return Entry::Creating;
}

// After a failed open there is nothing to read: the failure stops the program at the next output.
void VeldSys::read_record() {
    if (URFILE.is_open()) common::read_system_record(URFILE, UR);
}

void VeldSys::reopen() {
    URFILE = platform::DosFile{};
    keep_open(sys_.files().open(common::SYSTEM_RECORD_NAME));
}

void VeldSys::screen_loop(void (VeldSys::*draw)(), void (VeldSys::*edit)()) {
    do {
        (this->*draw)();
        if (is_key(WHAT, 'E')) (this->*edit)();
    } while (!is_esc(WHAT));
    // The Esc that left the screen must not also leave the menu.
    WHAT = platform::Key{'0', 0};
    URFILE.close();
}

void VeldSys::press_line(std::size_t indent) {
    platform::Console& console = sys_.console();
    console.set_fg(Colour::White);
    sys_.out().write(indented(indent, "PRESS <E>dit Current Area  or  <Esc> to Save & Exit. "));
    console.set_fg(Colour::LightGrey);
    WHAT = console.read_key();
}

void VeldSys::SYSTEMINFO() {
    if (open_on_entry() == Entry::Reading) read_record();
    screens_.line();
    screen_loop(&VeldSys::draw_systeminfo, &VeldSys::SYSEDIT);
}

void VeldSys::draw_systeminfo() {
    screens_.HEADER1();
    screens_.line(indented(16, "Sysop Name         : ") + UR.get(SUSERRECORD::SYSOPNAME));
    screens_.line(indented(16, "System Name        : ") + UR.get(SUSERRECORD::SYSTEMNAME));
    screens_.line(indented(16, "Location           : ") + UR.get(SUSERRECORD::LOCATION));
    screens_.line(indented(16, "Fidonet No         : ") + UR.get(SUSERRECORD::FIDONET));
    screens_.line(indented(16, "Phone No           : ") + UR.get(SUSERRECORD::PHONE));
    screens_.line();
    screens_.line(RULE);
    screens_.line();
    press_line(13);
}

void VeldSys::SYSEDIT() {
    platform::Console& console = sys_.console();
    console.set_attr(common::EDITOR_TEXT);
    reopen();
    screens_.HEADER1();
    // Every answer replaces its field, cut to the field's capacity; an empty answer empties it.
    UR.set(SUSERRECORD::SYSOPNAME, ask(indented(18, "Sysop Name         : ")));
    UR.set(SUSERRECORD::SYSTEMNAME, ask(indented(18, "System Name        : ")));
    UR.set(SUSERRECORD::LOCATION, ask(indented(18, "Location           : ")));
    UR.set(SUSERRECORD::FIDONET, ask(indented(18, "Fidonet No         : ")));
    UR.set(SUSERRECORD::PHONE, ask(indented(18, "Phone No           : ")));
    common::save_system_fields(sys_.files(), URFILE, UR, SYSTEM_INFORMATION_FIELDS);
}

void VeldSys::VELDNIF() {
    const Entry entry = open_on_entry();
    screens_.line();
    if (entry == Entry::Reading) {
        screens_.line(indented(20, std::string(1, platform::BLOCK_LOWER) + "  Reading : VELDINFO.DAT "));
        read_record();
    } else {
        screens_.line(indented(21, std::string(1, platform::BLOCK_LOWER) + "  Creating : VELDINFO.DAT "));
    }
    sys_.console().delay(1000);
    screen_loop(&VeldSys::draw_veldnif, &VeldSys::OPTIONEDIT);
}

void VeldSys::draw_veldnif() {
    screens_.HEADER5();
    screens_.line();
    screens_.line(indented(16, "Message Path              : ") + UR.get(SUSERRECORD::MAILPATH));
    screens_.line();
    screens_.line(indented(16, "Log File Name             : ") + UR.get(SUSERRECORD::LOGNAME));
    screens_.line();
    screens_.line(RULE);
    screens_.line();
    press_line(12);
}

void VeldSys::OPTIONEDIT() {
    platform::Console& console = sys_.console();
    screens_.HEADER5();
    console.set_attr(common::EDITOR_TEXT);
    reopen();
    TEMPO = ask(indented(17, "Message Base Path      : ")).substr(0, 40);
    UR.set(SUSERRECORD::MAILPATH, CKPATH(common::UPS(TEMPO)));
    screens_.line();
    screens_.line(indented(10, "1) Veldor.Log  2) Remote Access Log  3) Quickbbs Log "));
    screens_.line();
    // LOGS keeps the answer's first character; every answer other than 2 or 3 means VELDOR's own log.
    const std::string answer = ask(indented(17, "Which log will you use : "));
    const char logs = answer.empty() ? '1' : answer.front();
    const std::size_t choice = logs == '2' || logs == '3' ? static_cast<std::size_t>(logs - '1') : 0;
    common::set_log(UR, common::LOG_CHOICES[choice]);
    common::save_system_fields(sys_.files(), URFILE, UR, PATHS_AND_LOG_FIELDS);
}

std::string VeldSys::CKPATH(std::string_view path) {
    std::string result(path);
    if (result.empty() || result.back() != '\\') result += '\\';
    return result == "\\" ? std::string{} : result;
}

}  // namespace sysedit
