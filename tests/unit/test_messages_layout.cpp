#include "common/messages_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "programs/ra_fixture.hpp"

namespace common {
namespace {

using ra_fixture::RaArea;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Area k as a board would hold it: varied limits, and every other one with security levels,
// an origin line and (in 2.x) a JAM path filled in.
RaArea area(std::size_t k) {
    return {"Area " + std::to_string(k),
            static_cast<unsigned>(k % 256),
            3,
            static_cast<unsigned>(k * 300),
            2,
            2,
            0,
            k % 2 == 0};
}

std::string ra1_file(std::size_t records) {
    std::string file;
    for (std::size_t k = 1; k <= records; ++k) file += ra_fixture::ra_bytes(area(k));
    return file;
}

// `named` picks the areas that have a name; the others are empty slots with limits of 0.
std::string ra2_file(std::size_t records, bool numbered, const std::function<bool(std::size_t)>& named) {
    std::string file;
    for (std::size_t k = 1; k <= records; ++k)
        file += ra_fixture::ra2_bytes(named(k) ? area(k) : RaArea{}, numbered ? static_cast<unsigned>(k) : 0);
    return file;
}

bool every(std::size_t) { return true; }

TEST(MessagesLayout, ChosenFromTheNames) {
    const std::set<std::size_t> far_apart{3, 97, 198};
    const auto few = [&](std::size_t k) { return far_apart.count(k) == 1; };
    struct Case {
        std::string what;
        std::string file;
        std::optional<MessagesLayout> want;  // none: the file does not tell
    };
    std::vector<Case> cases = {
        {"1.x, 0 records", ra1_file(0), MessagesLayout::Ra1},
        {"1.x, 1 record", ra1_file(1), MessagesLayout::Ra1},
        {"1.x, 7 records (896 bytes)", ra1_file(7), MessagesLayout::Ra1},
        {"1.x, 200 records", ra1_file(200), MessagesLayout::Ra1},
        {"1.x, 350 records (44 800 bytes)", ra1_file(350), MessagesLayout::Ra1},
        {"2.x, 200 records, 3 of them named", ra2_file(200, false, few), MessagesLayout::Ra2},
        {"2.x, 200 numbered records, 3 of them named", ra2_file(200, true, few), MessagesLayout::Ra2},
        {"all zero, 44 800 bytes", std::string(44800, '\0'), MessagesLayout::Ra1},
        {"all blank, 44 800 bytes", std::string(44800, ' '), std::nullopt},
    };
    for (std::size_t records : {1, 4, 200, 250})  // 4 records are 896 bytes
        for (bool numbered : {false, true})
            cases.push_back({"2.x, " + std::to_string(records) + (numbered ? " numbered" : "") + " records",
                             ra2_file(records, numbered, every), MessagesLayout::Ra2});
    for (const Case& c : cases) {
        const LayoutChoice choice = choose_layout(bytes_of(c.file));
        EXPECT_EQ(choice.told() ? std::optional(choice.layout) : std::nullopt, c.want) << c.what;
    }
}

// The layout by the size where the size tells, by the content where it does not, or refused; and
// each area where the rule puts it, the others counted as left out.
TEST(MessagesLayout, HostileFilesReadAsTheRuleSays) {
    for (const ra_fixture::HostileFile& hostile : ra_fixture::hostile_files()) {
        SCOPED_TRACE(hostile.what);
        const std::size_t size = hostile.file.size();
        const LayoutChoice choice = choose_layout(bytes_of(hostile.file));
        const bool by_size = (size % 128 == 0) != (size % 224 == 0);
        if (!hostile.layout) {
            EXPECT_EQ(choice.basis, LayoutBasis::Untold);
            continue;
        }
        EXPECT_EQ(choice.layout, *hostile.layout);
        EXPECT_EQ(choice.basis == LayoutBasis::Size, by_size);
        const AreaPlaces places = area_places(choice.layout, bytes_of(hostile.file));
        std::set<std::size_t> placed;
        for (const auto& place : places.places)
            if (place) placed.insert(*place + 1);
        std::set<std::size_t> want;
        for (const auto& entry : hostile.table) want.insert(entry.first);
        EXPECT_EQ(placed, want);
        EXPECT_EQ(places.left_out(), hostile.left_out);
    }
}

// Valid files of random content, of sizes that do not tell (multiples of 896 bytes, or with a last
// record cut short): each record as its release may write it, every field in its range, strings of
// printable characters with anything behind them, security levels, flags, groups, unused and free
// bytes anything at all, some records empty. Each is read in its own layout, or not told: never in
// the other one. And few are left untold.
class RandomRecords {
public:
    explicit RandomRecords(unsigned seed) : random_(seed) {}

