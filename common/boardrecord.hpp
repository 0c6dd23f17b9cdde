#pragma once
// The area table VELDOR2.DAT: one 148-byte BOARDRECORD per message area, MAXMSGAREAS areas.
// QuickBBS's MSGCFG.DAT has the same record layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fields.hpp"
#include "common/record.hpp"

namespace common {

inline constexpr std::size_t MAXMSGAREAS = 200;

enum class TYPEMSGS : std::uint8_t { STANDARD = 0, NETMAIL = 1, EMAIL = 2, ECHOMAIL = 3 };
enum class KINDMSGS : std::uint8_t { BOTH = 0, PRIVATE = 1, PUBLIC = 2, RONLY = 3 };
enum class ASKTYPE : std::uint8_t { NO = 0, MAYBE = 1, YES = 2 };
// Their values' names, by ordinal.
inline constexpr std::array<std::string_view, 4> TYPEMSGS_NAMES{"STANDARD", "NETMAIL", "EMAIL", "ECHOMAIL"};
inline constexpr std::array<std::string_view, 4> KINDMSGS_NAMES{"BOTH", "PRIVATE", "PUBLIC", "RONLY"};
inline constexpr std::array<std::string_view, 3> ASKTYPE_NAMES{"NO", "MAYBE", "YES"};

// SECURITYRECORD (6 bytes): SECURITY word, then FLAGTYPE, four flag bytes indexed 1 to 4.
struct SECURITYRECORD {
    static constexpr std::size_t SIZE = 6;
    static constexpr std::size_t SECURITY = 0;
    static constexpr std::size_t FLAGS = 2;
};
inline constexpr std::array<FieldInfo, 2> SECURITYRECORD_FIELDS{field("SECURITY", WordField{SECURITYRECORD::SECURITY}),
                                                                flags("FLAGS", SECURITYRECORD::FLAGS)};
inline constexpr RecordLayout SECURITYRECORD_LAYOUT{"SECURITYRECORD", SECURITYRECORD::SIZE, SECURITYRECORD_FIELDS};
static_assert(covers_every_byte(SECURITYRECORD_LAYOUT));

struct BOARDRECORD : RecordImage<148> {
    static constexpr StringField NAME{0, 40};
    static constexpr ByteField TYP{41};
    static constexpr ByteField KINDS{42};
    static constexpr ByteField COMBINED{43};
    static constexpr ByteField ALIASES{44};
    static constexpr ByteField AKA{45};
    static constexpr StringField ORIGINLINE{46, 58};
    static constexpr ByteField ALLOWDELETE{105};
    static constexpr WordField KEEPCNT{106};
    static constexpr WordField KILLRCVD{108};
    static constexpr WordField KILLOLD{110};
    static constexpr std::size_t READSEC = 112;
    static constexpr std::size_t WRITESEC = 118;
    static constexpr std::size_t TEMPLATESEC = 124;
    static constexpr std::size_t SYSOPSEC = 130;
    static constexpr std::size_t SPARE = 136;
};
static_assert(sizeof(BOARDRECORD) == 148);
static_assert(BOARDRECORD::SPARE + 12 == BOARDRECORD::SIZE);
static_assert(BOARDRECORD::SYSOPSEC + SECURITYRECORD::SIZE == BOARDRECORD::SPARE);

inline constexpr std::array<FieldInfo, 16> BOARDRECORD_FIELDS{
    field("NAME", BOARDRECORD::NAME),
    enumeration("TYP", BOARDRECORD::TYP, TYPEMSGS_NAMES),
    enumeration("KINDS", BOARDRECORD::KINDS, KINDMSGS_NAMES),
    boolean("COMBINED", BOARDRECORD::COMBINED),
    enumeration("ALIASES", BOARDRECORD::ALIASES, ASKTYPE_NAMES),
    field("AKA", BOARDRECORD::AKA),
    field("ORIGINLINE", BOARDRECORD::ORIGINLINE),
    boolean("ALLOWDELETE", BOARDRECORD::ALLOWDELETE),
    field("KEEPCNT", BOARDRECORD::KEEPCNT),
    field("KILLRCVD", BOARDRECORD::KILLRCVD),
    field("KILLOLD", BOARDRECORD::KILLOLD),
    record("READSEC", BOARDRECORD::READSEC, SECURITYRECORD_LAYOUT),
    record("WRITESEC", BOARDRECORD::WRITESEC, SECURITYRECORD_LAYOUT),
    record("TEMPLATESEC", BOARDRECORD::TEMPLATESEC, SECURITYRECORD_LAYOUT),
    record("SYSOPSEC", BOARDRECORD::SYSOPSEC, SECURITYRECORD_LAYOUT),
    reserved("SPARE", BOARDRECORD::SPARE, 12),
};
inline constexpr RecordLayout BOARDRECORD_LAYOUT{"BOARDRECORD", BOARDRECORD::SIZE, BOARDRECORD_FIELDS};
static_assert(covers_every_byte(BOARDRECORD_LAYOUT));

inline constexpr std::size_t AREA_TABLE_SIZE = MAXMSGAREAS * BOARDRECORD::SIZE;  // 29600 bytes
inline constexpr const char* AREA_TABLE_NAME = "VELDOR2.DAT";

}  // namespace common
