// veld-table on a Hudson message base that a small generator writes: the survey's counts against a
// reckoning of our own, its text and JSON, a base cut short or with headers that do not read, where
// the base is looked for, the base's files as kinds of show and check, and nothing ever written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted.hpp"
#include "table/veld_table.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using scripted::TestSystem;

// Bits of the attribute byte at offset 24 of a header. LOCAL is set on some generated messages but
// reckoned() does not look at it, so a survey that let it change a count would fail to match.
constexpr std::uint8_t DELETED = 0x01, RECEIVED = 0x10, LOCAL = 0x40;
// Message ages count back from this fixed day, so results do not depend on the clock. Being early
// in January, it puts an age of 5 in the year before: 12-29-26.
const std::chrono::sys_days TODAY{std::chrono::year(2027) / 1 / 3};
// Must name the same day as TODAY: it is passed as --today, while the ages turn into dates through
// TODAY.
constexpr const char* TODAY_TEXT = "2027-01-03";

// What one run leaves behind: the exit code and the two output streams, kept apart so that a test
// can demand an empty or exact error text.
struct Result {
    int code;
    std::string out, err;
};

// Runs the program inside the test process on the test's own files, with an empty standard input.
// The drive mapping goes in through `io` and not through the process environment, so one case
// cannot leak into the next; left out, it stays unset.
Result veld_table(TestSystem& t, const std::vector<std::string>& args, std::optional<std::string> drives = {}) {
    std::istringstream in;
    std::ostringstream out, err;
    table::Io io{t.files(), in, out, err, false};
    io.drives_variable = std::move(drives);
    const int code = table::run_veld_table(args, io);
    return {code, out.str(), err.str()};
}

