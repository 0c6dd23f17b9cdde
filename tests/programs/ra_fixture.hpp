#pragma once
// RemoteAccess areas as MESSAGES.RA stores them (1.x and 2.x records), and the area records VELD-RA
// must make of them, all built at their byte offsets. Shared by the unit, program and terminal tests.
#include <cstddef>
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/maker_texts.hpp"
#include "common/messages_layout.hpp"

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

// A string field's length byte and characters at `at`.
inline void put_string(std::string& r, std::size_t at, const std::string& text) {
    r[at] = static_cast<char>(text.size());
    r.replace(at + 1, text.size(), text);
}

// A file that is valid but easy to misread, the layout it is in, and the table VELD-RA must make
// of it: the RemoteAccess area each area of the table comes from (by area number, from 1); every
// other area is all zero. A file whose layout cannot be told has none: it is refused, not read.
struct HostileFile {
    std::string what;  // also a test's name: letters, digits and '_'
    std::string file;
    std::optional<common::MessagesLayout> layout;
    std::map<std::size_t, RaArea> table;
    std::size_t left_out = 0;  // records that are not empty and not in the table
};

inline RaArea named_area(std::size_t k) {
    return {"Area " + std::to_string(k), static_cast<unsigned>(k % 256), 3, static_cast<unsigned>(k * 300)};
}

// An area with no name yet, as a board being set up has: limits only.
inline RaArea unnamed_area(std::size_t k) {
    return {"", static_cast<unsigned>(10 + k % 50), 7, static_cast<unsigned>(100 + k)};
}

// `records` records of one layout; 2.x areas numbered by `number` (0: none, as 2.0x writes).
template <typename Area, typename Number>
std::string areas_file(common::MessagesLayout layout, std::size_t records, Area area, Number number) {
    std::string file;
    for (std::size_t k = 1; k <= records; ++k) {
        if (layout == common::MessagesLayout::Ra1) {
            file += ra_bytes(area(k));
            continue;
        }
        std::string r = ra2_bytes(area(k), number(k));
        r[47] = static_cast<char>(r[47] | 2);  // combined access, as RemoteAccess sets it by default
        file += r;
    }
    return file;
}

