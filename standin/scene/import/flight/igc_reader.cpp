/*
 * Turns a glider recorder's text log into a flight log with a single track. Lines come one at a
 * time from LineReader; each is checked by its first characters, and fixed columns are then cut
 * out by small helpers that either return a value or throw with the line and column. A date record
 * sets the day that the following B records count their seconds from, so it has to be read before
 * them. Each B record adds one fix and one pressure sample at the same time.
 */
#include "standin/scene/import/flight/igc_reader.h"

#include <cctype>
#include <filesystem>

#include "standin/scene/import/flight/line_reader.h"
#include "standin/scene/import/flight/utc_time.h"
#include "standin/scene/import/import_source.h"

namespace standin {

namespace {

// The text is a view into the LineReader's buffer, so it holds only until the next line is asked
// for.
struct Line {
    std::string_view text;
    int number = 0;
};

class IgcReader {
public:
    IgcReader(const std::string &file, double frame_seconds) : file_(file), frame_seconds_(frame_seconds) {}

    // `column` is an offset from 0 into the line; the message counts from 1.
    [[noreturn]] void fail(const Line &line, std::size_t column, const std::string &what) const {
        throw ImportError(file_ + ":" + std::to_string(line.number) + ":" + std::to_string(column + 1) + ": " + what);
    }

    // `n` digits at `at` as a number.
    int digits(const Line &line, std::size_t at, std::size_t n, const char *what) const {
        // Checked before the loop so that no index runs past the text; the column reported is
        // where the line ends.
        if (line.text.size() < at + n)
            fail(line, line.text.size(), std::string("the B record is cut short before its ") + what +
                                             "; the file is damaged");
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(line.text[i])))
                fail(line, i, std::string("the ") + what + " holds '" + line.text[i] + "', not a digit; the file is damaged");
            v = v * 10 + (line.text[i] - '0');
        }
        return v;
    }

    // A signed altitude of 5 characters ("-0012" or "00345").
    int altitude(const Line &line, std::size_t at, const char *what) const {
        // Both forms fill 5 characters, so the field after it stays in place: "-0012" reads 0012
        // after the sign and gives -12.
        if (line.text.size() > at && line.text[at] == '-') return -digits(line, at + 1, 4, what);
        return digits(line, at, 5, what);
    }

    char letter(const Line &line, std::size_t at, const char *allowed, const char *what) const {
        if (line.text.size() <= at) fail(line, at, std::string("the B record is cut short before its ") + what);
        const char c = line.text[at];
        for (const char *a = allowed; *a; ++a)
            if (c == *a) return c;
        fail(line, at, std::string("the ") + what + " is '" + c + "', not one of " + allowed + "; the file is damaged");
    }

    FlightLog read(std::istream &in) {
        FlightLog log;
        FlightTrack track(frame_seconds_);
        track.name = std::filesystem::path(file_).stem().string();
        std::optional<double> day;
        double last = -1, day_start = 0;
        LineReader lines(in, file_, "an IGC file");
        bool first = true;
        std::string_view text;
        while (lines.next(text)) {
            Line line{text, lines.number()};
            // LineReader leaves the "\r" of a CRLF ending; without this a blank line would not
            // look empty.
            if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
            if (line.text.empty()) continue;
            // Only the first line that is not empty is tested; `first` still set after the loop
            // means there was none.
            if (first) {
                if (line.text[0] != 'A')
                    fail(line, 0, "an IGC file starts with an A record (the recorder's maker and serial); this is not an IGC file");
                first = false;
            }
            if (line.text.rfind("HFDTE", 0) == 0) {
                // HFDTEDDMMYY, or HFDTEDATE:DDMMYY,NN
                std::size_t at = 5;
                if (line.text.rfind("HFDTEDATE:", 0) == 0) at = 10;
                const int dd = digits(line, at, 2, "date"), mm = digits(line, at + 2, 2, "date"),
                          yy = digits(line, at + 4, 2, "date");
                if (mm < 1 || mm > 12 || dd < 1 || dd > 31) fail(line, at, "the date is not a day of the year");
                // Two-digit years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s: 79 is
                // 2079, 80 is 1980.
                day = utc_seconds(yy < 80 ? 2000 + yy : 1900 + yy, mm, dd, 0, 0, 0);
                day_start = *day;
                continue;
            }
            if (line.text[0] != 'B') continue;
            const int hh = digits(line, 1, 2, "time"), mi = digits(line, 3, 2, "time"), ss = digits(line, 5, 2, "time");
            if (hh > 23 || mi > 59 || ss > 59) fail(line, 1, "the time is not a time of day");
            // The 5 digits are thousandths of a minute, 60000 to a degree: "5206343" is 52 + 6343
            // / 60000 = 52.1057 degrees.
            const double lat = digits(line, 7, 2, "latitude") + digits(line, 9, 5, "latitude") / 60000.0;
            const char ns = letter(line, 14, "NS", "latitude's hemisphere");
            const double lon = digits(line, 15, 3, "longitude") + digits(line, 18, 5, "longitude") / 60000.0;
            const char ew = letter(line, 23, "EW", "longitude's hemisphere");
            const char valid = letter(line, 24, "AV", "fix validity");
            const int pressure = altitude(line, 25, "pressure altitude");
            const int gnss = altitude(line, 30, "GNSS altitude");
            if (lat > 90 || lon > 180) fail(line, 7, "the position is not on the Earth; the file is damaged");
            double t = day_start + hh * 3600 + mi * 60 + ss;
            // After 23:59:50 (86390 s), 00:00:05 is more than 43200 s back, so it becomes 86405
            // and later records count from the new day. A smaller step back keeps its day and its
            // earlier time. The -1 in `last` marks that no record came before.
            if (last >= 0 && t < last - 12 * 3600) day_start += 86400, t += 86400;
            last = t;
            FlightFix fix;
            fix.time = t;
            // A GNSS altitude of exactly 0 counts as none, so the pressure altitude is used even
            // when the fix is marked A.
            fix.at = GeoPoint{ns == 'S' ? -lat : lat, ew == 'W' ? -lon : lon,
                              valid == 'A' && gnss != 0 ? double(gnss) : double(pressure)};
            track.fixes.push_back(fix);
            track.value("pressure_altitude").samples.emplace_back(t, pressure);
        }
        if (first) throw ImportError(file_ + ": the file is empty; give an IGC flight log");
        // Without a date, day_start began at 0 and the times are seconds from midnight, growing
        // past 86400 if the flight crosses it.
        log.utc = day.has_value();
        if (!day) log.notes.push_back("no date record (HFDTE): the times are times of day, without a date");
        log.tracks.push_back(std::move(track));
        return log;
    }

private:
    std::string file_;
    double frame_seconds_;
};

}  // namespace

FlightLog read_igc(std::istream &in, const std::string &file, double frame_seconds) {
    return IgcReader(file, frame_seconds).read(in);
}

}  // namespace standin