// A length byte, the text, then zeros up to `capacity`, so the field takes capacity + 1 bytes:
// pascal("All", 35) is 36 bytes long. The text must not be longer than `capacity`, or the unsigned
// subtraction wraps and the padding cannot be built.
std::string pascal(const std::string& text, std::size_t capacity) {
    std::string field(1, static_cast<char>(text.size()));
    return field + text + std::string(capacity - text.size(), '\0');
}
// Two bytes, low byte first: 9999 (0x270F) becomes 0F 27. Only the low 16 bits are kept, which is
// why 0xFFFF can mark a deleted message in the index.
std::string word(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A post date `age` days before TODAY, as the base writes it: MM-DD-YY.
std::string post_date(int age) {
    const std::chrono::year_month_day date{TODAY - std::chrono::days(age)};
    char text[16];
    // The year is cut to two digits and padded, so the text is 8 characters long and fills the
    // 8-byte date field exactly.
    std::snprintf(text, sizeof text, "%02u-%02u-%02d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()) % 100);
    return text;
}
// The same day as post_date() gives for that age, but in the form the survey prints: an age of 5
// is 2026-12-29.
std::string iso(int age) {
    const std::chrono::year_month_day date{TODAY - std::chrono::days(age)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

struct Message {
    unsigned board;
    int age;  // days before TODAY
    std::uint8_t attr = 0;
    // When set, it is written in place of the date worked out from `age`, which lets a test store
    // a date that does not exist, such as 13-45-26.
    std::string date = {};  // the post date as stored, where it is not the age's
};

struct AreaSetting {
    unsigned area;
    std::string name;
    unsigned killold, killrcvd, keepcnt;
};

// Builds the bytes of VELDOR2.DAT: 200 records of 148 bytes, area 1 first. Records not listed stay
// all zero, which gives them an empty name and no limits. Area numbers must lie within 1 to 200,
// since the offset is worked out from area - 1.
std::string area_table(const std::vector<AreaSetting>& areas) {
    std::string table(200 * 148, '\0');
    for (const AreaSetting& a : areas) {
        std::string record = pascal(a.name, 40);
        // The name takes bytes 0 to 40; zeros fill up to offset 106, where the three limits start.
        record.resize(106, '\0');
        // The limits are stored in the opposite order to AreaSetting's fields: KEEPCNT at 106,
        // KILLRCVD at 108, KILLOLD at 110.
        record += word(a.keepcnt) + word(a.killrcvd) + word(a.killold);
        // Replaces as many bytes as it writes, so later records do not move. Area 7 starts at 6 *
        // 148 = 888.
        table.replace((a.area - 1) * 148, record.size(), record);
    }
    return table;
}

// The five files of a base holding `messages`, numbered from 1 in order, each with a block of text.
struct Base {
    std::string info, index, to_index, headers, text;
};

// Writes the same messages into all five files so that they agree with each other. Tests that need
// a fault change the returned strings before or after writing them, relying on the fixed record
// sizes: 187 bytes in the headers, 3 in the index, 36 in the To index, 256 in the text.
Base base_of(const std::vector<Message>& messages) {
    Base base;
    std::vector<unsigned> active(200, 0);
    unsigned total = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        const unsigned number = static_cast<unsigned>(i + 1);
        const bool deleted = m.attr & DELETED;
        // Offsets 0 to 26: the number, 6 zero bytes, the first text block at 8, the block count at
        // 10, 12 zero bytes, the attributes at 24, a zero, the board at 26. Message i + 1 owns the
        // single block i, so blocks count from 0 while messages count from 1.
        std::string header = word(number) + std::string(6, '\0') + word(static_cast<unsigned>(i)) + word(1) +
                             std::string(12, '\0') + static_cast<char>(m.attr) + '\0' + static_cast<char>(m.board);
        // The time starts at 27 and the date at 33, so the date's text begins at 34, after its
        // length byte. The three longer fields bring the record to 187 bytes.
        header += pascal("10:00", 5) + pascal(m.date.empty() ? post_date(m.age) : m.date, 8) + pascal("All", 35) +
                  pascal("Sysop", 35) + pascal("Message " + std::to_string(number), 72);
        base.headers += header;
        // A deleted message keeps its number in the header, but its index entry holds 0xFFFF. The
        // entry itself stays, since index and headers are matched by position.
        base.index += word(deleted ? 0xFFFF : number) + static_cast<char>(m.board);
        // Deleted is asked first, so a message that is both deleted and received is written as
        // deleted.
        base.to_index += pascal(deleted ? "* Deleted *" : m.attr & RECEIVED ? "* Received *" : "All", 35);
        base.text += pascal("Text of message " + std::to_string(number), 255);
        // Deleted messages and boards outside 1 to 200 are not counted. The range check also keeps
        // board 0, which one test uses, from indexing before the start of `active`.
        if (!deleted && m.board >= 1 && m.board <= 200) ++active[m.board - 1], ++total;
    }
    // Lowest number, highest number and total, then 200 counts: 6 + 400 = 406 bytes. The count for
    // board b therefore sits at 6 + 2 * (b - 1).
    base.info = word(1) + word(static_cast<unsigned>(messages.size())) + word(total);
    for (unsigned count : active) base.info += word(count);
    return base;
}

void write_base(TestSystem& t, const fs::path& dir, const Base& base) {
    fs::create_directories(dir);
    t.write_file(dir / "MSGINFO.BBS", base.info);
    t.write_file(dir / "MSGIDX.BBS", base.index);
    t.write_file(dir / "MSGTOIDX.BBS", base.to_index);
    t.write_file(dir / "MSGHDR.BBS", base.headers);
    t.write_file(dir / "MSGTXT.BBS", base.text);
}

// 30 areas with limits of every sort, and messages dated on each side of each limit.
std::vector<AreaSetting> thirty_areas() {
    std::vector<AreaSetting> areas;
    for (unsigned k = 0; k < 30; ++k) {
        // The moduli 4, 3 and 5 switch the limits off in different areas, so they are met alone
        // and together. Area 1 (k = 0) has none of them; area 43 (k = 7) has KILLOLD 59, KILLRCVD
        // 17 and KEEPCNT 117.
        const unsigned killold = k % 4 == 0 ? 0 : 10 + 7 * k;
        const unsigned killrcvd = k % 3 == 0 ? 0 : 3 + 2 * k;
        // messages_for() puts 160 messages in each area, so a KEEPCNT of 161 or more, from k = 11
        // on, removes nothing, while the smaller ones can.
        const unsigned keepcnt = k % 5 == 0 ? 0 : 40 + 11 * k;
        // Areas 1, 7, 13 and so on to 175. The gaps leave numbers without a record, such as 2 and
        // 200, for the tests to use.
        areas.push_back({1 + 6 * k, "Area " + std::to_string(k), killold, killrcvd, keepcnt});
    }
    return areas;
}

std::vector<Message> messages_for(const std::vector<AreaSetting>& areas, unsigned unnamed_board) {
    // The fixed seed and the plain remainders give the same messages on each run and with each
    // standard library, which the library's distributions would not promise. A draw added or
    // removed below shifts the values of all messages after it.
    std::mt19937 random(30);
    std::vector<Message> messages;
    for (int round = 0; round < 160; ++round) {
        for (const AreaSetting& a : areas) {
            // A third on the edges of the two day limits, the rest anywhere in two years.
            const int edge = static_cast<int>(round % 6 < 3 ? a.killold : a.killrcvd) + round % 3 - 1;
            const int age = round % 3 == 0 ? std::max(edge, 0) : static_cast<int>(random() % 730);
            std::uint8_t attr = random() % 3 == 0 ? RECEIVED : 0;
            if (random() % 10 == 0) attr |= DELETED;
            if (random() % 4 == 0) attr |= LOCAL;
            messages.push_back({a.area, age, attr});
        }
        // One message a round, 160 in all, 0 to 49 days old. None is deleted, so the board's count
        // is exactly 160.
        messages.push_back({unnamed_board, round % 50, 0});
    }
    return messages;
}

// What the limits remove from an area, reckoned message by message as the reading says it: a
// message more days old than KILLOLD, a received one more days old than KILLRCVD, then the lowest
// numbered of what is left down to KEEPCNT.
struct Expected {
    // `messages` counts what is active before a limit applies. The three counts by limit are each
    // taken alone and may overlap, so `all` can be less than their sum.
    unsigned messages = 0, received = 0, killold = 0, killrcvd = 0, keepcnt = 0, all = 0;
    // -1 stands for no message seen yet, so reckoned() needs ages of 0 or more.
    int oldest_age = -1, newest_age = -1;
};

// Works out independently of the program what the survey should report for one area. The order of
// `messages` matters, because it is the number order KEEPCNT goes by.
Expected reckoned(const AreaSetting& a, const std::vector<Message>& messages) {
    Expected e;
    std::vector<bool> left;  // of the area's active messages, in number order
    for (const Message& m : messages) {
        if (m.board != a.area || (m.attr & DELETED)) continue;
        const bool received = m.attr & RECEIVED;
        ++e.messages;
        e.received += received;
        e.oldest_age = std::max(e.oldest_age, m.age);
        e.newest_age = e.newest_age < 0 ? m.age : std::min(e.newest_age, m.age);
        // A limit of 0 means there is no limit, hence the first test. The comparison is strict:
        // with KILLOLD 30, a message 30 days old stays and one 31 days old goes.
        const bool by_old = a.killold != 0 && m.age > static_cast<int>(a.killold);
        const bool by_received = a.killrcvd != 0 && received && m.age > static_cast<int>(a.killrcvd);
        e.killold += by_old;
        e.killrcvd += by_received;
        left.push_back(!by_old && !by_received);
    }
    // KEEPCNT on its own, as if the day limits did not exist. With 4 messages aged 20, 1, 2 and 3
    // days, KILLOLD 10 and KEEPCNT 2, this gives 2, although KILLOLD has already taken one of
    // them.
    if (a.keepcnt != 0 && e.messages > a.keepcnt) e.keepcnt = e.messages - a.keepcnt;
    unsigned kept = static_cast<unsigned>(std::count(left.begin(), left.end(), true));
    // Here KEEPCNT works only on what the day limits left, lowest number first. In the same
    // example 3 are left, one more goes, and `all` is 4 - 2 = 2 where the separate counts add up
    // to 3.
    for (std::size_t i = 0; i < left.size() && a.keepcnt != 0 && kept > a.keepcnt; ++i)
        if (left[i]) left[i] = false, --kept;
    e.all = e.messages - kept;
    return e;
}

// Every file under `dir`, its bytes and its time of change.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().string()] = {bytes.str(), entry.last_write_time()};
    }
    return files;
}

// A board whose table names thirty areas, with the generated base in a directory beside it. As the
// base is not in the board directory, survey() has to point to it with --base. Tests compare what
// the program reports with reckoned() over the same `areas` and `messages`.
class HudsonBase : public ::testing::Test {
protected:
    void SetUp() override {
        t.write_file("VELDOR2.DAT", area_table(areas));
        write_base(t, t.root() / "msgbase", base_of(messages));
    }
    Result survey(std::vector<std::string> more = {}) {
        std::vector<std::string> args{"survey", "--base", "../msgbase", "--today", TODAY_TEXT};
        args.insert(args.end(), more.begin(), more.end());
        return veld_table(t, args);
    }

    TestSystem t;
    // Must be declared before `messages`, which is built from it: members are initialised in the
    // order they are declared.
    const std::vector<AreaSetting> areas = thirty_areas();
    // A board that has messages but no record in the table, since thirty_areas() stops at 175.
    static constexpr unsigned UNNAMED = 200;
    const std::vector<Message> messages = messages_for(areas, UNNAMED);
};

TEST_F(HudsonBase, EveryAreaMatchesAReckoningOfItsOwn) {
    // 160 rounds of 30 areas and the unnamed board make 4960 messages.
    ASSERT_GT(messages.size(), 4000u);
    const Result run = survey({"--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Json survey = Json::parse(run.out);
    EXPECT_EQ(survey["today"], TODAY_TEXT);
    std::map<unsigned, Json> shown;
    for (const Json& area : survey["areas"]) shown[area["area"].get<unsigned>()] = area;
    // The thirty named areas and UNNAMED. The check comes before the lookups below because
    // operator[] on the map would quietly add an empty entry for a missing area.
    ASSERT_EQ(shown.size(), areas.size() + 1);
    Expected total;
    for (const AreaSetting& a : areas) {
        SCOPED_TRACE("area " + std::to_string(a.area));
        const Expected e = reckoned(a, messages);
        const Json& got = shown[a.area];
        EXPECT_EQ(got["name"], a.name);
        EXPECT_EQ(got["messages"], e.messages);
        EXPECT_EQ(got["received"], e.received);
        EXPECT_EQ(got["oldest"], iso(e.oldest_age));
        EXPECT_EQ(got["newest"], iso(e.newest_age));
        EXPECT_EQ(got["limits"], (Json{{"KILLOLD", a.killold}, {"KILLRCVD", a.killrcvd}, {"KEEPCNT", a.keepcnt}}));
        EXPECT_EQ(got["removed"],
                  (Json{{"KILLOLD", e.killold}, {"KILLRCVD", e.killrcvd}, {"KEEPCNT", e.keepcnt}, {"all", e.all}}));
        // The field appears only where MSGINFO.BBS disagrees with the headers, and base_of()
        // writes counts that agree.
        EXPECT_FALSE(got.contains("msginfo"));
        total.messages += e.messages, total.all += e.all;
    }
    // The area the table does not name keeps all of its messages, and is said to be unnamed.
    const Expected unnamed = reckoned({UNNAMED, "", 0, 0, 0}, messages);
    EXPECT_EQ(shown[UNNAMED]["name"], "");
    EXPECT_EQ(shown[UNNAMED]["messages"], unnamed.messages);
    EXPECT_EQ(shown[UNNAMED]["removed"]["all"], 0);
    EXPECT_EQ(survey["unnamed"], (Json{{"messages", unnamed.messages}, {"areas", {UNNAMED}}}));
    EXPECT_EQ(survey["total"]["messages"], total.messages + unnamed.messages);
    EXPECT_EQ(survey["total"]["removed"]["all"], total.all);
    // The limits were set to bite: each removes something somewhere, and together less than all.
    EXPECT_GT(total.all, 0u);
    EXPECT_LT(total.all, total.messages);
}

TEST_F(HudsonBase, TextFitsEightyColumnsAndOneAreaIsAskedFor) {
    const Result all = survey();
    ASSERT_EQ(all.code, 0) << all.err;
    std::istringstream lines(all.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    const unsigned unnamed = reckoned({UNNAMED, "", 0, 0, 0}, messages).messages;
    EXPECT_TRUE(all.out.ends_with("\nNot named by VELDOR2.DAT: 1 area, " + std::to_string(unnamed) + " messages\n"))
        << all.out;
    const AreaSetting& a = areas[7];  // area 43: every limit set
    const Expected e = reckoned(a, messages);
    const Result one = survey({"--area", std::to_string(a.area)});
    ASSERT_EQ(one.code, 0) << one.err;
    // Right-aligns a number in its column. The number must fit the width, as the unsigned
    // subtraction would wrap otherwise.
    auto n = [](unsigned v, std::size_t width) {
        const std::string text = std::to_string(v);
        return std::string(width - text.size(), ' ') + text;
    };
    // The area number, the name padded to 20 and the blanks around them take 26 characters, so
    // first.substr(26) starts at the MSGS column. With one area shown, the totals row repeats the
    // same figures from there on.
    const std::string first = n(a.area, 4) + " " + a.name + std::string(20 - a.name.size(), ' ') + " " +
                              n(e.messages, 6) + " " + n(e.received, 6) + " " + iso(e.oldest_age) + " " +
                              iso(e.newest_age);
    const std::string blank7(7, ' ');
    // The headers line counts the records of the whole base, deleted ones included, even when a
    // single area is asked for. The totals row leaves the limit columns blank, since limits do not
    // add up.
    EXPECT_EQ(one.out, "Message base in ../msgbase (--base)\n" + std::to_string(messages.size()) +
                           " headers, ages counted to 2027-01-03\n"
                           "AREA NAME                   MSGS   RCVD OLDEST     NEWEST     MSGINFO\n"
                           "     KILLOLD REMOVED KILLRCVD REMOVED KEEPCNT REMOVED     ALL\n" +
                           first + "\n     " + n(a.killold, 7) + " " + n(e.killold, 7) + " " + n(a.killrcvd, 8) + " " +
                           n(e.killrcvd, 7) + " " + n(a.keepcnt, 7) + " " + n(e.keepcnt, 7) + " " + n(e.all, 7) + "\n" +
                           "     all areas shown      " + first.substr(26) + "\n     " + blank7 + " " +
                           n(e.killold, 7) + " " + std::string(8, ' ') + " " + n(e.killrcvd, 7) + " " + blank7 + " " +
                           n(e.keepcnt, 7) + " " + n(e.all, 7) + "\n");
    // An area asked for is shown though it holds nothing and has no limits (area 2: no record).
    const Result nothing = survey({"--area", "2"});
    ASSERT_EQ(nothing.code, 0) << nothing.err;
    EXPECT_EQ(nothing.out.substr(nothing.out.find("\n   2 ")),
              "\n   2 (no name)                 0      0 -          -\n"
              "           -       -        -       -       -       -       0\n"
              "     all areas shown           0      0 -          -\n"
              "                   0                0               0       0\n");
}

// The limits on their edges: a message exactly N days old is kept, one a day older is not; a
// received one goes by KILLRCVD, a deleted one counts for nothing; KEEPCNT takes the lowest numbers.
TEST(HudsonSurvey, LimitsOnTheirEdges) {
    struct Case {
        const char* what;
        unsigned killold, killrcvd, keepcnt;
        std::vector<Message> messages;
        // `messages_left` is the number of active messages, before the limits remove any: the
        // first case has 3 of them and loses 1. The next three are what each limit removes alone,
        // and `all` counts a message once even if two limits take it, as in the last case.
        unsigned messages_left, by_killold, by_killrcvd, by_keepcnt, all;
    };
    // An age of -5 is stored as 01-08-27, after the day the survey counts to, and no day limit may
    // take it. In the second case the message 100 days old stays, because it was not received and
    // KILLOLD is 0.
    const std::vector<Case> cases{
        {"exactly N days old is kept", 30, 0, 0, {{5, 30}, {5, 31}, {5, 0}}, 3, 1, 0, 0, 1},
        {"received by its own limit", 0, 7, 0, {{5, 7, RECEIVED}, {5, 8, RECEIVED}, {5, 100}}, 3, 0, 1, 0, 1},
        {"deleted counts for nothing", 1, 1, 1, {{5, 50, DELETED | RECEIVED}, {5, 0}}, 1, 0, 0, 0, 0},
        {"count of what the days leave", 10, 0, 2, {{5, 20}, {5, 1}, {5, 2}, {5, 3}}, 4, 1, 0, 2, 2},
        {"future dates are young", 1, 1, 0, {{5, -5, RECEIVED}}, 1, 0, 0, 0, 0},
        {"both day limits on one", 5, 5, 0, {{5, 6, RECEIVED}}, 1, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSystem t;
        t.write_file("VELDOR2.DAT", area_table({{5, "Area", c.killold, c.killrcvd, c.keepcnt}}));
        // The base goes into the board directory, and with no VELDINFO.DAT and no --base the
        // survey finds it there as the current directory.
        write_base(t, t.board(), base_of(c.messages));
        const Result run = veld_table(t, {"survey", "--today", TODAY_TEXT, "--json"});
        ASSERT_EQ(run.code, 0) << run.err;
        const Json area = Json::parse(run.out)["areas"].at(0);
        EXPECT_EQ(area["messages"], c.messages_left);
        EXPECT_EQ(
            area["removed"],
            (Json{{"KILLOLD", c.by_killold}, {"KILLRCVD", c.by_killrcvd}, {"KEEPCNT", c.by_keepcnt}, {"all", c.all}}));
    }
}

// A header file cut short (the board writing it) and headers that do not read are one line each,
// and the rest is surveyed: exit 3.
TEST_F(HudsonBase, HeadersThatDoNotReadAreNamedAndTheRestSurveyed) {
    // The two bad messages go last, so the good ones keep their numbers and the expected error
    // lines can count on from messages.size().
    std::vector<Message> more = messages;
    more.push_back({1, 0, 0, "13-45-26"});
    more.push_back({0, 0});
    Base base = base_of(more);
    // Less than one 187-byte record, as a write that is not yet finished would leave it.
    base.headers += std::string(100, 'x');
    // Only the header file is replaced; the other four stay as SetUp() wrote them.
    t.write_file(t.root() / "msgbase" / "MSGHDR.BBS", base.headers);
    const Result run = survey({"--json"});
    EXPECT_EQ(run.code, 3);
    // The program joins the directory and the file name with the host's own separator, so the
    // expected text has to take it from the platform.
    const std::string file = "../msgbase" + std::string(1, platform::HOST_SEPARATORS.front()) + "MSGHDR.BBS: record ";
    EXPECT_EQ(run.err, "veld-table: " + file + std::to_string(messages.size() + 1) +
                           ": PostDate \"13-45-26\" is not a date (MM-DD-YY); left out\n"
                           "veld-table: " +
                           file + std::to_string(messages.size() + 2) +
                           ": Board 0 is outside 1 to 200; left out\n"
                           "veld-table: " +
                           file + std::to_string(messages.size() + 3) + " is cut short: 100 of its 187 bytes\n");
    const Json survey = Json::parse(run.out);
    EXPECT_EQ(survey["areas"].at(0)["messages"], reckoned(areas[0], messages).messages);
    // MSGINFO.BBS, written for the base before the two were added, still agrees.
    EXPECT_FALSE(survey["areas"].at(0).contains("msginfo"));
}

TEST_F(HudsonBase, MsgInfoCountsBesideTheHeadersWhereTheyDiffer) {
    Base base = base_of(messages);
    // Area 7's count is at 6 + 2 * 6 = 18. Two bytes replace two, so the file keeps its 406 bytes.
    base.info.replace(6 + 2 * (areas[1].area - 1), 2, word(9999));
    t.write_file(t.root() / "msgbase" / "MSGINFO.BBS", base.info);
    const Result run = survey({"--json", "--area", std::to_string(areas[1].area)});
    // Counts that differ are reported in the output but are no error: the exit code stays 0.
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["areas"].at(0)["msginfo"], 9999);
    const Result text = survey({"--area", std::to_string(areas[1].area)});
    const std::string row = "   7 " + areas[1].name;
    // The newline in front ties the match to the start of a row.
    const std::size_t at = text.out.find("\n" + row);
    ASSERT_NE(at, std::string::npos) << text.out;
    const std::string line = text.out.substr(at + 1, text.out.find('\n', at + 1) - at - 1);
    // MSGINFO is the last column: a blank, then the number right-aligned in 7.
    EXPECT_EQ(line.substr(line.size() - 8), "    9999");
}

// Where the base is looked for: --base; VELDINFO.DAT's MAILPATH on a drive --drive or
// VELDOR_DRIVES maps; the current directory. A base that is not there names every place looked at.
TEST(HudsonSurvey, FindsTheBaseOrNamesEachPlaceLookedAt) {
    // A VELDINFO.DAT of 239 bytes that is zero except for MAILPATH, a 40-character field with its
    // length byte at offset 179.
    auto system_record = [](const std::string& mailpath) {
        std::string record(239, '\0');
        return record.replace(179, 41, pascal(mailpath, 40));
    };
    struct Case {
        const char* what;
        std::string mailpath;  // "" for no VELDINFO.DAT
        std::vector<std::string> args;
        std::optional<std::string> drives;
        bool base_here;  // a base in the board directory, else only under dosc/RA/MSGBASE
        int code;
        // Standard output is compared only as far as `out_start`, so an empty one checks nothing
        // there, while the error text must match in full.
        std::string out_start, err;
    };
    const std::string missing = "veld-table: no message base (MSGHDR.BBS) in ";
    const std::vector<Case> cases{
        {"by --drive", "C:\\RA\\MSGBASE\\", {"--drive", "C=../dosc"}, {}, false, 0, "Message base in ", ""},
        {"a MAILPATH that climbs above its drive stays on it",
         "C:\\..\\RA\\..\\..\\RA\\.\\MSGBASE\\",
         {"--drive", "C=../dosc"},
         {},
         false,
         0,
         "Message base in ",
         ""},
        {"by VELDOR_DRIVES, lower case",
         "c:\\ra\\msgbase\\",
         {},
         "D=/nowhere,C=../dosc",
         false,
         0,
         "Message base in ",
         ""},
        {"--drive wins",
         "C:\\RA\\MSGBASE\\",
         {"--drive", "C=../nowhere"},
         "C=../dosc",
         true,
         0,
         "Message base in the current directory",
         ""},
        {"here, MAILPATH unmapped", "C:\\RA\\MSGBASE\\", {}, {}, true, 0, "Message base in the current directory", ""},
        {"none, unmapped",
         "C:\\RA\\MSGBASE\\",
         {},
         {},
         false,
         1,
         "",
         missing + "the current directory; VELDINFO.DAT's MAILPATH C:\\RA\\MSGBASE\\ is on drive C:, which no "
                   "--drive or VELDOR_DRIVES maps\n"},
        {"none, unmapped, a MAILPATH of CP437",
         "E:\\B\x9B\x82\\",
         {},
         {},
         false,
         1,
         "",
         missing + "the current directory; VELDINFO.DAT's MAILPATH E:\\B\u00A2\u00E9\\ is on drive E:, which no "
                   "--drive or VELDOR_DRIVES maps\n"},
        {"none, mapped", "C:\\NOBASE\\", {"--drive", "c=../dosc"}, {}, false, 1, "", ""},
        {"none at --base", "", {"--base", "../dosc"}, {}, true, 1, "", missing + "../dosc (--base)\n"},
        {"no VELDINFO.DAT", "", {}, {}, false, 1, "", missing + "the current directory\n"},
        {"a mistyped --drive",
         "",
         {"--drive", "C:/x"},
         {},
         true,
         64,
         "",
         "veld-table: --drive 'C:/x', not a drive and its directory (C=/srv/dos/c); try 'veld-table --help'\n"},
        {"a drive given twice",
         "C:\\RA\\MSGBASE\\",
         {"--drive", "C=../dosc", "--drive", "c=/x"},
         {},
         true,
         64,
         "",
         "veld-table: --drive 'c=/x', a second directory for drive C:; try 'veld-table --help'\n"},
        {"a drive twice in VELDOR_DRIVES",
         "C:\\RA\\MSGBASE\\",
         {},
         "C=../dosc,D=/y,C=/x",
         true,
         64,
         "",
         "veld-table: VELDOR_DRIVES holds 'C=/x', a second directory for drive C:; try 'veld-table --help'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSystem t;
        t.write_file("VELDOR2.DAT", area_table({{1, "General", 0, 0, 0}}));
        if (!c.mailpath.empty()) t.write_file("VELDINFO.DAT", system_record(c.mailpath));
        const Base base = base_of({{1, 3}});
        // This base exists in each case, so a case that finds none fails because of the path or
        // the mapping and not because there was nothing to find.
        write_base(t, t.root() / "dosc" / "RA" / "MSGBASE", base);
        if (c.base_here) write_base(t, t.board(), base);
        std::vector<std::string> args{"survey", "--today", TODAY_TEXT};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // For "--drive wins" the variable maps C: to the directory that does hold a base, and
        // --drive to one that does not. Ending up in the current directory shows that the variable
        // was not used.
        const Result run = veld_table(t, args, c.drives);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start);
        // This message contains the test's own directory, known only once `t` exists, so it is
        // built here and the case's `err` is left empty. The std::string makes the comparison one
        // of text and not of pointers.
        if (c.what == std::string("none, mapped"))
            EXPECT_EQ(run.err, missing + (t.board() / ".." / "dosc" / "NOBASE").string() +
                                   " (VELDINFO.DAT's MAILPATH C:\\NOBASE\\), nor in the current directory\n");
        else
            EXPECT_EQ(run.err, c.err);
    }
}

// The survey, show and check only read: every file of the board and the base keeps its bytes and
// its time, also while an editor holds the headers open.
TEST_F(HudsonBase, NothingIsEverWritten) {
    // Taken before the headers are opened, so that a change made by the opening itself would show
    // as well.
    const auto before = snapshot(t.root());
    platform::OpenResult held = t.files().open("../msgbase/MSGHDR.BBS", platform::EDITOR_FILE_MODE);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(survey().code, 0);
    EXPECT_EQ(survey({"--json"}).code, 0);
    for (const char* file : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"}) {
        const std::string name = std::string("../msgbase/") + file;
        EXPECT_EQ(veld_table(t, {"show", name}).code, 0) << file;
        EXPECT_EQ(veld_table(t, {"check", name}).code, 0) << file;
    }
    // Closed before the second snapshot, which opens each file itself to read it.
    held.file.close();
    EXPECT_EQ(snapshot(t.root()), before);
}

// The base's files as kinds: every record shown, in text and JSON (one JSON type a field), and load
// refuses them, writing nothing.
TEST(HudsonKinds, ShownWholeAndNeverLoaded) {
    TestSystem t;
    // Two active messages, on boards 12 and 3, and a deleted one on board 3 that the MSGINFO
    // counts must leave out.
    const Base base = base_of({{12, 0, RECEIVED}, {3, 40, DELETED}, {3, 2}});
    write_base(t, t.board(), base);
    const Result text = veld_table(t, {"show", "MSGHDR.BBS"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "MSGHDR.BBS: message headers, 3 records");
    std::istringstream rows(text.out);
    std::string line;
    std::getline(rows, line);
    std::getline(rows, line);
    EXPECT_EQ(line.substr(0, 45), "RECORD MsgNum Board MsgAttr PostDate PostTime");
    std::getline(rows, line);
    // MsgAttr is shown in decimal: RECEIVED, 0x10, reads 16. The comparison stops at 45
    // characters, the end of PostTime.
    EXPECT_EQ(line.substr(0, 45), "     1      1    12      16 " + post_date(0) + " 10:00   ");

    const Result json = veld_table(t, {"show", "--json", "MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS"});
    ASSERT_EQ(json.code, 0) << json.err;
    std::istringstream documents(json.out);
    Json headers, index, info;
    // One JSON document for each file, one after the other in the order of the arguments; each >>
    // reads just one of them.
    documents >> headers >> index >> info;
    EXPECT_EQ(headers["format"], "hudson-headers");
    EXPECT_EQ(headers["records"], 3);
    ASSERT_EQ(headers["entries"].size(), 3u);
    // Compares the whole object, so a field that is missing, added or of another type fails. The
    // deleted message still has MsgNum 2 in its header, while its index entry below holds 0xFFFF.
    EXPECT_EQ(headers["entries"][1], (Json{{"entry", 2},
                                           {"MsgNum", 2},
                                           {"BYTES_2", "000000000000"},
                                           {"StartBlock", 1},
                                           {"NumBlocks", 1},
                                           {"BYTES_12", "000000000000000000000000"},
                                           {"MsgAttr", 1},
                                           {"BYTE_25", "00"},
                                           {"Board", 3},
                                           {"PostTime", "10:00"},
                                           {"PostDate", post_date(40)},
                                           {"WhoTo", "All"},
                                           {"WhoFrom", "Sysop"},
                                           {"Subject", "Message 2"}}));
    EXPECT_EQ(index["entries"][1], (Json{{"entry", 2}, {"MsgNum", 0xFFFF}, {"Board", 3}}));
    EXPECT_EQ(info["TotalMsgs"], 2);
    EXPECT_EQ(info["ActiveMsgs[3]"], 1);
    EXPECT_EQ(info["ActiveMsgs[12]"], 1);

    const auto before = snapshot(t.root());
    // The input is the program's own output for the headers, so the refusal is about the kind of
    // file and not about input that cannot be read.
    std::istringstream in(headers.dump());
    std::ostringstream out, err;
    table::Io io{t.files(), in, out, err, false};
    EXPECT_EQ(table::run_veld_table({"load"}, io), 1);
    EXPECT_EQ(err.str(),
              "standard input: MSGHDR.BBS is the board's to write: VELDOR and the board's mail\n"
              "  tools keep the message base, veld-table only reads it\n");
    EXPECT_EQ(snapshot(t.root()), before);
    // Named only: show with no file reads the board's own files, not the base.
    EXPECT_EQ(veld_table(t, {"show"}).err,
              "veld-table: no VELDOR2.DAT, VELDINFO.DAT, MESSAGES.RA, MSGCFG.DAT or SYSVELD.DAT here\n");
}

// check finds what a maintenance run would trip on, each fault once, in the file it is in.
TEST(HudsonKinds, CheckFindsWhatMaintenanceWouldTripOn) {
    // Three active messages, on boards 1, 2 and 7; the third message is deleted. The expected
    // lines in the cases below follow from this.
    const std::vector<Message> messages{{1, 0}, {2, 5, RECEIVED}, {2, 9, DELETED}, {7, 1}};
    struct Case {
        const char* what;
        // Damages the base after it is built and before it is written, so each case starts from
        // files that agree.
        void (*change)(Base&);
        std::vector<std::string> lines;
    };
    // An index cut to 10 bytes is 3 records of 3 and one byte over. With the text cut to blocks 0
    // and 1, the blocks of messages 3 and 4 are both gone, but only message 4 is expected, as
    // message 3 is deleted.
    const std::vector<Case> cases{
        {"a sound base", [](Base&) {}, {}},
        {"MSGINFO counts",
         [](Base& b) { b.info.replace(4, 2, word(5)).replace(6 + 2 * 6, 2, word(0)); },
         {"MSGINFO.BBS: TotalMsgs 5 but MSGHDR.BBS holds 3 active messages",
          "MSGINFO.BBS: ActiveMsgs[7] 0 but MSGHDR.BBS holds 1 on board 7"}},
        {"index out of step",
         [](Base& b) { b.index.replace(3, 3, word(9) + '\x02').replace(6, 3, word(3) + '\x02'); },
         {"MSGIDX.BBS: record 2: MsgNum 9 where the header's is 2",
          "MSGIDX.BBS: record 3: MsgNum 3 where the header's is 65535"}},
        {"index short", [](Base& b) { b.index.resize(9); }, {"MSGIDX.BBS: 3 records for MSGHDR.BBS's 4"}},
        {"index cut in a record",
         [](Base& b) { b.index.resize(10); },
         {"MSGIDX.BBS: length 10 is 3 records and a last one cut short (1 of 3 bytes)",
          "MSGIDX.BBS: 3 records for MSGHDR.BBS's 4"}},
        {"MSGINFO cut short",
         [](Base& b) { b.info.resize(100); },
         {"MSGINFO.BBS: length 100 is not one 406-byte MSGINFO"}},
        {"text outside MSGTXT",
         [](Base& b) { b.text.resize(2 * 256); },
         {"MSGHDR.BBS: record 4: text blocks 3 to 3 lie outside MSGTXT.BBS's 2 blocks"}},
        {"board and date",
         [](Base& b) {
             // Byte 26 is the board of the first header, and 0xC9 is 201. That message then drops
             // out of the active ones, which is why one change brings lines on TotalMsgs,
             // ActiveMsgs[1], LowMsg and the index too.
             b.headers[26] = '\xC9';
             // The date's text in the second header, just after its length byte. Unlike the
             // survey, check still counts a message with a bad date as active: records 2 and 4
             // make the 2 expected here.
             b.headers.replace(187 + 34, 8, "02-30-26");
         },
         {"MSGHDR.BBS: record 1: Board 201 is outside 1 to 200",
          "MSGHDR.BBS: record 2: PostDate \"02-30-26\" is not a date (MM-DD-YY)",
          "MSGINFO.BBS: TotalMsgs 3 but MSGHDR.BBS holds 2 active messages",
          "MSGINFO.BBS: ActiveMsgs[1] 1 but MSGHDR.BBS holds 0 on board 1",
          "MSGINFO.BBS: LowMsg 1 but MSGHDR.BBS holds none below 2",
          "MSGIDX.BBS: record 1: Board 1 where the header's is 201"}},
        // The file's text is CP437: quoted as its glyphs, so no byte of it reaches the terminal as is.
        {"date of CP437 bytes",
         [](Base& b) {
             // Eight bytes replace eight, so the field's length byte still holds.
             b.headers.replace(187 + 34, 8,
                               "1\x1B-\x9B\x82"
                               "-26");
         },
         {"MSGHDR.BBS: record 2: PostDate \"1\u2190-\u00A2\u00E9-26\" is not a date (MM-DD-YY)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSystem t;
        Base base = base_of(messages);
        c.change(base);
        write_base(t, t.board(), base);
        // Only three files are named, yet the case with the short MSGTXT.BBS expects a line:
        // checking the headers looks at the text file's size as well.
        const Result run = veld_table(t, {"check", "MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS"});
        std::vector<std::string> lines;
        std::istringstream out(run.out);
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        // Both lists are sorted, so the test fixes which lines appear and how often, but not their
        // order.
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected = c.lines;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(run.code, c.lines.empty() ? 0 : 1);
    }
}

}  // namespace
