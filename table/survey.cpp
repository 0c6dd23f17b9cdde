#include "table/survey.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <ostream>

#include "common/boardrecord.hpp"
#include "common/hudson.hpp"
#include "common/suserrecord.hpp"
#include "platform/dos/ascii.hpp"
#include "platform/dos/cp437.hpp"
#include "table/help.hpp"
#include "table/hudson_check.hpp"
#include "table/kinds.hpp"
#include "table/values.hpp"

namespace table {
namespace {

using common::Day;
using common::MSGHDR;
using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view DRIVES_VARIABLE_NAME = "VELDOR_DRIVES";
constexpr std::size_t HEADERS_PER_READ = 512;  // 96 KB at a time, which the cache keeps
constexpr std::size_t NAME_CELLS = 20;         // the area's name in the text, cut to this

struct UsageProblem {
    std::string text;
};
// A file that is there but could not be opened or read: its name and the DOS code.
struct Unread {
    std::string name;
    int code;
};

// A file by its DOS name, said so where it cannot be read.
FileImage read(platform::FileSystem& files, std::string_view kind_id, std::string_view name, const std::string& said) {
    try {
        return read_image(files, *kind_by_id(kind_id), std::string(name));
    } catch (const platform::RuntimeError& error) {
        throw Unread{said, error.code};
    }
}

// An area's three limits, as the area table holds them; 0 is no limit.
struct Limits {
    std::uint16_t killold = 0, killrcvd = 0, keepcnt = 0;
    bool any() const { return killold || killrcvd || keepcnt; }
};

struct Removed {
    std::uint32_t killold = 0, killrcvd = 0, keepcnt = 0, all = 0;
    Removed& operator+=(const Removed& r) {
        killold += r.killold, killrcvd += r.killrcvd, keepcnt += r.keepcnt, all += r.all;
        return *this;
    }
};

// What the survey keeps of an area's messages: counts, never the headers.
class AreaCount {
public:
    void add(Day day, bool received, const Limits& limits, Day today) {
        ++messages_;
        received_ += received;
        oldest_ = std::min(oldest_.value_or(day), day);
        newest_ = std::max(newest_.value_or(day), day);
        const Day age = today - day;
        const bool old = limits.killold && age > limits.killold;
        const bool old_received = received && limits.killrcvd && age > limits.killrcvd;
        by_killold_ += old;
        by_killrcvd_ += old_received;
        by_days_ += old || old_received;
    }
    void add(const AreaCount& other) {
        messages_ += other.messages_, received_ += other.received_;
        for (std::optional<Day> day : {other.oldest_, other.newest_}) {
            if (!day) continue;
            oldest_ = std::min(oldest_.value_or(*day), *day);
            newest_ = std::max(newest_.value_or(*day), *day);
        }
    }
    Removed removed(const Limits& limits) const {
        const auto above = [&](std::uint32_t left) {
            return limits.keepcnt && left > limits.keepcnt ? left - limits.keepcnt : 0u;
        };
        return {by_killold_, by_killrcvd_, above(messages_), by_days_ + above(messages_ - by_days_)};
    }
    std::uint32_t messages() const { return messages_; }
    std::uint32_t received() const { return received_; }
    std::optional<Day> oldest() const { return oldest_; }
    std::optional<Day> newest() const { return newest_; }

private:
    std::uint32_t messages_ = 0, received_ = 0, by_killold_ = 0, by_killrcvd_ = 0, by_days_ = 0;
    std::optional<Day> oldest_, newest_;
};

struct Area {
    std::size_t number;
    std::string name;  // as the area table holds it, CP437
    Limits limits;
    AreaCount count;
    std::optional<std::uint16_t> msginfo;  // MSGINFO.BBS's count, where it differs
};

// A place the base was looked for: its host directory, and how it is said.
struct Place {
    std::string host;   // "" for the current directory
    std::string shown;  // the directory as its files' names show it: as typed, or the host path
    std::string where;  // "/srv/bbs/msgbase", "the current directory"
    std::string how;    // "--base", "VELDINFO.DAT's MAILPATH C:\RA\MSGBASE\", or nothing
    std::string said() const { return how.empty() ? where : where + " (" + how + ")"; }
};

Day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return *common::iso_day(text);
}

Day today_of(const SurveyOptions& options) {
    if (!options.today) return local_today();
    if (auto day = common::iso_day(*options.today)) return *day;
    throw UsageProblem{"--today '" + printable(*options.today) + "' is not a date (YYYY-MM-DD)"};
}

// The one area asked for, or 0 for every area.
std::size_t area_of(const SurveyOptions& options) {
    if (!options.area) return 0;
    const std::string& text = *options.area;
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc{} && end == text.data() + text.size() && number >= 1 && number <= common::MAXMSGAREAS)
        return number;
    throw UsageProblem{"--area '" + printable(text) + "' is not an area number from 1 to " +
                       std::to_string(common::MAXMSGAREAS)};
}