    std::string file(MessagesLayout layout, std::size_t blocks, bool settings, bool numbered) {
        const bool ra2 = layout == MessagesLayout::Ra2;
        std::string file;
        for (std::size_t k = 0; k < blocks * (ra2 ? 4 : 7); ++k)
            file += below(5) == 0 ? std::string(ra2 ? 224 : 128, '\0')
                    : ra2         ? ra2_record(settings, numbered ? 1 + below(300) : 0)
                                  : ra1_record(settings);
        return file;
    }
    // The first bytes of one more record, as many as leave the size a whole number of neither.
    std::string cut_short(MessagesLayout layout, const std::string& file) {
        const std::string next = layout == MessagesLayout::Ra2 ? ra2_record(true, 0) : ra1_record(true);
        std::size_t part = 1 + below(static_cast<unsigned>(next.size() - 1));
        while ((file.size() + part) % 128 == 0 || (file.size() + part) % 224 == 0) --part;
        return file + next.substr(0, part);
    }

private:
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
    void bytes(std::string& r, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) r[i] = static_cast<char>(below(256));
    }
    void string(std::string& r, std::size_t at, std::size_t capacity) {
        const std::size_t length = below(3) == 0 ? 0 : below(static_cast<unsigned>(capacity + 1));
        r[at] = static_cast<char>(length);
        for (std::size_t i = 0; i < length; ++i)
            r[at + 1 + i] = static_cast<char>(0x20 + below(0x5F) + (below(4) == 0 ? 0x60 : 0));
        if (below(2) == 0) bytes(r, at + 1 + length, at + 1 + capacity);  // what an older string left
    }
    std::string ra1_record(bool settings) {
        std::string r(128, '\0');
        string(r, 0, 40);
        r[41] = static_cast<char>(below(3));
        r[42] = static_cast<char>(below(4));
        r[43] = static_cast<char>(below(2));
        bytes(r, 44, 48);  // the keep limits
        if (!settings) return r;
        bytes(r, 48, 66);
        string(r, 66, 60);
        bytes(r, 127, 128);
        return r;
    }
    std::string ra2_record(bool settings, unsigned number) {
        std::string r(224, '\0');
        r[0] = static_cast<char>(number & 0xFF);
        r[1] = static_cast<char>(number >> 8);
        if (below(4) == 0) bytes(r, 2, 4);  // the unused pair
        string(r, 4, 40);
        r[45] = static_cast<char>(below(5));
        r[46] = static_cast<char>(below(5));
        bytes(r, 47, 52);  // attributes and the keep limits
        if (settings) {
            bytes(r, 52, 82);
            string(r, 82, 60);
            bytes(r, 143, 145);
            string(r, 145, 60);
            bytes(r, 206, 217);
        }
        if (below(4) == 0) bytes(r, 217, 224);  // the free bytes
        return r;
    }

