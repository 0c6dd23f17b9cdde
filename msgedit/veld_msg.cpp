#include "msgedit/veld_msg.hpp"

#include <limits>
#include <optional>

#include "common/command_key.hpp"
#include "common/text.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/dos/out.hpp"

namespace msgedit {

using common::BOARDRECORD;
using common::is_esc;
using common::is_key;
using platform::Colour;

namespace {

constexpr std::string_view AREA_LABEL = "                             Message area ";
constexpr std::string_view GOTO_PROMPT = "    Chose a Message Area from (1 to 200) : ";
constexpr std::string_view NAME_PROMPT = "                  Message area name              : ";
constexpr std::string_view KILLOLD_PROMPT = "                  Days to keep old messages      : ";
constexpr std::string_view KILLRCVD_PROMPT = "                  Days to keep received messages : ";
constexpr std::string_view KEEPCNT_PROMPT = "                  Maximum number of messages     : ";

std::string labelled(std::string_view label, std::string_view value) { return std::string(label).append(value); }
std::string labelled(std::string_view label, unsigned value) { return labelled(label, std::to_string(value)); }

}  // namespace

VeldMsg::VeldMsg(platform::System& sys)
    : sys_(sys), screens_(sys, common::VELD_MSG_IDENTITY), VELDORFILE(sys.files()) {}

void VeldMsg::run() {
    screens_.run_frame([this] { body(); });
}

void VeldMsg::body() {
    MSGCOUNT = 0;
    VELDORFILE.open();
    SCREENDISPLAY();
    VELDORFILE.close();
}

void VeldMsg::area_title_row() { screens_.line(labelled(AREA_LABEL, MSGCOUNT + 1u)); }

void VeldMsg::SCREENDISPLAY() {
    platform::Console& console = sys_.console();
    do {
        console.set_attr(common::EDITOR_TEXT);
        // Read afresh on every pass, so the page shows what the file holds now.
        VELDORFILE.read(MSGCOUNT, VELDORREC);
        screens_.HEADER();
        draw_area_page();
        console.set_attr(common::EDITOR_TEXT);
        WHAT = console.read_key();
        act_on_key();
    } while (!is_esc(WHAT));
}

void VeldMsg::draw_area_page() {
    platform::Console& console = sys_.console();
    area_title_row();
    screens_.line();
    screens_.line(labelled("                Message area name              : ", VELDORREC.get(BOARDRECORD::NAME)));
    screens_.line(labelled("                Days to keep old messages      : ", VELDORREC.get(BOARDRECORD::KILLOLD)));
    screens_.line(labelled("                Days to keep received messages : ", VELDORREC.get(BOARDRECORD::KILLRCVD)));
    screens_.line(labelled("                Maximum number of messages     : ", VELDORREC.get(BOARDRECORD::KEEPCNT)));
    screens_.line();
    console.set_attr(platform::Attr::of(Colour::LightMagenta, Colour::Black));
    screens_.line(" " + std::string(78, platform::BOX_SINGLE_H));
    console.set_fg(Colour::White);
    screens_.line("       <E>dit Current Area,  <N>ext Message Area,  <P>revious Message Area ");
    screens_.line("            <G>oto Another Message Area   or   <Esc> to Save and Exit.");
    screens_.line();
    sys_.out().write("      Press the Key of your choice NOW : ");
}

void VeldMsg::act_on_key() {
    if (is_key(WHAT, 'P')) {
        if (MSGCOUNT > 0) --MSGCOUNT;
    } else if (is_key(WHAT, 'N')) {
        if (MSGCOUNT + 1u < common::MAXMSGAREAS) ++MSGCOUNT;
    } else if (is_key(WHAT, 'G')) {
        GETNUM();
    } else if (is_key(WHAT, 'E')) {
        MSGEDIT();
    }
}

void VeldMsg::GETNUM() {
    platform::Console& console = sys_.console();
    console.delete_line();
    console.set_attr(common::EDITOR_TEXT);
    screens_.line();
    sys_.out().write(GOTO_PROMPT);
    std::optional<std::int32_t> answer = console.read_number();
    bool fits = answer && *answer >= std::numeric_limits<std::int16_t>::min() &&
                *answer <= std::numeric_limits<std::int16_t>::max();
    GETN = fits ? static_cast<std::int16_t>(*answer) : std::int16_t{0};
    if (GETN >= 1 && GETN <= static_cast<int>(common::MAXMSGAREAS)) MSGCOUNT = static_cast<std::uint8_t>(GETN - 1);
    console.delete_line();
}

std::uint16_t VeldMsg::ask_limit(std::string_view prompt) {
    platform::Console& console = sys_.console();
    for (;;) {
        sys_.out().write(prompt);
        std::optional<std::int32_t> answer = console.read_number();
        if (answer && *answer >= 0 && *answer <= std::numeric_limits<std::uint16_t>::max())
            return static_cast<std::uint16_t>(*answer);
        console.write("\a");
    }
}

void VeldMsg::MSGEDIT() {
    platform::Console& console = sys_.console();
    console.set_attr(common::EDITOR_TEXT);
    screens_.HEADER();
    area_title_row();
    screens_.line();
    screens_.line();
    sys_.out().write(NAME_PROMPT);
    TEMPO = console.read_line().substr(0, BOARDRECORD::NAME.capacity);
    const std::string name = common::UPS(TEMPO);
    const std::uint16_t killold = ask_limit(KILLOLD_PROMPT);
    const std::uint16_t killrcvd = ask_limit(KILLRCVD_PROMPT);
    const std::uint16_t keepcnt = ask_limit(KEEPCNT_PROMPT);
    // Only the four fields asked for go into the record as the file holds it now: another program
    // may have changed the rest since the page was drawn.
    VELDORREC = VELDORFILE.update(MSGCOUNT, [&](BOARDRECORD& rec) {
        rec.set(BOARDRECORD::NAME, name);
        rec.set(BOARDRECORD::KILLOLD, killold);
        rec.set(BOARDRECORD::KILLRCVD, killrcvd);
        rec.set(BOARDRECORD::KEEPCNT, keepcnt);
    });
}

}  // namespace msgedit
