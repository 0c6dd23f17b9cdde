// veld-table end to end: the sample board as text, every kind of file through JSON and back byte
// for byte, check's findings and exit codes, load refusing bad values and keeping the old file when
// writing fails, the editors' lock, and bytes from the files never reaching the output as controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/boardrecord.hpp"
#include "common/messagerecord.hpp"
#include "common/suserrecord.hpp"
#include "ra_convert/veld_ra.hpp"
#include "ra_fixture.hpp"
#include "support/scripted.hpp"
#include "sys_convert/vconvert.hpp"
#include "table/values.hpp"
#include "table/veld_table.hpp"

namespace {

using platform::FileOp;
using scripted::TestSystem;

constexpr std::size_t AREA = 148;
constexpr std::size_t TABLE = 200 * AREA;

struct Result {
    int code;
    std::string out, err;
};

Result veld_table(TestSystem& t, std::vector<std::string> args, const std::string& in = "", bool terminal = false) {
    std::istringstream input(in);
    std::ostringstream out, err;
    table::Io io{t.files(), input, out, err, terminal};
    const int code = table::run_veld_table(args, io);
    return {code, out.str(), err.str()};
}

std::string sample(const std::string& name, const char* board = "board") {
    std::ifstream f(std::filesystem::path(VELD_SAMPLE_BOARD).parent_path() / board / name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The sample board's areas as RemoteAccess 2.x keeps them: 12 records of 224 bytes.
std::string sample_ra2() { return sample("MESSAGES.RA", "board-ra2"); }
constexpr std::size_t RA2 = 224;

std::string poke(std::string bytes, std::size_t at, std::string_view what) {
    bytes.replace(at, what.size(), what);
    return bytes;
}

// Bytes of a literal, NULs included.
template <std::size_t N>
std::string b(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

std::string word(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The sample board's QuickBBS areas as a whole 200-area table.
std::string sample_table() {
    std::string table = sample("MSGCFG.DAT");
    table.resize(TABLE, '\0');
    return table;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VeldTable, ShowsTheSampleBoard) {
    TestSystem t;
    for (const char* name : {"MESSAGES.RA", "MSGCFG.DAT", "SYSVELD.DAT"}) t.write_file(name, sample(name));
    ASSERT_EQ(t.run_program<ra_convert::VeldRa>(), 0);
    ASSERT_EQ(t.run_program<sys_convert::VConvert>(), 0);

    const Result run = veld_table(t, {"show"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const std::string area_rows =
        "   1 General Discussion                            30        7     500 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "   2 Sysop Announcements                           90       30     100 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "   3 Private Mail                                  14        3     200 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "   4 FidoNet Netmail                               60       14    1000 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "   5 FidoNet Sysop Echo                            21        7     750 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "   7 Amiga Users Echo                              45       10     400 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "   8 FidoNet International Programmers' Echo!     255      255   65535 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "   9 Ham Radio                                     30        7     300 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "  10 For Sale and Wanted                            7        2     150 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "  11 Games Corner                                  10        5     250 STANDARD BOTH    COMBINED ALIASES=YES\n"
        "  12 New Users: Say Hello                           5        1      50 STANDARD BOTH    COMBINED ALIASES=YES\n";
    const std::string board_header =
        "AREA NAME                                     KILLOLD KILLRCVD KEEPCNT TYP      KINDS   FLAGS\n";
    EXPECT_EQ(
        run.out,
        "VELDOR2.DAT: area table, 200 records, 11 in use\n" + board_header + area_rows +
            "\n"
            "VELDINFO.DAT: system record, 239 bytes\n"
            "SYSOPNAME   Jan de Vries\n"
            "SYSTEMNAME  The Tidy Board\n"
            "LOCATION    Utrecht, Netherlands\n"
            "FIDONET     2:281/999\n"
            "PHONE       31-30-1234567\n"
            "BBSPATH     C:\\RA\\MSGBASE\\\n"
            "MAILPATH    C:\\RA\\MAIL\\\n"
            "LOGS        1\n"
            "LOGNAME     Veldor.log\n"
            "RESERVED    0\n"
            "\n"
            "MESSAGES.RA: RemoteAccess 1.x areas (told by its size), 12 records, 11 in use\n"
            "AREA NAME                                     DAYSKILL RECVKILL COUNTKILL TYP     MSGKINDS FORMAT FLAGS\n"
            "   1 General Discussion                             30        7       500 LOCAL   PBLIC    Hudson\n"
            "   2 Sysop Announcements                            90       30       100 LOCAL   RONL     Hudson\n"
            "   3 Private Mail                                   14        3       200 LOCAL   PRVATE   Hudson\n"
            "   4 FidoNet Netmail                                60       14      1000 NTMAIL  PRVATE   Hudson\n"
            "   5 FidoNet Sysop Echo                             21        7       750 ECHMAIL PBLIC    Hudson AKAADDRESS=1\n"
            "   7 Amiga Users Echo                               45       10       400 ECHMAIL PBLIC    Hudson ALIASES AKAADDRESS=1\n"
            "   8 FidoNet International Programmers' Echo!      255      255     65535 ECHMAIL PBLIC    Hudson AKAADDRESS=2\n"
            "   9 Ham Radio                                      30        7       300 ECHMAIL PBLIC    Hudson AKAADDRESS=1\n"
            "  10 For Sale and Wanted                             7        2       150 LOCAL   PBLIC    Hudson ALIASES\n"
            "  11 Games Corner                                   10        5       250 LOCAL   PBLIC    Hudson ALIASES\n"
            "  12 New Users: Say Hello                            5        1        50 LOCAL   PBLIC    Hudson\n"
            "\n"
            "MSGCFG.DAT: QuickBBS areas, 12 records, 11 in use\n" +
            board_header +
            "   1 General Discussion                            30        7     500 STANDARD PUBLIC\n"
            "   2 Sysop Announcements                           90       30     100 STANDARD RONLY\n"
            "   3 Private Mail                                  14        3     200 STANDARD PRIVATE\n"
            "   4 FidoNet Netmail                               60       14    1000 NETMAIL  PRIVATE\n"
            "   5 FidoNet Sysop Echo                            21        7     750 ECHOMAIL PUBLIC  COMBINED AKA=1\n"
            "   7 Amiga Users Echo                              45       10     400 ECHOMAIL PUBLIC  COMBINED ALIASES=YES AKA=1\n"
            "   8 FidoNet International Programmers' Echo!     255      255   65535 ECHOMAIL PUBLIC  COMBINED AKA=2\n"
            "   9 Ham Radio                                     30        7     300 ECHOMAIL PUBLIC  COMBINED AKA=1\n"
            "  10 For Sale and Wanted                            7        2     150 STANDARD PUBLIC  ALIASES=YES\n"
            "  11 Games Corner                                  10        5     250 STANDARD PUBLIC  ALIASES=YES\n"
            "  12 New Users: Say Hello                           5        1      50 STANDARD PUBLIC\n"
            "\n"
            "SYSVELD.DAT: old system record, 229 bytes\n"
            "SYSOPNAME         Jan de Vries\n"
            "SYSTEMNAME        The Tidy Board\n"
            "LOCATION          Utrecht, Netherlands\n"
            "FIDONET           2:281/999\n"
            "PHONE             31-30-1234567\n"
            "BBSPATH           C:\\RA\\MSGBASE\\\n"
            "MAILPATH          C:\\RA\\MAIL\\\n"
            "RESERVED          0\n"
            "VELD              true\n"
            "RENUMBER          true\n"
            "CLEAN             false\n"
            "WRITEINPLACEMODE  false\n"
            "LOG               true\n");

    // --all adds the areas no one filled; an area's row is found by a name of any case.
    const Result all = veld_table(t, {"show", "--all", "veldor2.dat"});
    EXPECT_EQ(all.code, 0);
    EXPECT_NE(all.out.find("\n  13                                                0        0       0 STANDARD BOTH\n"),
              std::string::npos);
    EXPECT_NE(all.out.find("\n 200 "), std::string::npos);
}

#ifndef _WIN32  // a Windows directory holds one spelling of a name
// The heading names the file that was read: a DOS name finds the upper-case spelling first, so with
// both VELDOR2.DAT and veldor2.dat present "veldor2.dat" reads VELDOR2.DAT and says so.
TEST(VeldTable, TheHeadingNamesTheFileRead) {
    struct Case {
        const char* typed;
        bool lower_case_twin;
        const char* heading;
    } cases[] = {
        {"veldor2.dat", true, "VELDOR2.DAT: area table"},
        {"veldor2.dat", false, "VELDOR2.DAT: area table"},
        {"./Veldor2.Dat", true, "./VELDOR2.DAT: area table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestSystem t;
        t.write_file("VELDOR2.DAT", sample_table());
        if (c.lower_case_twin) t.write_file("veldor2.dat", std::string(AREA, '\0'));
        const Result run = veld_table(t, {"show", c.typed});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out.rfind(c.heading, 0), 0u) << run.out;
        EXPECT_NE(run.out.find("General Discussion"), std::string::npos);
    }
}
#endif

// The same areas as RemoteAccess 2.x keeps them: told apart by their content, shown from the 2.x
// fields (types and kinds as the numbers 2.x stores, the aliases in ATTRIBUTE's bit 3).
TEST(VeldTable, ShowsARemoteAccess2Board) {
    TestSystem t;
    t.write_file("MESSAGES.RA", sample_ra2());
    const Result run = veld_table(t, {"show"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const std::string start =
        "MESSAGES.RA: RemoteAccess 2.x areas (told by its content), 12 records, 12 in use\n"
        "AREA AREANUM NAME                                     DAYSKILL RECVKILL COUNTKILL TYP MSGKINDS FORMAT FLAGS\n"
        "   1       1 General Discussion                             30        7       500   0        2 Hudson\n"
        "   2       2 Sysop Announcements                            90       30       100   0        3 Hudson\n"
        "   3       3 Private Mail                                   14        3       200   0        1 Hudson\n"
        "   4       4 FidoNet Netmail                                60       14      1000   1        1 Hudson\n"
        "   5       5 FidoNet Sysop Echo                             21        7       750   2        2 Hudson AKAADDRESS=1\n"
        "   6       6                                                 0        0         0   0        0 Hudson\n"  // numbered, unnamed
        "   7       7 Amiga Users Echo                               45       10       400   2        2 Hudson ATTRIBUTE=8 AKAADDRESS=1\n"
        "   8       8 FidoNet International Programmers' Echo!      255      255     65535   2        2 Hudson AKAADDRESS=2\n";
    EXPECT_EQ(run.out.substr(0, start.size()), start);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 14);

    const Result json = veld_table(t, {"show", "--json"});
    const std::string head =
        "{\n  \"format\": \"ra-areas\",\n  \"version\": 1,\n  \"record\": \"RA2MESSAGERECORD\",\n"
        "  \"records\": 12,\n  \"areas\": [\n    {\n      \"area\": 1,\n      \"AREANUM\": 1,\n"
        "      \"UNUSED\": \"0000\",\n      \"NAME\": \"General Discussion\",\n";
    EXPECT_EQ(json.out.substr(0, head.size()), head);
    for (const char* key : {"\"READNOTFLAGS\": [", "\"JAMBASE\": \"\"", "\"GROUP\": 1", "\"ALTGROUP3\": 0",
                            "\"NETREPLY\": 0", "\"FREESPACE\": \"00000000000000\""})
        EXPECT_NE(json.out.find(key), std::string::npos) << key;
}

// A system record with a negative RESERVED and the second log choice, and with `behind` behind
// the operator's name.
std::string system_record(std::string_view behind = "") {
    std::string r(239, '\0');
    r = poke(r, 0,
             "\x03"
             "Ann");
    r = poke(r, 4, behind);
    r = poke(r, 220,
             "\x01"
             "2");
    r = poke(r, 222,
             "\x06"
             "ra.log");
    return poke(r, 235, "\xC0\x1D\xFE\xFF");
}

TEST(VeldTable, JsonGivesBackEveryByteOfEachKind) {
    std::string table = sample_table();
    table = poke(table, 19, b("\0\0old tail"));                                           // behind area 1's name
    table = poke(table, AREA + 136, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\xFF");  // area 2's SPARE
    table = poke(table, 2 * AREA + 114, b("\xFF\x10\x00\x07"));                           // area 3's READSEC flags
    table = poke(table, 149 * AREA,
                 b("\x06"
                   "H\0\x1B \xFFi"));                    // NUL, ESC, blank, 0xFF
    table = poke(table, 199 * AREA + 124, word(65535));  // area 200's TEMPLATESEC
    std::string old_record = sample("SYSVELD.DAT");
    old_record = poke(old_record, 179 + 12, "tail");
    old_record = poke(old_record, 220, "\xFF\xFF\xFF\x7F");
    // A 2.x area with every field filled in, its spare bytes too.
    const std::string ra2_noise =
        poke(poke(ra_fixture::ra2_bytes({"Echo", 3, 2, 900, 5, 4, 1, true}, 7), 2, "\xAB\xCD"), 217,
             "\x01\x02\x03\x04\x05\x06\x07");
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> options;
    } cases[] = {
        {"VELDOR2.DAT", table, {}},
        {"VELDOR2.DAT", table, {"--all"}},
        {"VELDOR2.DAT", "", {}},  // as the area editor creates it
        {"MSGCFG.DAT", poke(sample("MSGCFG.DAT"), 4 * AREA + 46 + 40, "behind"), {}},
        {"MESSAGES.RA", poke(poke(sample("MESSAGES.RA"), 128 + 25, "xy"), 128 + 50, "\x81\x42"), {}},
        {"MESSAGES.RA", poke(sample_ra2(), 2 * RA2 + 4 + 20, "xy") + ra2_noise, {}},
        // Noise in every byte, the unused ones too, which no reading takes for well formed.
        {"MESSAGES.RA", ra2_noise + std::string(199 * RA2, '\0'), {"--layout=2.x"}},
        {"VELDINFO.DAT", system_record("XYZ"), {}},
        {"SYSVELD.DAT", old_record, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.options.empty() ? "" : " " + c.options[0]));
        TestSystem t;
        t.write_file(c.name, c.bytes);
        std::vector<std::string> args{"show", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result shown = veld_table(t, args);
        ASSERT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(shown.out.find('\x1B'), std::string::npos);
        // Written anew over a file that holds something else, whose "areas" the load clears.
        t.write_file(c.name, "something else entirely");
        // --as-is: some of these files hold what check calls faults (control codes in names).
        const Result loaded = veld_table(t, {"load", "--clear-others", "--as-is"}, shown.out);
        EXPECT_EQ(loaded.code, 0) << loaded.err;
        EXPECT_EQ(loaded.err, "");
        EXPECT_EQ(t.read_file(c.name), c.bytes);
    }
}

TEST(VeldTable, JsonNamesEveryFieldAsDeclared) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", poke(sample_table(), 19, b("\0\0old")));
    const Result run = veld_table(t, {"show", "--json", "VELDOR2.DAT"});
    ASSERT_EQ(run.code, 0);
    const std::string head =
        "{\n"
        "  \"format\": \"area-table\",\n"
        "  \"version\": 1,\n"
        "  \"record\": \"BOARDRECORD\",\n"
        "  \"records\": 200,\n"
        "  \"areas\": [\n"
        "    {\n"
        "      \"area\": 1,\n"
        "      \"NAME\": \"General Discussion\",\n"
        "      \"TYP\": \"STANDARD\",\n"
        "      \"KINDS\": \"PUBLIC\",\n"
        "      \"COMBINED\": false,\n"
        "      \"ALIASES\": \"NO\",\n";
    EXPECT_EQ(run.out.substr(0, head.size()), head);
    for (const char* key :
         {"\"AKA\": 0", "\"ORIGINLINE\": \"\"", "\"ALLOWDELETE\": false", "\"KEEPCNT\": 500", "\"KILLRCVD\": 7",
          "\"KILLOLD\": 30", "\"READSEC\": {", "\"SECURITY\": 10", "\"FLAGS\": [", "\"WRITESEC\"", "\"TEMPLATESEC\"",
          "\"SYSOPSEC\"", "\"SPARE\": \"000000000000000000000000\"",
          "\"tails\": {\n        \"NAME\": \"00006f6c640000000000000000000000000000000000\"\n"})
        EXPECT_NE(run.out.find(key), std::string::npos) << key;
}

TEST(VeldTable, CheckReportsEachFaultOnItsOwnLine) {
    const std::string table = sample_table();
    struct Case {
        std::string name;
        std::string bytes;
        std::string out;
        int code;
    } cases[] = {
        {"VELDOR2.DAT", table, "", 0},
        {"VELDOR2.DAT", table.substr(0, 5 * AREA + 50),
         "VELDOR2.DAT: length 790 is 5 records and a last one cut short (50 of 148 bytes)\n", 1},
        {"VELDOR2.DAT", "", "VELDOR2.DAT: length 0: no area at all, which veld-msg cannot read\n", 1},
        {"VELDOR2.DAT", poke(poke(table, 1, "\x1B[2J"), 2 * AREA + 6, "\x07"),
         "VELDOR2.DAT: area 1: NAME holds control codes, the first 0x1B at character 1\n"
         "VELDOR2.DAT: area 3: NAME holds control codes, the first 0x07 at character 6\n",
         1},
        {"VELDOR2.DAT", table + std::string(AREA, '\0'), "VELDOR2.DAT: area 201 lies beyond the 200 a table holds\n",
         1},
        {"VELDOR2.DAT", poke(table, 16 * AREA, "\x34"), "VELDOR2.DAT: area 17: NAME length byte 52 is above 40\n", 1},
        {"VELDOR2.DAT", poke(table, 2 * AREA + 41, "\x07"),
         "VELDOR2.DAT: area 3: TYP 7 is none of STANDARD, NETMAIL, EMAIL or ECHOMAIL\n", 1},
        {"VELDOR2.DAT", poke(table, 3 * AREA + 43, "\x02"), "VELDOR2.DAT: area 4: COMBINED 2 is neither 0 nor 1\n", 1},
        {"VELDOR2.DAT", poke(table, 3 * AREA + 44, "\x03"),
         "VELDOR2.DAT: area 4: ALIASES 3 is none of NO, MAYBE or YES\n", 1},
        {"VELDOR2.DAT", poke(table, 30, "x"), "VELDOR2.DAT: area 1: note: NAME holds bytes behind its 18 characters\n",
         0},
        {"MSGCFG.DAT", poke(sample("MSGCFG.DAT"), 8 * AREA + 42, "\x09"),
         "MSGCFG.DAT: area 9: KINDS 9 is none of BOTH, PRIVATE, PUBLIC or RONLY\n", 1},
        {"MESSAGES.RA", poke(sample("MESSAGES.RA"), 128 + 43, "\x05"),
         "MESSAGES.RA: area 2: ALIASES 5 is neither 0 nor 1\n", 1},
        {"MESSAGES.RA", sample_ra2() + std::string(100, '\0'),
         "MESSAGES.RA: length 2788 is 12 records and a last one cut short (100 of 224 bytes)\n", 1},
        // Empty records past the 200th lose nothing; an area numbered 201, or a 1.x one past the
        // 200th, is left out.
        {"MESSAGES.RA", sample_ra2() + std::string(189 * RA2, '\0'), "", 0},
        {"MESSAGES.RA", sample_ra2() + std::string(188 * RA2, '\0') + ra_fixture::ra2_bytes({"Late", 1, 2, 3}, 201),
         "MESSAGES.RA: 1 left out of the area table (1 above area 200)\n", 1},
        {"MESSAGES.RA", sample("MESSAGES.RA") + std::string(188 * 128, '\0') + ra_fixture::ra_bytes({"Late", 1, 2, 3}),
         "MESSAGES.RA: 1 left out of the area table (1 above area 200)\n", 1},
        {"MESSAGES.RA", poke(sample_ra2() + std::string(RA2, '\0'), 2 * RA2 + 4, "\x34"),
         "MESSAGES.RA: area 3: NAME length byte 52 is above 40\n", 1},
        {"MESSAGES.RA", poke(sample_ra2(), 4 * RA2 + 82 + 50, "!"),
         "MESSAGES.RA: area 5: note: ORIGINLINE holds bytes behind its 35 characters\n", 0},
        {"VELDINFO.DAT", system_record().substr(0, 100), "VELDINFO.DAT: length 100 is not one 239-byte SUSERRECORD\n",
         1},
        {"VELDINFO.DAT", poke(system_record(), 220, "\x02"), "VELDINFO.DAT: LOGS length byte 2 is above 1\n", 1},
        {"SYSVELD.DAT", poke(sample("SYSVELD.DAT"), 228, "\x03"), "SYSVELD.DAT: LOG 3 is neither 0 nor 1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        TestSystem t;
        t.write_file(c.name, c.bytes);
        // Notes, of bytes every DOS program leaves, only when asked for.
        const bool note = c.out.find(": note: ") != std::string::npos;
        if (note) {
            EXPECT_EQ(veld_table(t, {"check"}).out, "");
        }
        const Result run =
            veld_table(t, note ? std::vector<std::string>{"check", "--notes"} : std::vector<std::string>{"check"});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.code, c.code);
        const Result quiet = veld_table(t, {"check", "--quiet", c.name});
        EXPECT_EQ(quiet.out + quiet.err, "");
        EXPECT_EQ(quiet.code, c.code);
    }
}

TEST(VeldTable, CheckOfAFileThatCannotBeReadEndsWith2) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", poke(sample_table(), 16 * AREA, "\x34"));
    const Result run = veld_table(t, {"check", "VELDOR2.DAT", "VELDINFO.DAT"});
    EXPECT_EQ(run.out, "VELDOR2.DAT: area 17: NAME length byte 52 is above 40\n");
    EXPECT_EQ(run.err, "veld-table: cannot read VELDINFO.DAT: no such file or directory (DOS error 2)\n");
    EXPECT_EQ(run.code, 2);

    TestSystem empty;
    const Result none = veld_table(empty, {"check"});
    EXPECT_EQ(none.err, "veld-table: no VELDOR2.DAT, VELDINFO.DAT, MESSAGES.RA, MSGCFG.DAT or SYSVELD.DAT here\n");
    EXPECT_EQ(none.code, 2);
}

TEST(VeldTable, LoadRefusesBadValuesAndLeavesTheFileAlone) {
    auto area5 = [](const std::string& fields) {
        return R"({"format": "area-table", "version": 1, "areas": [{"area": 5, )" + fields + "}]}";
    };
    struct Case {
        std::string json;
        std::string err;
    } cases[] = {
        {area5(R"("NAME": "12345678901234567890123456789012345678901")"),
         "standard input: area 5: NAME has 41 characters, at most 40\n"},
        {area5(R"("KEEPCNT": 70000)"), "standard input: area 5: KEEPCNT 70000 is above 65535\n"},
        {area5(R"("KILLOLD": -1, "KILLRCVD": 2.5)"),
         "standard input: area 5: KILLOLD -1 is below 0\nstandard input: area 5: KILLRCVD 2.5 is not a whole number\n"},
        {area5(R"("COLOUR": 3)"), "standard input: area 5: unknown field COLOUR (no field of BOARDRECORD)\n"},
        // A key holding ESC and CSI: as glyphs on the terminal, not as controls.
        {area5(R"("\u001b[2J\u009b": 3)"),
         "standard input: area 5: unknown field \u2190[2J\uFFFD (no field of BOARDRECORD)\n"},
        {area5(R"("TYP": "LOCAL")"),
         "standard input: area 5: TYP \"LOCAL\" is none of STANDARD, NETMAIL, EMAIL,\n  ECHOMAIL\n"},
        {area5(R"("NAME": "名前")"), "standard input: area 5: NAME: character U+540D has no code page 437 byte\n"},
        {area5(R"("READSEC": {"SECURITY": 1, "FLAGS": [0, 0, 256, 0]})"),
         "standard input: area 5: READSEC.FLAGS[3] 256 is above 255\n"},
        {R"({"format": "area-table", "version": 1, "areas": [{"area": 5}, {"area": 5}]})",
         "standard input: area 5: listed more than once\n"},
        {R"({"format": "area-table", "version": 1, "areas": [{"area": 0}]})", "standard input: area 0 is below 1\n"},
        {R"({"format": "area-table", "version": 2})",
         "standard input: version 2 is not 1, the one this veld-table reads\n"},
        {R"({"format": "areas", "version": 1})",
         "standard input: format \"areas\" is none of area-table, system-record, ra-areas,\n"
         "  qbb-areas, old-system-record, hudson-info, hudson-index, hudson-to-index,\n"
         "  hudson-headers, hudson-text\n"},
        {R"({"format": "area-table", "version": 1, "colour": 1})",
         "standard input: unknown key colour (an area file has format, version, record,\n"
         "  records and areas)\n"},
        {R"({"format": "system-record", "version": 1, "LOGNAME": "much-too-long.log"})",
         "standard input: LOGNAME has 17 characters, at most 12\n"},
        {R"({"format": "area-table", "version": 1)",
         "standard input: not JSON: parse error at line 1, column 38: "
         "syntax error while\n  parsing object - unexpected end of input; "
         "expected '}'\n"},
    };
    for (const Case& c : cases) {
        for (bool merge : {false, true}) {
            SCOPED_TRACE(c.json + (merge ? " --merge" : ""));
            TestSystem t;
            const std::string table = sample_table();
            t.write_file("VELDOR2.DAT", table);
            t.write_file("VELDINFO.DAT", system_record());
            const Result run = veld_table(
                t, merge ? std::vector<std::string>{"load", "--merge"} : std::vector<std::string>{"load"}, c.json);
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(t.read_file("VELDOR2.DAT"), table);
            EXPECT_EQ(t.read_file("VELDINFO.DAT"), system_record());
        }
    }
}

TEST(VeldTable, LoadWritesEachDocumentOfAStream) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", sample_table());
    t.write_file("VELDINFO.DAT", system_record());
    const Result board = veld_table(t, {"show", "--json"});
    ASSERT_EQ(board.code, 0);
    t.write_file("VELDOR2.DAT", "old");
    t.write_file("VELDINFO.DAT", "old");
    const Result twice = veld_table(t, {"load"}, board.out + board.out);
    EXPECT_EQ(twice.code, 1);
    EXPECT_EQ(twice.err,
              "standard input: document 3: a second document for VELDOR2.DAT\n"
              "standard input: document 4: a second document for VELDINFO.DAT\n");
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), "old");
    const Result loaded = veld_table(t, {"load"}, board.out);
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), sample_table());
    EXPECT_EQ(t.read_file("VELDINFO.DAT"), system_record());
}

TEST(VeldTable, MergeChangesOnlyTheFieldsGiven) {
    TestSystem t;
    std::string table = poke(sample_table(), 2 * AREA + 30, "tail");
    t.write_file("VELDOR2.DAT", table);
    t.write_file("SCRIPT.JSON", R"({"format": "area-table", "version": 1, "areas": [
        {"area": 2, "KEEPCNT": 40},
        {"area": 3, "KILLOLD": 9, "KILLRCVD": 4, "NAME": "mail"},
        {"area": 150, "NAME": "New area"}]})");
    const Result run = veld_table(t, {"load", "--merge", "script.json"});
    EXPECT_EQ(run.code, 0) << run.err;
    table = poke(table, AREA + 106, word(40));
    table = poke(table, 2 * AREA + 110, word(9));
    table = poke(table, 2 * AREA + 108, word(4));
    table = poke(table, 2 * AREA,
                 "\x04"
                 "mail");  // stored as given; the old characters stay behind it
    table = poke(table, 149 * AREA,
                 "\x08"
                 "New area");
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), table);

    // The system record: only LOGS and LOGNAME change, and the file ends up one record long.
    t.write_file("VELDINFO.DAT", system_record() + std::string(61, 'Z'));
    const Result record = veld_table(t, {"load", "--merge"}, R"({"format": "system-record", "version": 1,
        "LOGS": "3", "LOGNAME": "System.log"})");
    EXPECT_EQ(record.code, 0) << record.err;
    EXPECT_EQ(t.read_file("VELDINFO.DAT"), poke(poke(system_record(), 220,
                                                     "\x01"
                                                     "3"),
                                                222,
                                                "\x0A"
                                                "System.log"));
}

