#pragma once
// RemoteAccess areas as MESSAGES.RA stores them (1.x and 2.x records), and the area records VELD-RA
// must make of them, all built at their byte offsets. Shared by the unit, program and terminal tests.
#include <string>

#include "common/maker_texts.hpp"

namespace ra_fixture {

inline void put_word(std::string& bytes, std::size_t at, unsigned v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
}

// A RemoteAccess area at the byte offsets RemoteAccess stores it; the other fields hold noise
// that the conversion has to drop.
struct RaArea {
    std::string name;
    unsigned days = 0, recv = 0, count = 0;
    unsigned typ = 0, kinds = 0, aliases = 0;
    bool noise = false;  // security levels, flags, origin line and address filled in
};

// The name and what both releases store behind it, in the same order from `at`: type, kinds, an
// aliases byte and the three keep limits.
inline void put_area(std::string& r, std::size_t at, const RaArea& a, unsigned aliases_byte) {
    r[at] = static_cast<char>(a.name.size());
    r.replace(at + 1, a.name.size(), a.name);
    r[at + 41] = static_cast<char>(a.typ);
    r[at + 42] = static_cast<char>(a.kinds);
    r[at + 43] = static_cast<char>(aliases_byte);
    r[at + 44] = static_cast<char>(a.days);
    r[at + 45] = static_cast<char>(a.recv);
    put_word(r, at + 46, a.count);
}

// Security levels and flags from `security` up to the origin line at `origin`, the origin line, and
// the AKA byte behind it.
inline void put_noise(std::string& r, std::size_t security, std::size_t origin) {
    for (std::size_t i = security; i < origin; ++i) r[i] = static_cast<char>(0x40 + i);
    r[origin] = 20;
    r.replace(origin + 1, 20, "Fidonet origin line!");
    r[origin + 61] = 3;
}

inline std::string ra_bytes(const RaArea& a) {
    std::string r(128, '\0');
    put_area(r, 0, a, a.aliases);
    if (a.noise) put_noise(r, 48, 66);
    return r;
}

// The same area as RemoteAccess 2.x stores it, under an area number (0 in the 2.0x releases):
// aliases are bit 3 of its attributes, and each security level has a second set of flags.
inline std::string ra2_bytes(const RaArea& a, unsigned area_number = 0) {
    std::string r(224, '\0');
    put_word(r, 0, area_number);
    put_area(r, 4, a, a.aliases ? 8 : 0);
    if (a.noise) {
        put_noise(r, 52, 82);
        r[144] = 18;  // age
        r[145] = 14;
        r.replace(146, 14, "C:\\RA\\JAM\\ECHO");
        for (std::size_t i = 206; i < 217; ++i) r[i] = static_cast<char>(i);  // groups, attributes
    }
    return r;
}

// The area record the table must hold for a RemoteAccess area, byte by byte.
inline std::string expected_area(const RaArea& a) {
    std::string b(148, '\0');
    b[0] = static_cast<char>(a.name.size());
    b.replace(1, a.name.size(), a.name);
    b[43] = 1;  // COMBINED
    b[44] = 2;  // ALIASES YES
    b[46] = 41;
    b.replace(47, 41, common::maker::ORIGIN_LINE);
    put_word(b, 106, a.count);
    put_word(b, 108, a.recv);
    put_word(b, 110, a.days);
    return b;
}

}  // namespace ra_fixture
