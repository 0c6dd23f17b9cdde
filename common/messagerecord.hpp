#pragma once
// MESSAGES.RA: RemoteAccess's message area file, fixed-size records with no header; area k is the
// k-th record. RemoteAccess 1.x writes 128-byte MESSAGERECORDs, 2.x writes 224-byte
// RA2MESSAGERECORDs, which open with an area-number word and two unused bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/fields.hpp"
#include "common/record.hpp"

namespace common {

enum class MSGTYPE : std::uint8_t { LOCAL = 0, NTMAIL = 1, ECHMAIL = 2 };
enum class MSGKINDSTYPE : std::uint8_t { BTH = 0, PRVATE = 1, PBLIC = 2, RONL = 3 };
inline constexpr std::array<std::string_view, 3> MSGTYPE_NAMES{"LOCAL", "NTMAIL", "ECHMAIL"};
inline constexpr std::array<std::string_view, 4> MSGKINDSTYPE_NAMES{"BTH", "PRVATE", "PBLIC", "RONL"};

struct MESSAGERECORD : common::RecordImage<128> {
    static constexpr common::StringField NAME{0, 40};
    static constexpr common::ByteField TYP{41};
    static constexpr common::ByteField MSGKINDS{42};
    static constexpr common::ByteField ALIASES{43};
    static constexpr common::ByteField DAYSKILL{44};
    static constexpr common::ByteField RECVKILL{45};
    static constexpr common::WordField COUNTKILL{46};
    static constexpr common::WordField READSECURITY{48};
    static constexpr std::size_t READFLAGS = 50;
    static constexpr common::WordField WRITESECURITY{54};
    static constexpr std::size_t WRITEFLAGS = 56;
    static constexpr common::WordField SYSOPSECURITY{60};
    static constexpr std::size_t SYSOPFLAGS = 62;
    static constexpr common::StringField ORIGINLINE{66, 60};
    static constexpr common::ByteField AKAADDRESS{127};
};
static_assert(sizeof(MESSAGERECORD) == 128);
static_assert(MESSAGERECORD::AKAADDRESS.offset + 1 == MESSAGERECORD::SIZE);

inline constexpr std::array<common::FieldInfo, 15> MESSAGERECORD_FIELDS{
    common::field("NAME", MESSAGERECORD::NAME),
    common::enumeration("TYP", MESSAGERECORD::TYP, MSGTYPE_NAMES),
    common::enumeration("MSGKINDS", MESSAGERECORD::MSGKINDS, MSGKINDSTYPE_NAMES),
    common::boolean("ALIASES", MESSAGERECORD::ALIASES),
    common::field("DAYSKILL", MESSAGERECORD::DAYSKILL),
    common::field("RECVKILL", MESSAGERECORD::RECVKILL),
    common::field("COUNTKILL", MESSAGERECORD::COUNTKILL),
    common::field("READSECURITY", MESSAGERECORD::READSECURITY),
    common::flags("READFLAGS", MESSAGERECORD::READFLAGS),
    common::field("WRITESECURITY", MESSAGERECORD::WRITESECURITY),
    common::flags("WRITEFLAGS", MESSAGERECORD::WRITEFLAGS),
    common::field("SYSOPSECURITY", MESSAGERECORD::SYSOPSECURITY),
    common::flags("SYSOPFLAGS", MESSAGERECORD::SYSOPFLAGS),
    common::field("ORIGINLINE", MESSAGERECORD::ORIGINLINE),
    common::field("AKAADDRESS", MESSAGERECORD::AKAADDRESS),
};
inline constexpr common::RecordLayout MESSAGERECORD_LAYOUT{"MESSAGERECORD", MESSAGERECORD::SIZE, MESSAGERECORD_FIELDS};
static_assert(common::covers_every_byte(MESSAGERECORD_LAYOUT));

// The 2.x record. Each security level is followed by two flag sets: the flags a user needs and
// the flags that bar one. The 2.0x releases leave AREANUM 0 (their first four bytes are unused)
// and keep area k in the k-th record; 2.5x numbers each area in AREANUM. Bit 7 of ATTRIBUTE marks
// an area kept in a JAM message base (at JAMBASE) instead of the Hudson one. Its types and kinds
// are kept as bytes: 2.x adds values (types 0 to 4, kinds 0 to 4).
struct RA2MESSAGERECORD : common::RecordImage<224> {
    static constexpr common::WordField AREANUM{0};
    static constexpr std::size_t UNUSED = 2;
    static constexpr common::StringField NAME{4, 40};
    static constexpr common::ByteField TYP{45};
    static constexpr common::ByteField MSGKINDS{46};
    static constexpr common::ByteField ATTRIBUTE{47};
    static constexpr common::ByteField DAYSKILL{48};
    static constexpr common::ByteField RECVKILL{49};
    static constexpr common::WordField COUNTKILL{50};
    static constexpr common::WordField READSECURITY{52};
    static constexpr std::size_t READFLAGS = 54;
    static constexpr std::size_t READNOTFLAGS = 58;
    static constexpr common::WordField WRITESECURITY{62};
    static constexpr std::size_t WRITEFLAGS = 64;
    static constexpr std::size_t WRITENOTFLAGS = 68;
    static constexpr common::WordField SYSOPSECURITY{72};
    static constexpr std::size_t SYSOPFLAGS = 74;
    static constexpr std::size_t SYSOPNOTFLAGS = 78;
    static constexpr common::StringField ORIGINLINE{82, 60};
    static constexpr common::ByteField AKAADDRESS{143};
    static constexpr common::ByteField AGE{144};
    static constexpr common::StringField JAMBASE{145, 60};
    static constexpr common::WordField GROUP{206};
    static constexpr common::WordField ALTGROUP1{208};
    static constexpr common::WordField ALTGROUP2{210};
    static constexpr common::WordField ALTGROUP3{212};
    static constexpr common::ByteField ATTRIBUTE2{214};
    static constexpr common::WordField NETREPLY{215};
    static constexpr std::size_t FREESPACE = 217;
};
static_assert(sizeof(RA2MESSAGERECORD) == 224);
inline constexpr std::uint8_t RA2_JAM_AREA = 0x80;    // ATTRIBUTE: the area is a JAM message base
inline constexpr std::uint8_t RA2_LAST_TYP = 4;       // local, net, echo, internet, newsgroup
inline constexpr std::uint8_t RA2_LAST_MSGKINDS = 4;  // both, private, public, read-only, no reply

inline constexpr std::array<common::FieldInfo, 29> RA2MESSAGERECORD_FIELDS{
    common::field("AREANUM", RA2MESSAGERECORD::AREANUM),
    common::reserved("UNUSED", RA2MESSAGERECORD::UNUSED, 2),
    common::field("NAME", RA2MESSAGERECORD::NAME),
    common::field("TYP", RA2MESSAGERECORD::TYP),
    common::field("MSGKINDS", RA2MESSAGERECORD::MSGKINDS),
    common::field("ATTRIBUTE", RA2MESSAGERECORD::ATTRIBUTE),
    common::field("DAYSKILL", RA2MESSAGERECORD::DAYSKILL),
    common::field("RECVKILL", RA2MESSAGERECORD::RECVKILL),
    common::field("COUNTKILL", RA2MESSAGERECORD::COUNTKILL),
    common::field("READSECURITY", RA2MESSAGERECORD::READSECURITY),
    common::flags("READFLAGS", RA2MESSAGERECORD::READFLAGS),
    common::flags("READNOTFLAGS", RA2MESSAGERECORD::READNOTFLAGS),
    common::field("WRITESECURITY", RA2MESSAGERECORD::WRITESECURITY),
    common::flags("WRITEFLAGS", RA2MESSAGERECORD::WRITEFLAGS),
    common::flags("WRITENOTFLAGS", RA2MESSAGERECORD::WRITENOTFLAGS),
    common::field("SYSOPSECURITY", RA2MESSAGERECORD::SYSOPSECURITY),
    common::flags("SYSOPFLAGS", RA2MESSAGERECORD::SYSOPFLAGS),
    common::flags("SYSOPNOTFLAGS", RA2MESSAGERECORD::SYSOPNOTFLAGS),
    common::field("ORIGINLINE", RA2MESSAGERECORD::ORIGINLINE),
    common::field("AKAADDRESS", RA2MESSAGERECORD::AKAADDRESS),
    common::field("AGE", RA2MESSAGERECORD::AGE),
    common::field("JAMBASE", RA2MESSAGERECORD::JAMBASE),
    common::field("GROUP", RA2MESSAGERECORD::GROUP),
    common::field("ALTGROUP1", RA2MESSAGERECORD::ALTGROUP1),
    common::field("ALTGROUP2", RA2MESSAGERECORD::ALTGROUP2),
    common::field("ALTGROUP3", RA2MESSAGERECORD::ALTGROUP3),
    common::field("ATTRIBUTE2", RA2MESSAGERECORD::ATTRIBUTE2),
    common::field("NETREPLY", RA2MESSAGERECORD::NETREPLY),
    common::reserved("FREESPACE", RA2MESSAGERECORD::FREESPACE, 7),
};
inline constexpr common::RecordLayout RA2MESSAGERECORD_LAYOUT{"RA2MESSAGERECORD", RA2MESSAGERECORD::SIZE,
                                                              RA2MESSAGERECORD_FIELDS};
static_assert(common::covers_every_byte(RA2MESSAGERECORD_LAYOUT));

// Record k (from 0) of a file's bytes, which must hold it whole.
template <typename Record>
Record record_at(std::span<const std::uint8_t> file, std::size_t k) {
    Record record;
    std::copy_n(file.subspan(k * Record::SIZE, Record::SIZE).begin(), Record::SIZE, record.bytes.begin());
    return record;
}

}  // namespace common