// A merge into MESSAGES.RA goes into the records of the release that wrote it; a document that
// names the other release's record is refused, the file untouched.
TEST(VeldTable, MergeKeepsTheRemoteAccessReleaseOfTheFile) {
    struct Case {
        std::string file;
        std::size_t countkill;  // area 3's
        std::string other;
    } cases[] = {
        {sample("MESSAGES.RA"), 2 * 128 + 46, "RA2MESSAGERECORD"},
        {sample_ra2(), 2 * RA2 + 50, "MESSAGERECORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        TestSystem t;
        t.write_file("MESSAGES.RA", c.file);
        const Result run = veld_table(
            t, {"load", "--merge"}, R"({"format": "ra-areas", "version": 1, "areas": [{"area": 3, "COUNTKILL": 40}]})");
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(t.read_file("MESSAGES.RA"), poke(c.file, c.countkill, word(40)));

        t.write_file("MESSAGES.RA", c.file);
        const Result refused = veld_table(
            t, {"load", "--merge"},
            R"({"format": "ra-areas", "version": 1, "record": ")" + c.other + R"(", "areas": [{"area": 3}]})");
        EXPECT_EQ(refused.code, 1);
        const std::string own = c.other == "MESSAGERECORD" ? "RA2MESSAGERECORD" : "MESSAGERECORD";
        EXPECT_EQ(refused.err, "standard input: MESSAGES.RA holds " + own + "s, not the document's\n  " + c.other +
                                   "s; load it whole, not merged\n");
        EXPECT_EQ(t.read_file("MESSAGES.RA"), c.file);
    }
}

TEST(VeldTable, LoadKeepsTheOldTableWhenWritingFails) {
    struct Case {
        FileOp op;
        int err;
        std::string message;
    } cases[] = {
        {FileOp::Write, ENOSPC, "disk full or failing (DOS error 101)"},
        {FileOp::Sync, EIO, "disk full or failing (DOS error 101)"},
        {FileOp::Rename, EACCES, "permission denied (DOS error 5)"},
        {FileOp::Create, EROFS, "read-only file system (DOS error 150)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestSystem t;
        const std::string old = sample_table();
        t.write_file("VELDOR2.DAT", old);
        const Result shown = veld_table(t, {"show", "--json", "--kind", "area-table", "VELDOR2.DAT"});
        t.faults.fail(c.op, c.err);
        const Result run = veld_table(t, {"load"}, poke(shown.out, shown.out.find("500"), "501"));
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "veld-table: cannot write VELDOR2.DAT: " + c.message + "; it is as it was\n");
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), old);
        EXPECT_EQ(names_in(t.board()), std::vector<std::string>{"VELDOR2.DAT"});
    }
}