    std::mt19937 random_;
};

TEST(MessagesLayout, RandomValidFilesAreReadRightOrRefused) {
    RandomRecords random(29);
    std::size_t files = 0, untold = 0;
    for (MessagesLayout layout : {MessagesLayout::Ra1, MessagesLayout::Ra2})
        for (std::size_t blocks : {1, 2, 4})
            for (bool settings : {false, true})
                for (bool numbered : {false, true})
                    for (bool cut : {false, true})
                        for (int i = 0; i < 60; ++i) {
                            std::string file = random.file(layout, blocks, settings, numbered);
                            if (cut) file = random.cut_short(layout, file);
                            const LayoutChoice choice = choose_layout(bytes_of(file));
                            ++files;
                            untold += !choice.told();
                            const bool either = !choice.told() || choice.basis == LayoutBasis::Either;
                            EXPECT_TRUE(either || choice.layout == layout)
                                << layout_name(layout) << ", " << blocks << " blocks, settings " << settings
                                << ", numbered " << numbered << ", cut " << cut << ", file " << i;
                        }
    EXPECT_LT(untold * 20, files) << untold << " of " << files << " left untold";
}

// What the operator names wins over every guess, the shape of the file included.
TEST(MessagesLayout, GivenLayoutWins) {
    const std::string ra1 = ra1_file(6);
    for (MessagesLayout given : {MessagesLayout::Ra1, MessagesLayout::Ra2}) {
        const LayoutChoice choice = choose_layout(bytes_of(ra1), given);
        EXPECT_EQ(choice.layout, given);
        EXPECT_EQ(choice.basis, LayoutBasis::Given);
    }
}

TEST(MessagesLayout, GivenLayoutFromOptionOrVariable) {
    using Text = std::optional<std::string_view>;
    struct Case {
        Text option, variable;
        std::optional<MessagesLayout> want;
        std::string refused;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {std::nullopt, "", std::nullopt, ""},  // set but empty: as unset
        {"1.x", std::nullopt, MessagesLayout::Ra1, ""},
        {"2.x", "1.x", MessagesLayout::Ra2, ""},  // the option wins
        {std::nullopt, "2.x", MessagesLayout::Ra2, ""},
        {"2", std::nullopt, std::nullopt, "--layout '2' is none of 1.x or 2.x"},
        {"", "1.x", std::nullopt, "--layout '' is none of 1.x or 2.x"},
        {std::nullopt, "2.X", std::nullopt, "VELDOR_RA_LAYOUT '2.X' is none of 1.x or 2.x"},
    };
    for (const Case& c : cases) {
        const GivenLayout given = given_layout(c.option, c.variable);
        EXPECT_EQ(given.layout, c.want) << c.option.value_or("-") << " " << c.variable.value_or("-");
        EXPECT_EQ(given.refused, c.refused);
    }
}

// Where 2.x records go by their numbers (0 for a 2.0x one; none for an empty record), and why the
// others are left out.
TEST(MessagesLayout, AreaPlacesAndFormats) {
    constexpr int EMPTY = -1;
    using Places = std::vector<std::optional<std::size_t>>;
    struct Case {
        std::vector<int> numbers;
        Places places;
        std::size_t above = 0, shared = 0, unnumbered = 0;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 2}},                                     // 2.0x: by position
        {{2, 1, 3}, {1, 0, 2}},                                     // 2.5x: by number
        {{0, 1}, {std::nullopt, 0}, 0, 0, 1},                       // a 2.0x record among numbered ones
        {{200, 201, 65535}, {199, std::nullopt, std::nullopt}, 2},  // above the table
        {{4, 4, 4, 9}, {std::nullopt, std::nullopt, std::nullopt, 8}, 0, 3},
        {{1, EMPTY, 2}, {0, std::nullopt, 1}},  // an empty record claims nothing
        {{0, EMPTY, 0}, {0, std::nullopt, 2}},  // in 2.0x too
        {{EMPTY, EMPTY}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        std::string file;
        for (int n : c.numbers)
            file += n == EMPTY ? std::string(224, '\0') : ra_fixture::ra2_bytes(area(1), static_cast<unsigned>(n));
        const AreaPlaces places = area_places(MessagesLayout::Ra2, bytes_of(file));
        EXPECT_EQ(places.places, c.places);
        EXPECT_EQ(places.above, c.above);
        EXPECT_EQ(places.shared, c.shared);
        EXPECT_EQ(places.unnumbered, c.unnumbered);
    }
    // 1.x by position: above 200 left out, an empty record claiming nothing.
    std::string ra1 = ra1_file(202);
    ra1.replace(128, 128, std::string(128, '\0'));
    const AreaPlaces places = area_places(MessagesLayout::Ra1, bytes_of(ra1));
    EXPECT_EQ(places.places[0], 0u);
    EXPECT_EQ(places.places[1], std::nullopt);
    EXPECT_EQ(places.places[199], 199u);
    EXPECT_EQ(places.above, 2u);
    EXPECT_EQ(left_out_text(places), "2 left out of the area table (2 above area 200)");