// The host directory each DOS drive stands for: "C=/srv/dos/c", from --drive or, without one,
// VELDOR_DRIVES ("C=/srv/dos/c,D=/srv/dos/d").
std::array<std::string, 26> drive_map(const SurveyOptions& options, const Io& io) {
    std::vector<std::string> given = options.drives;
    const bool typed = !given.empty();
    if (!typed && io.drives_variable) {
        std::string_view rest = *io.drives_variable;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            given.emplace_back(rest.substr(0, comma));
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
    }
    std::array<std::string, 26> map;
    for (const std::string& mapping : given) {
        const auto refused = [&](const std::string& why) {
            return UsageProblem{(typed ? "--drive '" : std::string(DRIVES_VARIABLE_NAME) + " holds '") +
                                printable(mapping) + "', " + why};
        };
        const bool well_formed = mapping.size() > 2 && platform::is_ascii_letter(mapping[0]) && mapping[1] == '=';
        if (!well_formed) throw refused("not a drive and its directory (C=/srv/dos/c)");
        const char drive = platform::ascii_upper(mapping[0]);
        std::string& root = map[static_cast<std::size_t>(drive - 'A')];
        if (!root.empty()) throw refused(std::string("a second directory for drive ") + drive + ":");
        root = mapping.substr(2);
    }
    return map;
}

// VELDINFO.DAT's MAILPATH, where the file is there and names one.
std::string mailpath(platform::FileSystem& files) {
    if (!files.exists(common::SYSTEM_RECORD_NAME)) return {};
    const FileImage image =
        read(files, "system-record", common::SYSTEM_RECORD_NAME, std::string(common::SYSTEM_RECORD_NAME));
    return common::get(image.record(0), common::SUSERRECORD::MAILPATH);
}

// Where to look for the base, in order, and (for the line that says it is missing) why MAILPATH
// was not looked at.
struct Search {
    std::vector<Place> places;
    std::string unmapped;
};

// A DOS path from its drive's root with "." dropped and ".." taken back a directory, but never
// above the root, as DOS takes it: C:\..\..\ETC stays on the drive, as \ETC.
std::string within_drive(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find_first_of("\\/"), path.size());
        const std::string_view part = path.substr(0, end);
        path.remove_prefix(std::min(end + 1, path.size()));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string within;
    for (std::string_view part : parts) within += "\\" + std::string(part);
    return within.empty() ? "\\" : within;
}

Search places_to_look(const SurveyOptions& options, Io& io) {
    if (options.base_given)
        return {{{io.files.host_path(options.base), options.base, printable(options.base), "--base"}}, {}};
    const std::array<std::string, 26> drives = drive_map(options, io);
    Search search;
    const std::string path = mailpath(io.files);
    const std::string said = "VELDINFO.DAT's MAILPATH " + platform::cp437_to_utf8(path);
    const bool has_drive = path.size() >= 2 && path[1] == ':' && platform::is_ascii_letter(path[0]);
    const bool rooted = has_drive || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
    // A path from the root without a drive is on drive C:, where a DOS board runs.
    const char drive = has_drive ? platform::ascii_upper(path[0]) : 'C';
    const std::string& root = drives[static_cast<std::size_t>(drive - 'A')];
    if (!path.empty() && rooted && root.empty())
        search.unmapped = said + " is on drive " + std::string(1, drive) + ":, which no --drive or " +
                          std::string(DRIVES_VARIABLE_NAME) + " maps";
    else if (!path.empty()) {
        const std::string host = rooted
                                     ? platform::FileSystem(".", io.files.host_path(root)).host_path(within_drive(path))
                                     : io.files.host_path(path);
        search.places.push_back({host, host, printable(host), said});
    }
    search.places.push_back({"", "", "the current directory", ""});
    return search;
}

// The files of a place, by their DOS names: the current directory's are the program's own.
platform::FileSystem& files_of(const Place& place, platform::FileSystem& current,
                               std::optional<platform::FileSystem>& other) {
    return place.host.empty() ? current : other.emplace(place.host);
}