// A failure after the table is renamed into place (its directory's sync) says the new table is in
// place, not that it is as it was.
TEST(VeldTable, LoadSaysAReplacedFileIsInPlaceWhenTheDiskDoesNotConfirmIt) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", sample_table());
    const Result shown = veld_table(t, {"show", "--json", "--kind", "area-table", "VELDOR2.DAT"});
    const std::string changed = poke(shown.out, shown.out.find("500"), "501");
    t.faults.fail(FileOp::Sync, EIO, 3);  // the last: the backup's directory, after both are renamed
    const Result run = veld_table(t, {"load"}, changed);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err,
              "veld-table: VELDOR2.DAT is in place with its new contents and VELDOR2.BAK with the old, but the "
              "disk has not confirmed them: a power cut may still undo the change (disk full or failing, DOS "
              "error 101)\n");
    EXPECT_EQ(t.read_file("VELDOR2.BAK"), sample_table());
    EXPECT_NE(t.read_file("VELDOR2.DAT"), sample_table());
    EXPECT_EQ(veld_table(t, {"show", "--json", "--kind", "area-table", "VELDOR2.DAT"}).out, changed);
}

// A system record that did not exist and could not be written leaves no file behind; one that
// existed keeps its bytes.
TEST(VeldTable, LoadOnAFullDiskLeavesNoSystemRecordThatWasNotThere) {
    const std::string document = R"({"format": "system-record", "version": 1, "SYSOPNAME": "Jane"})";
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an old record" : "none before");
        TestSystem t;
        if (existed) t.write_file("VELDINFO.DAT", system_record("OLD"));
        t.faults.fail(FileOp::Write, ENOSPC);
        const Result run = veld_table(t, {"load"}, document);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err.rfind("veld-table: cannot write VELDINFO.DAT: disk full or failing (DOS error 101)", 0), 0u)
            << run.err;
        EXPECT_EQ(t.read_file("VELDINFO.DAT"), existed ? std::optional(system_record("OLD")) : std::nullopt);
    }
}