    std::string jam = ra_fixture::ra2_bytes(area(1), 1);
    EXPECT_EQ(area_format(MessagesLayout::Ra2, bytes_of(jam)), "Hudson");
    jam[47] = static_cast<char>(0x80 | 0x02);
    EXPECT_EQ(area_format(MessagesLayout::Ra2, bytes_of(jam)), "JAM");
    EXPECT_EQ(area_format(MessagesLayout::Ra1, bytes_of(jam).first(128)), "Hudson");  // no such bit in 1.x
}

// A 2.x record's unused and free bytes do not make it less empty.
TEST(MessagesLayout, EmptyRecords) {
    std::string spare(224, '\0');
    spare[2] = spare[3] = spare[217] = spare[223] = 1;
    EXPECT_TRUE(empty_record(MessagesLayout::Ra2, bytes_of(spare)));
    for (std::size_t at : {0, 4, 45, 216}) {
        std::string set(224, '\0');
        set[at] = 1;
        EXPECT_FALSE(empty_record(MessagesLayout::Ra2, bytes_of(set))) << at;
    }
    std::string ra1(128, '\0');
    EXPECT_TRUE(empty_record(MessagesLayout::Ra1, bytes_of(ra1)));
    ra1[127] = 1;
    EXPECT_FALSE(empty_record(MessagesLayout::Ra1, bytes_of(ra1)));
}

TEST(MessagesLayout, WellFormedName) {
    const auto field = [](std::string counted, std::size_t length) {
        std::string f(41, '\0');
        f[0] = static_cast<char>(length);
        f.replace(1, counted.size(), counted);
        return f;
    };
    struct Case {
        std::string field;
        bool want;
    } cases[] = {
        {field("", 0), false},
        {field("A", 1), true},
        {field(std::string(40, 'N'), 40), true},
        {field(std::string(40, 'N'), 41), false},  // longer than the field
        {field("Caf\x82 \xAE"
               "Echo\xAF \xFF",
               12),
         true},                          // accented letters, quotes, blank 255
        {field("Ok\x07", 3), false},     // a control code
        {field("Ok\x7F", 3), false},     // DEL
        {field("Ok\x01\x02", 2), true},  // bytes behind the name do not count
        {field("Ok", 3), false},         // a counted zero
    };
    for (const Case& c : cases) EXPECT_EQ(filled_string(bytes_of(c.field), {0, 40}), c.want) << c.field;
}

// The words every tool uses for a file's records and for one that does not tell its layout.
TEST(MessagesLayout, RecordsAndUntoldText) {
    struct Case {
        std::size_t record;
        std::uint64_t bytes;
        std::string text;
    } cases[] = {
        {128, 0, "0 records"},
        {128, 896, "7 records"},
        {224, 1220, "5 records and a last one cut short (100 of 224 bytes)"},
        {224, 223, "0 records and a last one cut short (223 of 224 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(records_text(c.record, c.bytes), c.text);
    EXPECT_EQ(untold_text("MESSAGES.RA", 896),
              "MESSAGES.RA does not tell which RemoteAccess release wrote it (1.x: 7 records of 128 bytes, or 2.x: 4 "
              "records of 224 bytes); name it with --layout=1.x or --layout=2.x, or VELDOR_RA_LAYOUT");
}

}  // namespace
}  // namespace common