// The first place that holds MSGHDR.BBS, or the line that names every place looked at.
std::optional<Place> found_base(const Search& search, platform::FileSystem& current, std::string& missing) {
    for (const Place& place : search.places) {
        std::optional<platform::FileSystem> other;
        if (files_of(place, current, other).exists(common::MSGHDR_NAME)) return place;
    }
    missing = "no message base (" + std::string(common::MSGHDR_NAME) + ") in ";
    for (std::size_t i = 0; i < search.places.size(); ++i)
        missing += (i == 0 ? "" : ", nor in ") + search.places[i].said();
    if (!search.unmapped.empty()) missing += "; " + search.unmapped;
    return std::nullopt;
}

std::vector<Area> areas_of(const FileImage& table) {
    std::vector<Area> areas(common::MAXMSGAREAS);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        areas[i].number = i + 1;
        if (i >= table.records()) continue;
        const Bytes record = table.record(i);
        areas[i].name = common::get(record, common::BOARDRECORD::NAME);
        areas[i].limits = {common::get(record, common::BOARDRECORD::KILLOLD),
                           common::get(record, common::BOARDRECORD::KILLRCVD),
                           common::get(record, common::BOARDRECORD::KEEPCNT)};
    }
    return areas;
}

// The headers, read a block at a time as the board may be writing them: every active message that
// reads counted in its area, a line for each that does not.
class HeaderReader {
public:
    HeaderReader(std::vector<Area>& areas, Day today, std::vector<std::string>& problems, std::string file)
        : areas_(areas), today_(today), problems_(problems), file_(std::move(file)) {}

    void read(platform::DosFile& headers) {
        std::vector<std::uint8_t> buffer(HEADERS_PER_READ * MSGHDR::SIZE);
        std::size_t filled = 0;
        for (;;) {
            const std::size_t got = headers.read_some(std::span(buffer).subspan(filled));
            filled += got;
            const std::size_t whole = filled / MSGHDR::SIZE;
            for (std::size_t k = 0; k < whole; ++k) take(std::span(buffer).subspan(k * MSGHDR::SIZE, MSGHDR::SIZE));
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole * MSGHDR::SIZE),
                      buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
            filled -= whole * MSGHDR::SIZE;
            if (got == 0) break;
        }
        if (filled > 0)
            problems_.push_back(file_ + ": record " + std::to_string(index_ + 1) + " is cut short: " +
                                std::to_string(filled) + " of its " + std::to_string(MSGHDR::SIZE) + " bytes");
    }
    std::size_t headers() const { return index_; }

private:
    void take(Bytes header) {
        ++index_;
        if (common::get(header, MSGHDR::MsgAttr) & common::MSGATTR_DELETED) return;
        const std::uint8_t board = common::get(header, MSGHDR::Board);
        const std::optional<Day> day = common::post_day(common::get(header, MSGHDR::PostDate));
        if (board < 1 || board > common::HUDSON_BOARDS || !day)
            return problems_.push_back(file_ + ": record " + std::to_string(index_) + ": " + *header_fault(header) +
                                       "; left out");
        Area& area = areas_[board - 1];
        area.count.add(*day, (common::get(header, MSGHDR::MsgAttr) & common::MSGATTR_RECEIVED) != 0, area.limits,
                       today_);
    }

    std::vector<Area>& areas_;
    Day today_;
    std::vector<std::string>& problems_;
    std::string file_;
    std::size_t index_ = 0;
};

std::string date_text(std::optional<Day> day) { return day ? common::iso_date(*day) : "-"; }
Json date_json(std::optional<Day> day) { return day ? Json(common::iso_date(*day)) : Json(); }

std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
std::string left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The name cut to its column, CP437 as UTF-8 (a character a cell), padded to the column.
std::string name_cell(const std::string& name) {
    const std::string cut = name.substr(0, NAME_CELLS);
    return platform::cp437_to_utf8(cut) + std::string(NAME_CELLS - cut.size(), ' ');
}

struct Report {
    std::string heading;
    std::vector<const Area*> shown;
    AreaCount total;
    Removed removed;
    std::uint32_t unnamed_messages = 0;
    std::vector<std::size_t> unnamed_areas;
};

// A row's first line: its lead (number and name), the counts and dates, MSGINFO's count if any.
std::string counts_line(const std::string& lead, const AreaCount& count, const std::string& msginfo) {
    std::string line = lead + " " + right(std::to_string(count.messages()), 6) + " " +
                       right(std::to_string(count.received()), 6) + " " + left(date_text(count.oldest()), 10) + " " +
                       date_text(count.newest());
    if (!msginfo.empty()) line = left(line, 62) + " " + right(msginfo, 7);
    return line + "\n";
}