TEST(VeldTable, ReadsBesideAnEditorAndWritesUnderItsLock) {
    struct Case {
        platform::Share holder;
        int show_code;
        int load_code;
    } cases[] = {
        {platform::Share::DenyNone, 0, 0},   // an editor has the file open
        {platform::Share::Exclusive, 2, 2},  // VCONVERT has it
    };
    for (const Case& c : cases) {
        for (const char* name : {"VELDOR2.DAT", "VELDINFO.DAT"}) {
            SCOPED_TRACE(name + std::string(c.show_code ? " exclusive" : " deny none"));
#ifdef _WIN32  // loading the area table renames over the editor's open file: see dosfile_windows.cpp
            if (c.holder == platform::Share::DenyNone && std::string(name) == "VELDOR2.DAT") continue;
#endif
            TestSystem t;
            const std::string old = std::string(name) == "VELDOR2.DAT" ? sample_table() : system_record();
            t.write_file(name, old);
            const Result json = veld_table(t, {"show", "--json", name});
            platform::OpenResult held = t.files().open(name, {platform::Access::ReadWrite, c.holder});
            ASSERT_TRUE(held.ok());
            EXPECT_EQ(veld_table(t, {"show", name}).code, c.show_code);
            const Result loaded = veld_table(t, {"load"}, json.out);
            EXPECT_EQ(loaded.code, c.load_code) << loaded.err;
            if (c.load_code != 0) {
                EXPECT_EQ(loaded.err, "veld-table: cannot open " + std::string(name) +
                                          ": another program holds it locked (DOS error 5); nothing written\n");
                held.file.close();  // Windows lets nothing else read the file while it is held
                EXPECT_EQ(t.read_file(name), old);
            }
        }
    }
}

TEST(VeldTable, ControlBytesFromTheFileShowAsGlyphs) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", poke(std::string(AREA, '\0'), 0,
                                     "\x0D\x1B[31mRed\x9B"
                                     "2J\x07\x7F"));
    const Result text = veld_table(t, {"show"});
    EXPECT_EQ(
        text.out,
        "VELDOR2.DAT: area table, 1 records, 1 in use\n"
        "AREA NAME                                     KILLOLD KILLRCVD KEEPCNT TYP      KINDS   FLAGS\n"
        "   1 \u2190[31mRed\u00A22J\u2022\u2302                                  0        0       0 STANDARD BOTH\n");
    const Result json = veld_table(t, {"show", "--json"});
    EXPECT_NE(json.out.find("\"NAME\": \"\u2190[31mRed\u00A22J\u2022\u2302\""), std::string::npos);
    for (const Result* run : {&text, &json})
        for (char control : {'\x1B', '\x07', '\x7F'}) EXPECT_EQ(run->out.find(control), std::string::npos);
    // On a terminal only the headings change: they are bold.
    const Result terminal = veld_table(t, {"show"}, "", true);
    const std::string bold = "\x1B[1mVELDOR2.DAT: area table, 1 records, 1 in use\x1B[0m\n\x1B[1mAREA NAME ";
    EXPECT_EQ(terminal.out.substr(0, bold.size()), bold);
}

