#pragma once
// MESSAGES.RA: RemoteAccess's message area file, 128-byte MESSAGERECORDs with no header.
#include <array>
#include <cstddef>
#include <string_view>

#include "common/fields.hpp"
#include "common/record.hpp"

namespace ra_convert {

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

}  // namespace ra_convert
