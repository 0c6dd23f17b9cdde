#pragma once
// The Hudson message base: five files of fixed records in the board's message directory, written
// by the board and its mail tools. MSGHDR.BBS holds one header per message; MSGIDX.BBS and
// MSGTOIDX.BBS run parallel to it, a record per header; MSGTXT.BBS holds the text in 256-byte
// blocks; MSGINFO.BBS counts the messages. A deleted message keeps its header, with bit 0 of its
// attributes set, until the base is packed. Our tools only read these files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/fields.hpp"
#include "common/record.hpp"

namespace common {

inline constexpr std::size_t HUDSON_BOARDS = 200;  // boards are numbered 1 to 200

// MSGINFO.BBS: LowMsg, HighMsg and TotalMsgs, then the active messages of each board.
struct MSGINFO : RecordImage<406> {
    static constexpr WordField LowMsg{0};
    static constexpr WordField HighMsg{2};
    static constexpr WordField TotalMsgs{4};
    static constexpr std::size_t ACTIVE = 6;  // a word per board, board 1 first
    static constexpr WordField active(std::size_t board) { return {ACTIVE + 2 * (board - 1)}; }
};
static_assert(MSGINFO::ACTIVE + 2 * HUDSON_BOARDS == MSGINFO::SIZE);

// The name of board k's count, "ActiveMsgs[k]", kept where a field's name can point at it.
struct ActiveMsgsNames {
    static constexpr std::size_t LONGEST = sizeof "ActiveMsgs[200]" - 1;
    std::array<std::array<char, LONGEST>, HUDSON_BOARDS> text{};
    std::array<std::size_t, HUDSON_BOARDS> length{};
};
constexpr ActiveMsgsNames active_msgs_names() {
    ActiveMsgsNames names;
    constexpr std::string_view stem = "ActiveMsgs[";
    for (std::size_t board = 1; board <= HUDSON_BOARDS; ++board) {
        auto& text = names.text[board - 1];
        std::size_t n = 0;
        for (char c : stem) text[n++] = c;
        char digits[3]{};
        std::size_t count = 0;
        for (std::size_t v = board; v > 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
        while (count > 0) text[n++] = digits[--count];
        text[n++] = ']';
        names.length[board - 1] = n;
    }
    return names;
}
inline constexpr ActiveMsgsNames ACTIVE_MSGS_NAMES = active_msgs_names();

inline constexpr std::array<FieldInfo, 3 + HUDSON_BOARDS> MSGINFO_FIELDS = [] {
    std::array<FieldInfo, 3 + HUDSON_BOARDS> fields{};
    fields[0] = field("LowMsg", MSGINFO::LowMsg);
    fields[1] = field("HighMsg", MSGINFO::HighMsg);
    fields[2] = field("TotalMsgs", MSGINFO::TotalMsgs);
    for (std::size_t board = 1; board <= HUDSON_BOARDS; ++board)
        fields[2 + board] =
            field(std::string_view(ACTIVE_MSGS_NAMES.text[board - 1].data(), ACTIVE_MSGS_NAMES.length[board - 1]),
                  MSGINFO::active(board));
    return fields;
}();
inline constexpr RecordLayout MSGINFO_LAYOUT{"MSGINFO", MSGINFO::SIZE, MSGINFO_FIELDS};
static_assert(covers_every_byte(MSGINFO_LAYOUT));

// MSGIDX.BBS: a header's number (DELETED_MSGNUM once it is deleted) and board.
inline constexpr std::uint16_t DELETED_MSGNUM = 0xFFFF;
struct MSGIDX : RecordImage<3> {
    static constexpr WordField MsgNum{0};
    static constexpr ByteField Board{2};
};
inline constexpr std::array<FieldInfo, 2> MSGIDX_FIELDS{field("MsgNum", MSGIDX::MsgNum), field("Board", MSGIDX::Board)};
inline constexpr RecordLayout MSGIDX_LAYOUT{"MSGIDX", MSGIDX::SIZE, MSGIDX_FIELDS};
static_assert(covers_every_byte(MSGIDX_LAYOUT));

// MSGTOIDX.BBS: a header's addressee, or "* Received *" or "* Deleted *".
struct MSGTOIDX : RecordImage<36> {
    static constexpr StringField WhoTo{0, 35};
};
inline constexpr std::array<FieldInfo, 1> MSGTOIDX_FIELDS{field("WhoTo", MSGTOIDX::WhoTo)};
inline constexpr RecordLayout MSGTOIDX_LAYOUT{"MSGTOIDX", MSGTOIDX::SIZE, MSGTOIDX_FIELDS};
static_assert(covers_every_byte(MSGTOIDX_LAYOUT));

// MSGHDR.BBS: one message's header. The bytes between the fields named here (replies, times read,
// network addresses, cost, network attributes) are kept as they are.
struct MSGHDR : RecordImage<187> {
    static constexpr WordField MsgNum{0};
    static constexpr std::size_t BYTES_2 = 2;  // 6 bytes
    static constexpr WordField StartBlock{8};
    static constexpr WordField NumBlocks{10};
    static constexpr std::size_t BYTES_12 = 12;  // 12 bytes
    static constexpr ByteField MsgAttr{24};
    static constexpr std::size_t BYTE_25 = 25;
    static constexpr ByteField Board{26};
    static constexpr StringField PostTime{27, 5};
    static constexpr StringField PostDate{33, 8};
    static constexpr StringField WhoTo{42, 35};
    static constexpr StringField WhoFrom{78, 35};
    static constexpr StringField Subject{114, 72};
};
inline constexpr std::uint8_t MSGATTR_DELETED = 0x01;   // bit 0
inline constexpr std::uint8_t MSGATTR_RECEIVED = 0x10;  // bit 4

inline constexpr std::array<FieldInfo, 13> MSGHDR_FIELDS{
    field("MsgNum", MSGHDR::MsgNum),
    reserved("BYTES_2", MSGHDR::BYTES_2, 6),
    field("StartBlock", MSGHDR::StartBlock),
    field("NumBlocks", MSGHDR::NumBlocks),
    reserved("BYTES_12", MSGHDR::BYTES_12, 12),
    field("MsgAttr", MSGHDR::MsgAttr),
    reserved("BYTE_25", MSGHDR::BYTE_25, 1),
    field("Board", MSGHDR::Board),
    field("PostTime", MSGHDR::PostTime),
    field("PostDate", MSGHDR::PostDate),
    field("WhoTo", MSGHDR::WhoTo),
    field("WhoFrom", MSGHDR::WhoFrom),
    field("Subject", MSGHDR::Subject),
};
inline constexpr RecordLayout MSGHDR_LAYOUT{"MSGHDR", MSGHDR::SIZE, MSGHDR_FIELDS};
static_assert(covers_every_byte(MSGHDR_LAYOUT));

// MSGTXT.BBS: a block of a message's text.
struct MSGTXT : RecordImage<256> {
    static constexpr StringField Text{0, 255};
};
inline constexpr std::array<FieldInfo, 1> MSGTXT_FIELDS{field("Text", MSGTXT::Text)};
inline constexpr RecordLayout MSGTXT_LAYOUT{"MSGTXT", MSGTXT::SIZE, MSGTXT_FIELDS};
static_assert(covers_every_byte(MSGTXT_LAYOUT));

inline constexpr std::string_view MSGINFO_NAME = "MSGINFO.BBS";
inline constexpr std::string_view MSGIDX_NAME = "MSGIDX.BBS";
inline constexpr std::string_view MSGTOIDX_NAME = "MSGTOIDX.BBS";
inline constexpr std::string_view MSGHDR_NAME = "MSGHDR.BBS";
inline constexpr std::string_view MSGTXT_NAME = "MSGTXT.BBS";

// A day as a count of days from 1970-01-01.
using Day = std::int32_t;

// A post date "MM-DD-YY" as its day, a year below 80 taken as 20YY and any other as 19YY; nothing
// for text that is not a date of the calendar in that form.
std::optional<Day> post_day(std::string_view mm_dd_yy);
// An ISO date "YYYY-MM-DD" as its day; nothing for anything else.
std::optional<Day> iso_day(std::string_view yyyy_mm_dd);
std::string iso_date(Day day);

}  // namespace common