// As every tool answers: --version's one line, the help on standard output for --help and -h (of
// a subcommand too), and a usage error as one line on standard error naming what is wrong, 64.
TEST(VeldTable, AnswersItsArgumentsAsEveryToolDoes) {
    const std::string help_start = "Usage: veld-table show [--json]";
    auto usage = [](const std::string& what) { return "veld-table: " + what + "; try 'veld-table --help'\n"; };
    struct Case {
        std::vector<std::string> args;
        std::string out;  // its start
        std::string err;
    } cases[] = {
        {{"--version"}, "veld-table (VELDOR tools) 3.40\n", ""},
        {{"--help"}, help_start, ""},
        {{"-h"}, help_start, ""},
        {{"load", "--help"}, help_start, ""},
        {{}, "", usage("show, check, load or survey is missing")},
        {{"list"}, "", usage("unexpected argument 'list'")},
        {{"--version", "show"}, "", usage("unexpected argument 'show'")},
        {{"--bogus", "show"}, "", usage("unexpected argument '--bogus'")},
        {{"show", "--colour", "--bad"}, "", usage("unexpected argument '--colour'")},
        {{"load", "a.json", "b.json"}, "", usage("unexpected argument 'b.json'")},
        {{"check", "--json"}, "", usage("unexpected argument '--json'")},
        {{"load", "--to"}, "", usage("--to needs a value")},
        {{"survey", "--today"}, "", usage("--today needs a value")},
        {{"survey", "--today", ""}, "", usage("--today '' is not a date (YYYY-MM-DD)")},
        {{"survey", "--today", "2027-02-29"}, "", usage("--today '2027-02-29' is not a date (YYYY-MM-DD)")},
        {{"survey", "--area", ""}, "", usage("--area '' is not an area number from 1 to 200")},
        {{"survey", "--area", "0"}, "", usage("--area '0' is not an area number from 1 to 200")},
        {{"survey", "--area", "201"}, "", usage("--area '201' is not an area number from 1 to 200")},
        {{"survey", "--area", "12x"}, "", usage("--area '12x' is not an area number from 1 to 200")},
        {{"survey", "--area", "-1"}, "", usage("--area '-1' is not an area number from 1 to 200")},
        {{"survey", "--area", "4294967308"}, "", usage("--area '4294967308' is not an area number from 1 to 200")},
        {{"show", "NOTES.TXT"}, "", usage("NOTES.TXT: not a name veld-table knows; give its kind with --kind")},
        {{"check", "--kind", "table", "VELDOR2.DAT"},
         "",
         usage("--kind 'table' is none of area-table, system-record, ra-areas, qbb-areas, old-system-record, "
               "hudson-info, hudson-index, hudson-to-index, hudson-headers or hudson-text")},
        {{"show", "\x1b[2J"}, "", usage("\u2190[2J: not a name veld-table knows; give its kind with --kind")},
        // Bytes that are no UTF-8, as an 8-bit terminal would take CSI (0x9B): each as U+FFFD.
        {{"show",
          "\x9b"
          "2J\xff\xc3\xa9"},
         "",
         usage("\uFFFD2J\uFFFD\u00E9: not a name veld-table knows; give its kind with --kind")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        TestSystem t;
        const Result run = veld_table(t, c.args);
        EXPECT_EQ(run.code, c.err.empty() ? 0 : 64);
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        if (c.out == help_start) {
            EXPECT_NE(run.out.find("\nMore in the manual: man veld-table\n"), std::string::npos);
        }
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace

namespace {

// Random files of every kind and of lengths around their records (none, part of one, one, and
// around 200), a MESSAGES.RA and a MSGCFG.DAT of 1000 records: every one comes back from
// show --json through load --as-is byte for byte, whatever its bytes say (length bytes above capacity,
// booleans neither 0 nor 1, enumerations past their names, bytes behind counted characters). And
// each field keeps one JSON type: the one it has in an all-zero record.
TEST(VeldTable, JsonGivesBackEveryByteOfRandomFiles) {
    std::mt19937 random(20261224);
    struct Kind {
        std::string name;
        std::size_t record;
        std::vector<std::size_t> records;  // how many whole records, besides a part of one
    } kinds[] = {
        {"VELDOR2.DAT", AREA, {0, 1, 2, 199, 200, 201}},
        {"MSGCFG.DAT", AREA, {0, 1, 200, 1000}},
        {"MESSAGES.RA", 128, {0, 1, 7, 200, 1000}},
        {"MESSAGES.RA", RA2, {1, 2, 200}},
        {"VELDINFO.DAT", 239, {0, 1, 2}},
        {"SYSVELD.DAT", 229, {0, 1, 2}},
    };
    // The JSON types as a script meets them: a number is a number, whatever its sign.
    auto types_of = [](const table::Json& object) {
        std::map<std::string, table::Json::value_t> types;
        for (const auto& [key, value] : object.items())
            if (key != "tails" && key != "raw" && key != "length" && key != "beyond" && key != "records")
                types[key] = value.is_number() ? table::Json::value_t::number_float : value.type();
        return types;
    };
    for (const Kind& kind : kinds) {
        for (std::size_t records : kind.records) {
            for (std::size_t part : {std::size_t{0}, std::size_t{1} + random() % (kind.record - 1)}) {
                SCOPED_TRACE(kind.name + " " + std::to_string(records) + " records and " + std::to_string(part));
                std::string bytes(records * kind.record + part, '\0');
                for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? 0 : random());
                // Random records tell no RemoteAccess release: it is named.
                std::vector<std::string> show{"show", "--json"};
                if (kind.name == "MESSAGES.RA") show.push_back(kind.record == RA2 ? "--layout=2.x" : "--layout=1.x");
                TestSystem t;
                t.write_file(kind.name, bytes);
                const Result shown = veld_table(t, show);
                ASSERT_EQ(shown.code, 0) << shown.err;
                t.write_file(kind.name, "");
                const Result loaded = veld_table(t, {"load", "--as-is"}, shown.out);
                ASSERT_EQ(loaded.code, 0) << loaded.err;
                EXPECT_TRUE(t.read_file(kind.name) == bytes);

                // One all-zero record in the same layout, for the types a field has.
                const table::Json document = table::Json::parse(shown.out);
                table::Json empty{{"format", document["format"]}, {"version", 1}, {"record", document["record"]}};
                if (document.contains("areas")) empty["areas"] = table::Json::array({{{"area", 1}}});
                ASSERT_EQ(veld_table(t, {"load", "--clear-others"}, empty.dump()).code, 0);
                show.push_back("--all");
                const table::Json zero = table::Json::parse(veld_table(t, show).out);
                if (document.contains("areas") && !document["areas"].empty()) {
                    for (const table::Json& area : document["areas"])
                        EXPECT_EQ(types_of(area), types_of(zero["areas"][0]));
                } else if (!document.contains("areas")) {
                    EXPECT_EQ(types_of(document), types_of(zero));
                }
            }
        }
    }
}

TEST(VeldTable, ShowJsonListsEveryRecordOfALargeFile) {
    TestSystem t;
    std::string file;
    for (int i = 0; i < 1000; ++i) file += poke(std::string(128, '\0'), 0, "\x01x");
    t.write_file("MESSAGES.RA", file);
    const table::Json document = table::Json::parse(veld_table(t, {"show", "--json"}).out);
    EXPECT_EQ(document["records"], 1000);
    EXPECT_EQ(document["areas"].size(), 1000u);
    EXPECT_EQ(document["areas"][999]["area"], 1000);
}

// Every refusal in one line naming its document, area and field (or line and column), and
// nothing written.
TEST(VeldTable, LoadRefusesWhatIsProbablyAMistake) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string area = R"({"format": "area-table", "version": 1, "areas": [{"area": 5, "NAME": "new"}]})";
    struct Case {
        std::string json;
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {deep, {}, "standard input: nested deeper than 64 levels\n"},
        {area + deep, {}, "standard input: document 2: nested deeper than 64 levels\n"},
        {R"({"format": "area-table", "version": 1, "areas": [{"area": 5, "NAME": "a", "KEEPCNT": 1, "NAME": "b"}]})",
         {"--merge"},
         "standard input: area 5: NAME is given twice\n"},
        {area + R"({"format": "system-record", "version": 1, "raw": {"LOGS": 1}, "raw": {"LOGS": 2}})",
         {"--merge"},
         "standard input: document 2: raw is given twice\n"},
        {R"({"format": "area-table", "version": 1, "version": 1})", {}, "standard input: version is given twice\n"},
        {R"({"format": "area-table", "version": 1, "areas": {"x": {"NAME": "a", "NAME": "b"}}})",
         {"--merge"},
         "standard input: areas.x.NAME is given twice\n"},
        {R"({"format": "ra-areas", "version": 1, "areas": [{"area": 1, "NAME": "a"}, {"area": 2, "NAME": "b"}]})",
         {},
         "standard input: \"record\" is missing: say which records the document holds,\n  MESSAGERECORD or "
         "RA2MESSAGERECORD\n"},
        {area,
         {},
         "standard input: VELDOR2.DAT has 10 areas in use that the document does not list\n  (1, 2, 3, 4, 7, ...); "
         "use --merge to change only the areas listed, or\n  --clear-others to clear the rest\n"},
        {area,
         {"--to", "MSGCFG.DAT"},
         "standard input: MSGCFG.DAT has 10 areas in use that the document does not list\n  (1, 2, 3, 4, 7, ...); "
         "use --merge to change only the areas listed, or\n  --clear-others to clear the rest\n"},
        // Saying how many records the file holds does not make the others go quietly.
        {R"({"format": "area-table", "version": 1, "records": 200, "areas": [{"area": 5, "NAME": "new"}]})",
         {},
         "standard input: VELDOR2.DAT has 10 areas in use that the document does not list\n  (1, 2, 3, 4, 7, ...); "
         "use --merge to change only the areas listed, or\n  --clear-others to clear the rest\n"},
        {R"({"format": "area-table", "version": 1, "records": 4, "areas": [{"area": 1}, {"area": 2}, {"area": 3}, {"area": 4}]})",
         {},
         "standard input: VELDOR2.DAT has 7 areas in use that the document does not list\n  (5, 7, 8, 9, 10, ...); "
         "use --merge to change only the areas listed, or\n  --clear-others to clear the rest\n"},
        {R"({"format": "area-table", "version": 1, "areas": [{"area": 1, "TYP": 7}]})",
         {"--merge"},
         "standard input: area 1: TYP 7 is none of STANDARD, NETMAIL, EMAIL, ECHOMAIL\n"},
        {R"({"format": "area-table", "version": 1, "areas": [{"area": 1, "raw": {"NAME": 256}}]})",
         {"--merge"},
         "standard input: area 1: raw.NAME 256 is above 255\n"},
        {R"({"format": "system-record", "version": 1, "raw": {"MAILPATH": 2, "RESERVED": 1}})",
         {"--merge"},
         "standard input: raw.RESERVED: RESERVED is no string or boolean field of\n  SUSERRECORD\n"},
        {R"({"format": "area-table", "version": 1, "records": 2, "length": 10, "areas": []})",
         {},
         "standard input: length 10 is below 149\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        TestSystem t;
        // Area 5 of the table is in use; so are the others, not listed.
        t.write_file("VELDOR2.DAT", sample_table());
        t.write_file("MSGCFG.DAT", sample("MSGCFG.DAT"));
        t.write_file("VELDINFO.DAT", system_record());
        std::vector<std::string> args{"load"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result run = veld_table(t, args, c.json);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), sample_table());
        EXPECT_EQ(t.read_file("MSGCFG.DAT"), sample("MSGCFG.DAT"));
        EXPECT_EQ(t.read_file("VELDINFO.DAT"), system_record());
    }
}

// What the operator means, said explicitly: the others cleared, whatever the document holds.
TEST(VeldTable, LoadClearsTheOtherAreasOnlyWhenTold) {
    const std::string expected = poke(std::string(TABLE, '\0'), 4 * AREA,
                                      "\x03"
                                      "new");
    for (const std::string& json : {
             std::string(R"({"format": "area-table", "version": 1, "areas": [{"area": 5, "NAME": "new"}]})"),
             std::string(
                 R"({"format": "area-table", "version": 1, "records": 200, "areas": [{"area": 5, "NAME": "new"}]})"),
         }) {
        TestSystem t;
        t.write_file("VELDOR2.DAT", sample_table());
        const Result run = veld_table(t, {"load", "--clear-others"}, json);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), expected);
        EXPECT_EQ(t.read_file("VELDOR2.BAK"), sample_table());
    }
    TestSystem t;
    EXPECT_EQ(veld_table(t, {"load", "--merge", "--clear-others"}, R"({"format": "area-table", "version": 1})").code,
              64);
}