// A row's second line: each limit and what it removes alone (both "-" for no limit), then all three.
struct LimitCell {
    std::string limit, removed;
};
LimitCell limit_cell(std::uint16_t limit, std::uint32_t removed) {
    if (limit == 0) return {"-", "-"};
    return {std::to_string(limit), std::to_string(removed)};
}
std::string removals_line(const std::array<LimitCell, 3>& cells, std::uint32_t all) {
    constexpr std::array<std::size_t, 3> widths{7, 8, 7};  // as wide as KILLOLD, KILLRCVD, KEEPCNT
    std::string line = "    ";
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += " " + right(cells[i].limit, widths[i]) + " " + right(cells[i].removed, 7);
    return line + " " + right(std::to_string(all), 7) + "\n";
}

std::string text_of(const Report& report) {
    std::string text = report.heading + "\n";
    text += "AREA NAME                   MSGS   RCVD OLDEST     NEWEST     MSGINFO\n";
    text += "     KILLOLD REMOVED KILLRCVD REMOVED KEEPCNT REMOVED     ALL\n";
    for (const Area* area : report.shown) {
        const std::string name = area->name.empty() ? "(no name)" : area->name;
        text += counts_line(right(std::to_string(area->number), 4) + " " + name_cell(name), area->count,
                            area->msginfo ? std::to_string(*area->msginfo) : "");
        const Removed r = area->count.removed(area->limits);
        const Limits& l = area->limits;
        text += removals_line(
            {limit_cell(l.killold, r.killold), limit_cell(l.killrcvd, r.killrcvd), limit_cell(l.keepcnt, r.keepcnt)},
            r.all);
    }
    const Removed& r = report.removed;
    text += counts_line("     " + name_cell("all areas shown"), report.total, "");
    text += removals_line({LimitCell{"", std::to_string(r.killold)}, LimitCell{"", std::to_string(r.killrcvd)},
                           LimitCell{"", std::to_string(r.keepcnt)}},
                          r.all);
    const auto counted = [](std::size_t n, const std::string& what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    if (!report.unnamed_areas.empty())
        text += "Not named by VELDOR2.DAT: " + counted(report.unnamed_areas.size(), "area") + ", " +
                counted(report.unnamed_messages, "message") + "\n";
    return text;
}

Json removed_json(const Removed& r) {
    return Json{{"KILLOLD", r.killold}, {"KILLRCVD", r.killrcvd}, {"KEEPCNT", r.keepcnt}, {"all", r.all}};
}

Json json_of(const Report& report, const std::string& base, Day today) {
    Json areas = Json::array();
    for (const Area* area : report.shown) {
        Json a{{"area", area->number},
               {"name", platform::cp437_to_utf8(area->name)},
               {"messages", area->count.messages()},
               {"received", area->count.received()},
               {"oldest", date_json(area->count.oldest())},
               {"newest", date_json(area->count.newest())},
               {"limits",
                {{"KILLOLD", area->limits.killold},
                 {"KILLRCVD", area->limits.killrcvd},
                 {"KEEPCNT", area->limits.keepcnt}}},
               {"removed", removed_json(area->count.removed(area->limits))}};
        if (area->msginfo) a["msginfo"] = *area->msginfo;
        areas.push_back(std::move(a));
    }
    return Json{{"base", base},
                {"today", common::iso_date(today)},
                {"areas", std::move(areas)},
                {"total",
                 {{"messages", report.total.messages()},
                  {"received", report.total.received()},
                  {"oldest", date_json(report.total.oldest())},
                  {"newest", date_json(report.total.newest())},
                  {"removed", removed_json(report.removed)}}},
                {"unnamed", {{"messages", report.unnamed_messages}, {"areas", report.unnamed_areas}}}};
}

class Survey {
public:
    Survey(const SurveyOptions& options, Io& io) : options_(options), io_(io), area_(area_of(options)) {}

    int run() {
        const Day today = today_of(options_);
        const Search search = places_to_look(options_, io_);
        std::vector<Area> areas =
            areas_of(read(io_.files, "area-table", common::AREA_TABLE_NAME, std::string(common::AREA_TABLE_NAME)));
        std::string missing;
        const std::optional<Place> base = found_base(search, io_.files, missing);
        if (!base) {
            io_.err << HELP.name << ": " << missing << '\n';
            return EXIT_FOUND;
        }
        std::optional<platform::FileSystem> other;
        platform::FileSystem& files = files_of(*base, io_.files, other);
        const std::string headers_name = named(*base, common::MSGHDR_NAME);
        std::vector<std::string> problems;
        HeaderReader reader(areas, today, problems, printable(headers_name));
        platform::DosFile headers = open(files, common::MSGHDR_NAME, headers_name);
        try {
            reader.read(headers);
        } catch (const platform::RuntimeError& error) {
            throw Unread{headers_name, error.code};
        }
        compare_with_info(areas, files, named(*base, common::MSGINFO_NAME), problems);
        const Report report = report_of(areas, heading(*base, today, reader.headers()));
        if (options_.json)
            // A directory's name need not be UTF-8: a byte that is not is U+FFFD there.
            io_.out << json_of(report, base->shown.empty() ? "." : base->shown, today)
                           .dump(2, ' ', false, Json::error_handler_t::replace)
                    << '\n';
        else
            io_.out << text_of(report);
        for (const std::string& p : problems) io_.err << HELP.name << ": " << p << '\n';
        return problems.empty() ? EXIT_OK : EXIT_WARNED;
    }

private:
    // Where the base is and how it was found, on one line where that fits the 80 columns; the day.
    static std::string heading(const Place& base, Day today, std::size_t headers) {
        std::string text = "Message base in " + base.said();
        if (text.size() > 80) text = "Message base in " + base.where + "\n  (" + base.how + ")";
        return text + "\n" + std::to_string(headers) + " headers, ages counted to " + common::iso_date(today);
    }

    // A file of the base as its lines name it: by its directory as shown, or by its name alone here.
    static std::string named(const Place& base, std::string_view file) {
        if (base.shown.empty()) return std::string(file);
        return (std::filesystem::path(base.shown) / file).string();
    }

    // Opened as the editors open what they read: denying nothing, taking no update lock.
    static platform::DosFile open(platform::FileSystem& files, std::string_view file, const std::string& said) {
        platform::OpenResult opened = files.open(file, {platform::Access::Read, platform::Share::DenyNone});
        if (!opened.ok()) throw Unread{said, opened.error};
        return std::move(opened.file);
    }

    // MSGINFO.BBS's count beside each area's where they differ; a file too short to say is a
    // problem, one that is not there says nothing.
    static void compare_with_info(std::vector<Area>& areas, platform::FileSystem& files, const std::string& name,
                                  std::vector<std::string>& problems) {
        if (!files.exists(common::MSGINFO_NAME)) return;
        const FileImage info = read(files, "hudson-info", common::MSGINFO_NAME, name);
        if (info.size < common::MSGINFO::SIZE)
            return problems.push_back(printable(name) + " is cut short: " + std::to_string(info.size) + " of its " +
                                      std::to_string(common::MSGINFO::SIZE) + " bytes; its counts are not compared");
        for (Area& area : areas)
            if (const auto count = common::get(info.record(0), common::MSGINFO::active(area.number));
                count != area.count.messages())
                area.msginfo = count;
    }

    Report report_of(const std::vector<Area>& areas, std::string heading) const {
        Report report{std::move(heading), {}, {}, {}, 0, {}};
        for (const Area& area : areas) {
            // The area asked for is shown whatever it holds; of every area, those with something.
            const bool asked = area_ == 0 || area.number == area_;
            const bool empty = area.count.messages() == 0 && !area.limits.any() && !area.msginfo;
            if (!asked || (area_ == 0 && empty)) continue;
            report.shown.push_back(&area);
            report.total.add(area.count);
            report.removed += area.count.removed(area.limits);
            if (!area.name.empty() || area.count.messages() == 0) continue;
            report.unnamed_messages += area.count.messages();
            report.unnamed_areas.push_back(area.number);
        }
        return report;
    }

    const SurveyOptions& options_;
    Io& io_;
    const std::size_t area_;  // the one area asked for; 0: every area
};

}  // namespace

int survey(const SurveyOptions& options, Io& io, const ReadFailureLine& cannot_read) {
    try {
        return Survey(options, io).run();
    } catch (const UsageProblem& problem) {
        io.err << common::usage_error_line(HELP.name, problem.text);
        return EXIT_USAGE;
    } catch (const Unread& unread) {
        io.err << HELP.name << ": " << cannot_read(unread.name, unread.code) << '\n';
        return EXIT_CANNOT_READ;
    }
}

}  // namespace table
