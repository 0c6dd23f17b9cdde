#include "common/messages_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    return {"Area " + std::to_string(k), static_cast<unsigned>(k % 256), 3, static_cast<unsigned>(k * 300), 2, 2, 0,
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
        MessagesLayout want;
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
        {"all blank, 44 800 bytes", std::string(44800, ' '), MessagesLayout::Ra1},
    };
    for (std::size_t records : {1, 4, 200, 250})  // 4 records are 896 bytes
        for (bool numbered : {false, true})
            cases.push_back({"2.x, " + std::to_string(records) + (numbered ? " numbered" : "") + " records",
                             ra2_file(records, numbered, every), MessagesLayout::Ra2});
    for (const Case& c : cases) EXPECT_EQ(choose_layout(c.file.size(), bytes_of(c.file)).layout, c.want) << c.what;
}

// As much of a file as the converter reads.
std::span<const std::uint8_t> file_start(const std::string& file) {
    return bytes_of(file).first(std::min(file.size(), MESSAGES_READ_SIZE));
}

// The layout by the size where the size tells, by the content where it does not; and each area
// where the rule puts it.
TEST(MessagesLayout, HostileFilesReadAsTheRuleSays) {
    for (const ra_fixture::HostileFile& hostile : ra_fixture::hostile_files()) {
        SCOPED_TRACE(hostile.what);
        const std::size_t size = hostile.file.size();
        const LayoutChoice choice = choose_layout(size, file_start(hostile.file));
        EXPECT_EQ(choice.layout, hostile.layout);
        const bool by_size = (size % 128 == 0) != (size % 224 == 0);
        EXPECT_EQ(choice.basis, by_size ? LayoutBasis::Size : LayoutBasis::Content);
        const std::size_t records = whole_records(choice.layout, file_start(hostile.file).size());
        const auto places = area_places(choice.layout, file_start(hostile.file), records);
        std::set<std::size_t> placed;
        for (const auto& place : places)
            if (place) placed.insert(*place + 1);
        std::set<std::size_t> want;
        for (const auto& entry : hostile.table) want.insert(entry.first);
        EXPECT_EQ(placed, want);
    }
}

// What the operator names wins over every guess, the shape of the file included.
TEST(MessagesLayout, GivenLayoutWins) {
    const std::string ra1 = ra1_file(6);
    for (MessagesLayout given : {MessagesLayout::Ra1, MessagesLayout::Ra2}) {
        const LayoutChoice choice = choose_layout(ra1.size(), bytes_of(ra1), given);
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

TEST(MessagesLayout, AreaPlacesAndFormats) {
    struct Case {
        std::vector<unsigned> numbers;
        std::vector<std::optional<std::size_t>> places;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 2}},                                    // 2.0x: by position
        {{2, 1, 3}, {1, 0, 2}},                                    // 2.5x: by number
        {{0, 1}, {std::nullopt, std::nullopt}},                    // position 1 and number 1 collide
        {{200, 201, 65535}, {199, std::nullopt, std::nullopt}},    // above the table
        {{4, 4, 4, 9}, {std::nullopt, std::nullopt, std::nullopt, 8}},
    };
    for (const Case& c : cases) {
        std::string file;
        for (unsigned n : c.numbers) file += ra_fixture::ra2_bytes(area(1), n);
        EXPECT_EQ(area_places(MessagesLayout::Ra2, bytes_of(file), c.numbers.size()), c.places);
        EXPECT_EQ(area_places(MessagesLayout::Ra1, bytes_of(file), 2), (std::vector<std::optional<std::size_t>>{0, 1}));
    }
    std::string jam = ra_fixture::ra2_bytes(area(1), 1);
    EXPECT_EQ(area_format(MessagesLayout::Ra2, bytes_of(jam)), "Hudson");
    jam[47] = static_cast<char>(0x80 | 0x02);
    EXPECT_EQ(area_format(MessagesLayout::Ra2, bytes_of(jam)), "JAM");
    EXPECT_EQ(area_format(MessagesLayout::Ra1, bytes_of(jam).first(128)), "Hudson");  // no such bit in 1.x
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
        {field(std::string(40, 'N'), 41), false},            // longer than the field
        {field("Caf\x82 \xAE" "Echo\xAF \xFF", 12), true},  // accented letters, quotes, blank 255
        {field("Ok\x07", 3), false},                         // a control code
        {field("Ok\x7F", 3), false},                         // DEL
        {field("Ok\x01\x02", 2), true},                      // bytes behind the name do not count
        {field("Ok", 3), false},                             // a counted zero
    };
    for (const Case& c : cases) EXPECT_EQ(filled_string(bytes_of(c.field), {0, 40}), c.want) << c.field;
}

TEST(MessagesLayout, WholeRecordsUpToTheTable) {
    struct Case {
        MessagesLayout layout;
        std::size_t bytes, records;
    } cases[] = {
        {MessagesLayout::Ra1, 0, 0},     {MessagesLayout::Ra1, 130, 1},   {MessagesLayout::Ra1, 896, 7},
        {MessagesLayout::Ra1, 44800, 200}, {MessagesLayout::Ra2, 223, 0}, {MessagesLayout::Ra2, 896, 4},
        {MessagesLayout::Ra2, 44800, 200}, {MessagesLayout::Ra2, 60000, 200},
    };
    for (const Case& c : cases) EXPECT_EQ(whole_records(c.layout, c.bytes), c.records) << c.bytes;
}

}  // namespace
}  // namespace common