// The document a filter such as jq '.areas |= map(select(.TYP=="ECHOMAIL") | .KEEPCNT=300)' makes
// of show --json: its head as show wrote it ("records" included), only the echomail areas, each
// with its new limit.
std::string echomail_only(const std::string& shown) {
    table::Json document = table::Json::parse(shown);
    table::Json kept = table::Json::array();
    for (table::Json area : document["areas"])
        if (area["TYP"] == "ECHOMAIL") {
            area["KEEPCNT"] = 300;
            kept.push_back(area);
        }
    document["areas"] = kept;
    return document.dump();
}

// A merge into a MESSAGES.RA that does not tell its release goes into the records the document
// names; a document that names none is refused, and says how to name them.
TEST(VeldTable, MergeIntoAnUntoldMessagesFileTakesTheDocumentsRecords) {
    const std::string untold(896, '\1');
    const std::string area = R"("areas": [{"area": 2, "COUNTKILL": 40}]})";
    TestSystem t;
    t.write_file("MESSAGES.RA", untold);
    const Result refused = veld_table(t, {"load", "--merge"}, R"({"format": "ra-areas", "version": 1, )" + area);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "standard input: MESSAGES.RA does not tell which RemoteAccess release wrote it\n"
              "  (1.x: 7 records of 128 bytes, or 2.x: 4 records of 224 bytes); name it with\n"
              "  --layout=1.x or --layout=2.x, or VELDOR_RA_LAYOUT, or in the document's\n"
              "  \"record\"\n");
    EXPECT_EQ(t.read_file("MESSAGES.RA"), untold);
    const Result merged = veld_table(t, {"load", "--merge", "--as-is"},
                                     R"({"format": "ra-areas", "version": 1, "record": "RA2MESSAGERECORD", )" + area);
    EXPECT_EQ(merged.code, 0) << merged.err;
    EXPECT_EQ(t.read_file("MESSAGES.RA"), poke(untold, 224 + 50, word(40)));
}

// A filtered document loaded whole would clear every area it dropped: refused, whatever it holds.
// Its --merge form changes the areas it lists and keeps the table before as VELDOR2.BAK; a load
// that changes nothing leaves that backup as it is.
TEST(VeldTable, AFilteredDocumentIsRefusedAndItsMergeKeepsABackup) {
    TestSystem t;
    const std::string table = sample_table();  // areas 5, 7, 8 and 9 echomail, 6 empty
    t.write_file("VELDOR2.DAT", table);
    const std::string filtered = echomail_only(veld_table(t, {"show", "--json", "VELDOR2.DAT"}).out);

    const Result whole = veld_table(t, {"load"}, filtered);
    EXPECT_EQ(whole.code, 1);
    EXPECT_EQ(whole.err,
              "standard input: VELDOR2.DAT has 7 areas in use that the document does not list\n"
              "  (1, 2, 3, 4, 10, ...); use --merge to change only the areas listed, or\n"
              "  --clear-others to clear the rest\n");
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), table);
    EXPECT_FALSE(t.exists("VELDOR2.BAK"));

    const Result merged = veld_table(t, {"load", "--merge"}, filtered);
    EXPECT_EQ(merged.code, 0) << merged.err;
    std::string want = table;
    for (std::size_t area : {4, 6, 7, 8}) want.replace(area * AREA + 106, 2, word(300));
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), want);
    EXPECT_EQ(t.read_file("VELDOR2.BAK"), table);

    // Again: nothing changes, so the backup still holds the table before the first load.
    ASSERT_EQ(veld_table(t, {"load", "--merge"}, filtered).code, 0);
    EXPECT_EQ(t.read_file("VELDOR2.BAK"), table);
    // A restore from show --json of the table before: it lists every area, and passes.
    t.write_file("VELDOR2.DAT", want);
    const std::string before = veld_table(t, {"show", "--json", "VELDOR2.DAT"}).out;
    t.write_file("VELDOR2.DAT", table);
    EXPECT_EQ(veld_table(t, {"load"}, before).code, 0);
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), want);
    EXPECT_EQ(t.read_file("VELDOR2.BAK"), table);
}

// The system record is saved in place, its backup kept as the converters keep it; MSGCFG.DAT,
// another program's file, gets none.
TEST(VeldTable, LoadKeepsABackupOfTheBoardsOwnFilesOnly) {
    TestSystem t;
    t.write_file("VELDINFO.DAT", system_record());
    t.write_file("MSGCFG.DAT", sample("MSGCFG.DAT"));
    const std::string shown = veld_table(t, {"show", "--json", "VELDINFO.DAT", "MSGCFG.DAT"}).out;
    std::string changed = shown;
    changed = poke(changed, changed.find("\"Ann\""), "\"Bob\"");
    changed = poke(changed, changed.find("\"KILLOLD\": 30"), "\"KILLOLD\": 31");
    ASSERT_EQ(veld_table(t, {"load"}, changed).code, 0);
    EXPECT_NE(t.read_file("VELDINFO.DAT"), system_record());
    EXPECT_EQ(t.read_file("VELDINFO.BAK"), system_record());
    EXPECT_NE(t.read_file("MSGCFG.DAT"), sample("MSGCFG.DAT"));
    EXPECT_FALSE(t.exists("MSGCFG.BAK"));
}

