/*
 * Converts between UTC text and seconds since 1970 by way of a day count, without the C library's
 * time zone functions. Parsing walks a cursor over the text, checks the ranges, and subtracts the
 * zone offset from the result of utc_seconds(). Formatting runs the calendar arithmetic backwards,
 * from days to a date.
 */
#include "standin/scene/import/flight/utc_time.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace standin {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end and January and February
    // belong to the year before. For 1970-01-01 this gives year 1969, era 4, doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// A place in the text that moves only on a match, so a failed attempt can be followed by another
// at the same spot.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    // Takes exactly n digits. On failure the place stays, but out may already have been
    // overwritten.
    bool digits(std::size_t n, int &out) {
        if (i + n > s.size()) return false;
        out = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!std::isdigit(static_cast<unsigned char>(s[i + k]))) return false;
            out = out * 10 + (s[i + k] - '0');
        }
        i += n;
        return true;
    }
    bool take(char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    }
    bool done() const { return i == s.size(); }
};

// month must be 1 to 12, since it indexes the table; parse_utc_time() tests it before calling.
int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// Checks no ranges. Hours, minutes and seconds are simply added, so a second of 60 lands on the
// start of the next minute.
double utc_seconds(int year, int month, int day, int hour, int minute, double second) {
    return static_cast<double>(days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) * 86400.0 +
           hour * 3600.0 + minute * 60.0 + second;
}

std::optional<double> parse_utc_time(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    Cursor c{text};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!c.digits(4, year) || !c.take('-') || !c.digits(2, month) || !c.take('-') || !c.digits(2, day)) return {};
    if (!c.take('T') && !c.take(' ')) return {};
    if (!c.digits(2, hour) || !c.take(':') || !c.digits(2, minute) || !c.take(':') || !c.digits(2, second)) return {};
    double fraction = 0;
    if (c.take('.') || c.take(',')) {
        double scale = 0.1;
        std::size_t start = c.i;
        // Any number of digits is accepted: "25" adds 0.2 and then 0.05.
        while (c.i < text.size() && std::isdigit(static_cast<unsigned char>(text[c.i])))
            fraction += (text[c.i++] - '0') * scale, scale /= 10;
        if (c.i == start) return {};
    }
    double offset = 0;
    // Z leaves the offset at 0, as does text that ends here: a time without a zone is read as UTC.
    if (c.take('Z') || c.take('z')) {
    } else if (c.i < text.size() && (text[c.i] == '+' || text[c.i] == '-')) {
        const double sign = text[c.i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!c.digits(2, oh)) return {};
        // Accepts +05:30, +0530 and +05.
        if (c.take(':')) {
            if (!c.digits(2, om)) return {};
        } else if (!c.done() && !c.digits(2, om)) {
            return {};
        }
        if (oh > 23 || om > 59) return {};
        offset = sign * (oh * 3600 + om * 60);
    }
    // Anything left after the zone makes the whole text invalid.
    if (!c.done()) return {};
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return {};
    // A zone ahead of UTC is subtracted: 12:00:00+05:30 is 06:30:00 UTC.
    return utc_seconds(year, month, day, hour, minute, second + fraction) - offset;
}

std::string utc_text(double seconds) {
    // Rounding down keeps the remainders positive before 1970: -0.5 gives day -1, second 86399 and
    // 500 ms, or 1969-12-31T23:59:59.5Z.
    const double whole = std::floor(seconds);
    long long days = static_cast<long long>(std::floor(whole / 86400));
    long long rest = static_cast<long long>(whole) - days * 86400;
    // civil_from_days
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March: 0 is March, and 10 and 11 are January and February, for which the year
    // goes up by one below.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
    char out[64];
    const int ms = static_cast<int>(std::lround((seconds - whole) * 1000));
    std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
    std::string text = out;
    if (ms > 0 && ms < 1000) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", ms);
        std::string f = frac;
        while (f.back() == '0') f.pop_back();
        text += f;
    }
    return text + "Z";
}

}  // namespace standin