inline std::vector<HostileFile> hostile_files() {
    using common::MessagesLayout;
    const auto none = [](std::size_t) { return 0u; };
    const auto own = [](std::size_t k) { return static_cast<unsigned>(k); };
    const auto in_order = [](std::size_t records, auto area) {
        std::map<std::size_t, RaArea> table;
        for (std::size_t k = 1; k <= records && k <= 200; ++k) table[k] = area(k);
        return table;
    };
    std::vector<HostileFile> files;

    // 1.x, the names empty, one origin line long enough to look like a 2.x name: 6 records (768
    // bytes, 1.x by its size) and 7 (896 bytes, both sizes).
    for (std::size_t records : {6, 7}) {
        std::string file = areas_file(MessagesLayout::Ra1, records, unnamed_area, none);
        put_string(file, 2 * 128 + 66, std::string(60, 'O'));
        files.push_back({"Ra1_" + std::to_string(records) + "_records_empty_names_long_origin", file,
                         MessagesLayout::Ra1, in_order(records, unnamed_area)});
    }
    // 1.x, 7 records, one of them with a full-length name.
    {
        const auto area = [](std::size_t k) {
            return k == 2 ? RaArea{std::string(40, 'N'), 5, 6, 700} : unnamed_area(k);
        };
        files.push_back({"Ra1_7_records_one_long_name", areas_file(MessagesLayout::Ra1, 7, area, none),
                         MessagesLayout::Ra1, in_order(7, area)});
    }
    // 2.x of a board being set up: no names, 4 records (896 bytes) and 200 (44 800).
    for (std::size_t records : {4, 200})
        files.push_back({"Ra2_" + std::to_string(records) + "_records_no_names",
                         areas_file(MessagesLayout::Ra2, records, unnamed_area, none), MessagesLayout::Ra2,
                         in_order(records, unnamed_area)});
    // 2.5x areas out of order, above 200 and numbered twice: only areas 3, 1 and 5 are sure.
    {
        const unsigned numbers[] = {3, 1, 201, 7, 5, 7, 1000};
        const auto number = [&](std::size_t k) { return numbers[k - 1]; };
        files.push_back({"Ra2_numbers_out_of_order_above_200_twice",
                         areas_file(MessagesLayout::Ra2, 7, named_area, number),
                         MessagesLayout::Ra2,
                         {{3, named_area(1)}, {1, named_area(2)}, {5, named_area(5)}},
                         4});
    }
    // 2.x areas kept as JAM bases beside Hudson ones: converted alike.
    {
        std::string file = areas_file(MessagesLayout::Ra2, 4, named_area, own);
        for (std::size_t k : {1, 3}) file[k * 224 + 47] = static_cast<char>(file[k * 224 + 47] | 0x80);
        files.push_back({"Ra2_jam_areas", file, MessagesLayout::Ra2, in_order(4, named_area)});
    }
    // Record counts of both layouts, numbered 2.5x areas for 2.x.
    for (std::size_t records : {0, 1, 199, 200, 201, 1000}) {
        const std::size_t above = records > 200 ? records - 200 : 0;
        files.push_back({"Ra1_" + std::to_string(records) + "_records",
                         areas_file(MessagesLayout::Ra1, records, named_area, none), MessagesLayout::Ra1,
                         in_order(records, named_area), above});
        if (records == 0) continue;  // an empty file is read as 1.x
        files.push_back({"Ra2_" + std::to_string(records) + "_records",
                         areas_file(MessagesLayout::Ra2, records, named_area, own), MessagesLayout::Ra2,
                         in_order(records, named_area), above});
    }
    // 2.0x areas (896 bytes, both sizes) whose spare bytes other programs have written: the first
    // of the free bytes at the end, or the unused word behind the area number.
    for (const auto& [spare, at] : {std::pair{"free_byte", 217}, std::pair{"unused_word", 2}}) {
        const auto area = [](std::size_t k) {
            RaArea a = named_area(k);
            a.noise = true;
            return a;
        };
        std::string file = areas_file(MessagesLayout::Ra2, 4, area, none);
        for (std::size_t k = 0; k < 4; ++k) file[k * 224 + at] = 1;
        files.push_back({std::string("Ra2_4_records_") + spare + "_set", file, MessagesLayout::Ra2, in_order(4, area)});
    }
    // 1792 bytes (14 records of 1.x, 8 of 2.x) with every setting filled in, names shortened over
    // older ones (their stale characters behind them) or of blanks only.
    for (MessagesLayout layout : {MessagesLayout::Ra1, MessagesLayout::Ra2}) {
        const bool ra1 = layout == MessagesLayout::Ra1;
        const auto area = [](std::size_t k) {
            RaArea a = k % 3 == 0 ? RaArea{std::string(10, ' '), 20, 5, 90} : named_area(k);
            a.noise = true;
            return a;
        };
        std::string file = areas_file(layout, ra1 ? 14 : 8, area, none);
        const std::size_t size = ra1 ? 128 : 224, name = ra1 ? 0 : 4;
        for (std::size_t at = 0; at < file.size(); at += size) {
            const std::size_t length = static_cast<unsigned char>(file[at + name]);
            file.replace(at + name + 1 + length, 40 - length, std::string(40 - length, 'z'));
        }
        files.push_back({std::string(ra1 ? "Ra1_14" : "Ra2_8") + "_records_stale_and_blank_names", file, layout,
                         in_order(ra1 ? 14 : 8, area)});
    }
    // An empty record between numbered areas claims nothing (896 bytes, both sizes).
    {
        const std::vector<std::pair<std::string, unsigned>> records{{"ONE", 1}, {"", 0}, {"TWO", 2}, {"FOUR", 4}};
        std::string file;
        std::map<std::size_t, RaArea> table;
        for (const auto& [name, number] : records) {
            const RaArea a{name, 30, 7, 500};
            file += name.empty() ? std::string(224, '\0') : ra2_bytes(a, number);
            if (!name.empty()) table[number] = a;
        }
        files.push_back({"Ra2_empty_record_between_numbered", file, MessagesLayout::Ra2, table});
    }
    // An empty 1.x record leaves its area empty.
    {
        std::string file = ra_bytes(named_area(1)) + std::string(128, '\0') + ra_bytes(named_area(3));
        files.push_back({"Ra1_empty_record", file, MessagesLayout::Ra1, {{1, named_area(1)}, {3, named_area(3)}}});
    }
    // 250 numbered areas in shuffled order: those numbered up to 200 land at their numbers, from
    // wherever they stand in the file.
    {
        std::vector<unsigned> numbers(250);
        for (unsigned k = 0; k < 250; ++k) numbers[k] = k + 1;
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(29));
        const auto number = [&](std::size_t k) { return numbers[k - 1]; };
        const auto area = [&](std::size_t k) { return named_area(numbers[k - 1]); };
        files.push_back({"Ra2_250_numbered_shuffled", areas_file(MessagesLayout::Ra2, 250, area, number),
                         MessagesLayout::Ra2, in_order(200, named_area), 50});
    }
    // A record numbered 0 in a numbered file is left out; it claims no position.
    {
        const auto number = [](std::size_t k) { return k == 2 ? 0u : static_cast<unsigned>(k); };
        files.push_back({"Ra2_unnumbered_in_numbered",
                         areas_file(MessagesLayout::Ra2, 3, named_area, number),
                         MessagesLayout::Ra2,
                         {{1, named_area(1)}, {3, named_area(3)}},
                         1});
    }
    // Files that do not tell: every reading possible and none with clearly more signs, or none
    // possible, and the readings' areas differ.
    files.push_back({"Untold_896_bytes_of_1", std::string(896, '\1'), std::nullopt, {}});
    files.push_back({"Untold_896_blanks", std::string(896, ' '), std::nullopt, {}});
    // A last record cut short, in sizes that are whole records of neither layout.
    files.push_back({"Ra1_partial_last_record",
                     areas_file(MessagesLayout::Ra1, 3, named_area, none) + std::string(50, 'x'), MessagesLayout::Ra1,
                     in_order(3, named_area)});
    files.push_back({"Ra2_partial_last_record",
                     areas_file(MessagesLayout::Ra2, 3, unnamed_area, none) + std::string(100, '\0'),
                     MessagesLayout::Ra2, in_order(3, unnamed_area)});
    return files;
}

// The whole table VELD-RA must write for a hostile file.
inline std::string expected_table(const HostileFile& hostile) {
    std::string table(200 * 148, '\0');
    for (const auto& [number, area] : hostile.table) table.replace((number - 1) * 148, 148, expected_area(area));
    return table;
}

}  // namespace ra_fixture
