// UTC times as flight logs and the command line write them: ISO 8601 text
// ("2024-05-01T12:30:05.250Z", "2024-05-01 14:30:05+02:00") and calendar
// fields, as seconds since 1970-01-01 00:00:00 UTC.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_UTC_TIME_H
#define STANDIN_SCENE_IMPORT_FLIGHT_UTC_TIME_H

#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Date and time with a 'T' or a space between them, optional fractional
// seconds, and 'Z', an offset (+hh:mm, +hhmm, +hh) or nothing (UTC). Nothing
// when the text is not such a time.
std::optional<double> parse_utc_time(std::string_view text);

// Seconds since 1970 of a UTC calendar time; month 1 to 12.
double utc_seconds(int year, int month, int day, int hour, int minute, double second);

// "2024-05-01T12:30:05.25Z", with as many decimals as needed (up to 3).
std::string utc_text(double seconds);

}  // namespace standin

#endif