// Several files: every target opened before the first is written, so one that is read-only or
// held stops them all; a write that fails later says which were written and which not.
TEST(VeldTable, SeveralFilesAreWrittenAllOrNoneAsFarAsTheFilesAllow) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", sample_table());
    t.write_file("MSGCFG.DAT", sample("MSGCFG.DAT"));
    t.write_file("VELDINFO.DAT", system_record());
    const std::string board = veld_table(t, {"show", "--json"}).out;
    const std::string changed = poke(board, board.find("\"KILLOLD\": 30"), "\"KILLOLD\": 31");
    std::filesystem::permissions(t.board() / "VELDINFO.DAT", std::filesystem::perms::owner_read);
    const Result read_only = veld_table(t, {"load"}, changed);
    EXPECT_EQ(read_only.code, 2);
    EXPECT_EQ(read_only.err,
              "veld-table: cannot open VELDINFO.DAT: permission denied (DOS error 5); nothing written\n");
    EXPECT_EQ(t.read_file("VELDOR2.DAT"), sample_table());
    EXPECT_EQ(t.read_file("MSGCFG.DAT"), sample("MSGCFG.DAT"));
    std::filesystem::permissions(t.board() / "VELDINFO.DAT", std::filesystem::perms::owner_all);

    // The renames: VELDOR2.BAK, VELDOR2.DAT, the journal of VELDINFO.DAT (saved in place, unchanged:
    // no backup), MSGCFG.DAT.
    t.faults.fail(FileOp::Rename, ENOSPC, 3);
    const Result later = veld_table(t, {"load"}, changed);
    EXPECT_EQ(later.code, 2);
    EXPECT_EQ(later.err,
              "veld-table: cannot write MSGCFG.DAT: disk full or failing (DOS error 101); it is as it was\n"
              "veld-table: written: VELDOR2.DAT, VELDINFO.DAT; not written: MSGCFG.DAT\n");
    EXPECT_NE(t.read_file("VELDOR2.DAT"), sample_table());
    EXPECT_EQ(t.read_file("VELDOR2.BAK"), sample_table());
    EXPECT_FALSE(t.exists("VELDINFO.BAK"));
    EXPECT_EQ(t.read_file("MSGCFG.DAT"), sample("MSGCFG.DAT"));
    EXPECT_EQ(t.read_file("VELDINFO.DAT"), system_record());
}

TEST(VeldTable, NamesAUserTypesAreUsedAsTyped) {
    TestSystem t;
    t.write_file("VELDOR2.DAT", sample_table());
    const std::string json = veld_table(t, {"show", "--json"}).out;
    EXPECT_EQ(veld_table(t, {"load", "--to", "mine.dat"}, json).code, 0);
    EXPECT_EQ(names_in(t.board()), (std::vector<std::string>{"VELDOR2.DAT", "mine.dat"}));
    EXPECT_EQ(t.read_file("mine.dat"), sample_table());
    EXPECT_EQ(veld_table(t, {"show", "--kind", "area-table", "MINE.DAT"}).code, 0);  // found as DOS finds it
}

// check: quiet on what VELD-SYS leaves (a 0-byte record, bytes behind names); a warning, with its
// own status, for what VELD-SYS would not have written.
TEST(VeldTable, CheckWarnsOfWhatVeldSysWouldNotHaveWritten) {
    auto with_path = [](std::string_view path) {
        return poke(system_record(), 179, std::string(1, static_cast<char>(path.size())) + std::string(path));
    };
    struct Case {
        std::string bytes;
        std::string out;
        int code;
    } cases[] = {
        {"", "", 0},
        {with_path("C:\\MSGS\\"), "", 0},
        {with_path(std::string(40, 'A')), "", 0},  // the backslash cut off at 40 characters
        {with_path("C:\\MSGS"),
         "VELDINFO.DAT: warning: MAILPATH \"C:\\MSGS\" is not as VELD-SYS writes a path (upper case, ending in a "
         "backslash)\n",
         3},
        {with_path("c:\\msgs\\"),
         "VELDINFO.DAT: warning: MAILPATH \"c:\\msgs\\\" is not as VELD-SYS writes a path (upper case, ending in a "
         "backslash)\n",
         3},
        {with_path("C:\\MSG\x9B\x82\x1B"),
         "VELDINFO.DAT: warning: MAILPATH \"C:\\MSG\u00A2\u00E9\u2190\" is not as VELD-SYS writes a path (upper case, "
         "ending in a backslash)\n",
         3},
        {poke(system_record(), 220,
              "\x01"
              "4"),
         "VELDINFO.DAT: warning: LOGS \"4\" with LOGNAME \"ra.log\" is none of the log choices VELD-SYS writes\n", 3},
        {poke(poke(system_record(), 220,
                   "\x01"
                   "1"),
              222,
              "\x0A"
              "Veldor.log"),
         "", 0},  // as VCONVERT writes it
        {poke(poke(system_record(), 220,
                   "\x01"
                   "4"),
              36, "\x7F"),
         "VELDINFO.DAT: SYSTEMNAME length byte 127 is above 40\n"
         "VELDINFO.DAT: warning: LOGS \"4\" with LOGNAME \"ra.log\" is none of the log choices VELD-SYS writes\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        TestSystem t;
        t.write_file("VELDINFO.DAT", c.bytes);
        const Result run = veld_table(t, {"check"});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.code, c.code);
    }
}

}  // namespace

namespace {

// How many characters each line of the text has, for the lines a terminal shows.
std::vector<std::size_t> line_columns(const std::string& text) {
    std::vector<std::size_t> columns{0};
    for (char c : text) {
        if (c == '\n')
            columns.push_back(0);
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++columns.back();
    }
    return columns;
}

// `count` copies of `part`, joined by commas.
std::string repeated(const std::string& part, std::size_t count) {
    std::string text;
    text.reserve(count * (part.size() + 1));
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + part;
    return text;
}

// A load --clear-others of `json` into an empty directory refused with `err`, in lines no longer
// than a terminal's, and nothing written.
void expect_refused(const std::string& json, const std::string& err) {
    TestSystem t;
    const Result run = veld_table(t, {"load", "--clear-others"}, json);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.code, 1);
    for (std::size_t columns : line_columns(run.err)) EXPECT_LE(columns, 80u);
    EXPECT_EQ(names_in(t.board()), std::vector<std::string>{});
}

// Documents far larger than any file's: refused before they are read whole, or as soon as the
// parse meets more keys, elements or values than a document of a file load writes can hold; each
// in a line or two, whatever the size, and nothing written.
TEST(VeldTable, LoadRefusesDocumentsLargerThanAnyFileGives) {
    const std::string head = R"({"format": "area-table", "version": 1, "areas": [)";
    std::string unknown_keys;
    for (int i = 0; i < 100'000; ++i) unknown_keys += ", \"K" + std::to_string(i) + "\": 0";
    struct Case {
        std::string json;
        std::vector<std::string> options;
        std::string start, end;  // of its error line, between them a limit's number
    } cases[] = {
        {head + R"({"area": 5)" + unknown_keys + "}]}",
         {},
         "standard input: area 5: more than ",
         " keys, more than a record has\n"},
        {head + repeated(R"({"area":3})", 2'300'000) + "]}",
         {},
         "standard input: more than ",
         " bytes, more than load takes without --as-is\n"},
        {head + repeated(R"({"area":3})", 70'000) + "]}",
         {"--as-is"},
         "standard input: areas: more than 65535 elements, more than load takes\n",
         ""},
        {head + R"({"area": 1, "READSEC": {"FLAGS": [)" + repeated("0", 1'000'000) + "]}}]}",
         {"--as-is"},
         "standard input: area 1: READSEC.FLAGS: more than 65535 elements, more than load\n  takes\n",
         ""},
        {head + R"({"area": 1, "READSEC": {"FLAGS": [)" + repeated("0", 250) + "]}}]}",
         {},
         "standard input: area 1: READSEC.FLAGS: more than 200 elements, more than load\n  takes without --as-is\n",
         ""},
        {R"({"format": "system-record", "version": 1, "beyond": ")" + std::string(50'000'000, '0') + "\"}",
         {},
         "standard input: more than ",
         " bytes, more than load takes without --as-is\n"},
        {head + R"({"area": 1, "NAME": [)" + repeated("[" + repeated("0", 60'000) + "]", 200) + "]}]}",
         {"--as-is"},
         "standard input: more than ",
         " values, more than load takes\n"},
        {[] {
             std::string documents;
             for (int i = 0; i < 1'000'000; ++i) documents += "{}\n";
             return documents;
         }(),
         {"--as-is"},
         "standard input: document ",
         " documents, one for each kind of file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        TestSystem t;
        t.write_file("VELDOR2.DAT", sample_table());
        t.write_file("VELDINFO.DAT", system_record());
        std::vector<std::string> args{"load"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result run = veld_table(t, args, c.json);
        EXPECT_EQ(run.err.substr(0, c.start.size()), c.start);
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), c.end.size())), c.end);
        EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2);
        for (std::size_t columns : line_columns(run.err)) EXPECT_LE(columns, 80u);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(t.read_file("VELDOR2.DAT"), sample_table());
        EXPECT_EQ(t.read_file("VELDINFO.DAT"), system_record());
    }
    // A document named on the command line, refused by its size.
    TestSystem t;
    t.write_file("big.json", cases[1].json);
    const Result named = veld_table(t, {"load", "big.json"});
    EXPECT_EQ(named.err.substr(0, 19), "big.json: more than");
    EXPECT_EQ(named.code, 1);
}

