#include "common/hudson.hpp"

#include <chrono>
#include <cstdio>

namespace common {
namespace {

// Two digits at `at`, or nothing.
std::optional<unsigned> two_digits(std::string_view text, std::size_t at) {
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    return static_cast<unsigned>((a - '0') * 10 + (b - '0'));
}

std::optional<Day> day_of(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return static_cast<Day>(std::chrono::sys_days(date).time_since_epoch().count());
}

}  // namespace

std::optional<Day> post_day(std::string_view text) {
    if (text.size() != 8 || text[2] != '-' || text[5] != '-') return std::nullopt;
    const auto month = two_digits(text, 0), day = two_digits(text, 3), year = two_digits(text, 6);
    if (!month || !day || !year) return std::nullopt;
    return day_of(static_cast<int>(*year < 80 ? 2000 + *year : 1900 + *year), *month, *day);
}

std::optional<Day> iso_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto century = two_digits(text, 0), year = two_digits(text, 2);
    const auto month = two_digits(text, 5), day = two_digits(text, 8);
    if (!century || !year || !month || !day) return std::nullopt;
    return day_of(static_cast<int>(*century * 100 + *year), *month, *day);
}

std::string iso_date(Day day) {
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(day))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

}  // namespace common
