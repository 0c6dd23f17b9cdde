#pragma once
// RemoteAccess areas as MESSAGES.RA stores them, and the area records VELD-RA must make of them,
// both built at their byte offsets. Shared by the program and the terminal tests.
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

inline std::string ra_bytes(const RaArea& a) {
    std::string r(128, '\0');
    r[0] = static_cast<char>(a.name.size());
    r.replace(1, a.name.size(), a.name);
    r[41] = static_cast<char>(a.typ);
    r[42] = static_cast<char>(a.kinds);
    r[43] = static_cast<char>(a.aliases);
    r[44] = static_cast<char>(a.days);
    r[45] = static_cast<char>(a.recv);
    put_word(r, 46, a.count);
    if (a.noise) {
        for (std::size_t i = 48; i < 66; ++i) r[i] = static_cast<char>(0x40 + i);
        r[66] = 20;
        r.replace(67, 20, "Fidonet origin line!");
        r[127] = 3;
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