// The largest files load writes without --as-is, each string holding as many NUL characters as it
// has room for (each written \u0000): their documents, indented by eight where show --json
// indents by two, load in one stream and give back every byte.
TEST(VeldTable, TheLargestSoundFilesLoadFromDocumentsIndentedWider) {
    struct Kind {
        std::string name;
        const common::RecordLayout& layout;
        std::size_t records;
    } kinds[] = {
        {"VELDOR2.DAT", common::BOARDRECORD_LAYOUT, 200},      {"MSGCFG.DAT", common::BOARDRECORD_LAYOUT, 200},
        {"MESSAGES.RA", common::RA2MESSAGERECORD_LAYOUT, 200}, {"VELDINFO.DAT", common::SUSERRECORD_LAYOUT, 1},
        {"SYSVELD.DAT", common::OLDSUSERRECORD_LAYOUT, 1},
    };
    TestSystem t;
    std::string stream;
    for (const Kind& kind : kinds) {
        std::string record(kind.layout.size, '\0');
        // A name of control codes is a fault: an area's name is written in a glyph instead.
        for (const common::FieldInfo& f : kind.layout.fields)
            if (f.type == common::FieldType::String) {
                record[f.offset] = static_cast<char>(f.capacity);
                if (f.name == "NAME") record.replace(f.offset + 1, f.capacity, f.capacity, '\xB0');
            }
        std::string file;
        for (std::size_t i = 0; i < kind.records; ++i) file += record;
        t.write_file(kind.name, file);
        const int checked = veld_table(t, {"check", "-q", "--layout", "2.x", kind.name}).code;
        ASSERT_TRUE(checked == 0 || checked == 3) << kind.name;  // no fault: warnings of paths at most
        stream +=
            table::Json::parse(veld_table(t, {"show", "--json", "--layout", "2.x", kind.name}).out).dump(8) + "\n";
    }
    TestSystem loaded;
    const Result run = veld_table(loaded, {"load"}, stream);
    EXPECT_EQ(run.code, 0) << run.err;
    for (const Kind& kind : kinds) EXPECT_TRUE(loaded.read_file(kind.name) == t.read_file(kind.name)) << kind.name;
}

// A document of many problems: the first twenty, then how many more; a value or key quoted only
// in part; no line longer than a terminal's.
TEST(VeldTable, LoadReportsTheFirstProblemsBriefly) {
    std::string areas;
    for (int i = 1; i <= 150; ++i)
        areas += (i > 1 ? ", " : "") + std::string(R"({"area": )") + std::to_string(i) + R"(, "KEEPCNT": -1})";
    std::string twice;
    for (int i = 1; i <= 30; ++i)
        twice +=
            (i > 1 ? ", " : "") + std::string(R"({"area": )") + std::to_string(i) + R"(, "NAME": "a", "NAME": "b"})";
    std::string expected_keepcnt, expected_twice;
    for (int i = 1; i <= 20; ++i)
        expected_keepcnt += "standard input: area " + std::to_string(i) + ": KEEPCNT -1 is below 0\n";
    for (int i = 1; i <= 20; ++i)
        expected_twice += "standard input: area " + std::to_string(i) + ": NAME is given twice\n";
    const std::string area = R"({"format": "area-table", "version": 1, "areas": [)";
    struct Case {
        std::string json;
        std::string err;
    } cases[] = {
        {area + areas + "]}", expected_keepcnt + "standard input: 130 more problems\n"},
        {area + twice + "]}", expected_twice + "standard input: 10 more problems\n"},
        {area + R"({"area": 1, "READSEC": {"FLAGS": [)" + repeated("0", 150) + "]}}]}",
         "standard input: area 1: READSEC.FLAGS [0,0,0,0,0,0,0,0,0,0,0,0\u2026 is not four flag\n  bytes\n"},
        {area + R"({"area": 1, "NAME": ")" + std::string(100'000, 'x') + "\"}]}",
         "standard input: area 1: NAME has 100000 characters, at most 40\n"},
        {area + R"({"area": 1, "NAME": [")" + std::string(100'000, 'x') + "\"]}]}",
         "standard input: area 1: NAME [\"xxxxxxxxxxxxxxxxxxxxxxx\u2026\"] is not a string\n"},
        {area + R"({"area": 1, ")" + std::string(100'000, 'K') + "\": 1}]}",
         "standard input: area 1: unknown field KKKKKKKKKKKKKKKKKKKKKKKK\u2026 (no field of\n  BOARDRECORD)\n"},
        {R"({"format": "system-record", "version": 1, "beyond": ")" + std::string(100'001, '0') + "\"}",
         "standard input: beyond \"000000000000000000000000\u2026\" is not bytes in hex\n"},
        {R"({"format": "area-table", "version": 1, "areas": [{"area": 1, "NAME": "a" "b"}]})" +
             std::string(10'000, ' '),
         "standard input: not JSON: parse error at line 1, column 76: syntax error while\n"
         "  parsing object - unexpected string literal; expected '}'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        expect_refused(c.json, c.err);
    }
}

// A file that check calls faulty is written only with --as-is, which a file restored as it was
// needs, faulty already or not; show --json of it then gives back every byte.
TEST(VeldTable, LoadWritesAFileCheckCallsFaultyOnlyAsIs) {
    const std::string as_is =
        " would be faulty, as check says below; --as-is writes\n"
        "  it even so (a file restored as it was, faults and all)\n";
    struct Case {
        std::string name;
        std::string json;
        std::string file;  // what --as-is writes
        std::string err;
    } cases[] = {
        {"VELDOR2.DAT",
         R"({"format": "area-table", "version": 1, "records": 256, "areas": [{"area": 3, "NAME": "x"}]})",
         poke(std::string(256 * AREA, '\0'), 2 * AREA, "\x01x"),
         "standard input: VELDOR2.DAT" + as_is +
             "standard input: VELDOR2.DAT: areas 201 to 256 lie beyond the 200 a table holds\n"},
        {"VELDOR2.DAT",
         R"({"format": "area-table", "version": 1, "records": 1, "areas": [{"area": 1, "raw": {"NAME": 41}}]})",
         poke(std::string(AREA, '\0'), 0, "\x29"),
         "standard input: VELDOR2.DAT" + as_is +
             "standard input: VELDOR2.DAT: area 1: NAME length byte 41 is above 40\n"},
        {"VELDINFO.DAT", R"({"format": "system-record", "version": 1, "beyond": "00"})", std::string(240, '\0'),
         "standard input: VELDINFO.DAT would be faulty, as check says below; --as-is\n"
         "  writes it even so (a file restored as it was, faults and all)\n"
         "standard input: VELDINFO.DAT: length 240 is not one 239-byte SUSERRECORD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        expect_refused(c.json, c.err);
        TestSystem t;
        const Result written = veld_table(t, {"load", "--clear-others", "--as-is"}, c.json);
        EXPECT_EQ(written.code, 0) << written.err;
        EXPECT_TRUE(t.read_file(c.name) == c.file);
        EXPECT_EQ(veld_table(t, {"check", "-q"}).code, 1);

        // The file's round trip: refused over the faulty file itself, written exactly with --as-is.
        const std::string shown = veld_table(t, {"show", "--json", c.name}).out;
        EXPECT_EQ(veld_table(t, {"load"}, shown).code, 1);
        t.write_file(c.name, "");
        EXPECT_EQ(veld_table(t, {"load", "--as-is"}, shown).code, 0);
        EXPECT_TRUE(t.read_file(c.name) == c.file);
    }
}

// A system record that did not exist is created whole, so a full disk leaves no empty one behind.
TEST(VeldTable, ANewSystemRecordIsNeverLeftEmpty) {
    TestSystem t;
    t.faults.fail(FileOp::Write, ENOSPC);
    const Result run = veld_table(t, {"load"}, R"({"format": "system-record", "version": 1, "LOGS": "1"})");
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err,
              "veld-table: cannot write VELDINFO.DAT: disk full or failing (DOS error 101); it is as it was\n");
    EXPECT_EQ(names_in(t.board()), std::vector<std::string>{});
}

}  // namespace
