/*
 * Collects subtitle text cue by cue and turns each cue into samples of a single flight track. A
 * line with an arrow closes the cue before it and starts the next; the lines that follow are
 * gathered until another arrow or the end of the file. Closing a cue extracts its named numbers
 * and stores position, values and attitude at the cue's start time. Cues without a usable position
 * are counted and reported in the log's notes.
 */
#include "standin/scene/import/flight/dji_srt_reader.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <map>

#include "standin/scene/import/flight/line_reader.h"
#include "standin/scene/import/import_source.h"

namespace standin {

namespace {

// Reads a number at s[i] after skipping spaces. i moves past the characters taken even when they
// are no number, so the caller can look for a comma next.
std::optional<double> number_at(std::string_view s, std::size_t &i) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    std::string_view text = s.substr(start, i - start);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole run has to parse: "1.2.3" gives nothing rather than 1.2.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v)) return {};
    return v;
}

// Every "name: number" and "name:number" of a cue's text, by name.
std::map<std::string, double> fields_of(std::string_view s) {
    std::map<std::string, double> fields;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Works outwards from each colon, name to the left and number to the right, so brackets
        // and several fields in one bracket need no handling: "[rel_alt: 1.2 abs_alt: 50.1]" gives
        // both.
        if (s[i] != ':') continue;
        std::size_t end = i;
        while (end > 0 && s[end - 1] == ' ') --end;
        std::size_t begin = end;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(s[begin - 1])) || s[begin - 1] == '_')) --begin;
        if (begin == end) continue;
        std::size_t at = i + 1;
        // Text values are passed over. A clock time such as 12:30:05 adds fields named 12 and 30,
        // which nobody looks up. A name that occurs twice keeps its last number.
        if (const auto v = number_at(s, at)) fields[std::string(s.substr(begin, end - begin))] = *v;
    }
    // The older form: GPS(lon,lat,alt) BAROMETER:12.3
    const std::size_t gps = s.find("GPS(");
    if (gps != std::string_view::npos) {
        std::size_t at = gps + 4;
        const auto lon = number_at(s, at);
        if (lon && at < s.size() && s[at] == ',') {
            ++at;
            const auto lat = number_at(s, at);
            if (lat) {
                // emplace does not overwrite, so a latitude or longitude given by name wins over
                // this form. Longitude comes first inside the brackets.
                fields.emplace("longitude", *lon);
                fields.emplace("latitude", *lat);
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    if (const auto alt = number_at(s, at)) fields.emplace("gps_alt", *alt);
                }
            }
        }
    }
    return fields;
}

// "HH:MM:SS,mmm --> HH:MM:SS,mmm": the start in seconds.
std::optional<double> cue_start(std::string_view s) {
    // Only the first 12 characters are parsed, the length of one HH:MM:SS,mmm time; the cue's end
    // time is not examined.
    if (s.find("-->") == std::string_view::npos || s.size() < 12) return {};
    int h = 0, m = 0, sec = 0, ms = 0;
    // Accepts a comma or a dot before the milliseconds: 00:01:02,500 gives 62.5.
    if (std::sscanf(std::string(s.substr(0, 12)).c_str(), "%d:%d:%d%*[,.]%d", &h, &m, &sec, &ms) != 4) return {};
    if (m > 59 || sec > 59 || h < 0 || m < 0 || sec < 0 || ms < 0) return {};
    return h * 3600.0 + m * 60.0 + sec + ms / 1000.0;
}

}  // namespace

FlightLog read_dji_srt(std::istream &in, const std::string &file, double frame_seconds) {
    FlightLog log;
    log.video_clock = true;
    FlightTrack track(frame_seconds);
    track.name = std::filesystem::path(file).stem().string();
    std::size_t cues = 0, without_fix = 0;
    std::optional<double> start;
    std::string body;
    bool gimbal = false;
    // Stores the gathered cue. Before the first time line there is no start, and the call does
    // nothing.
    const auto finish_cue = [&]() {
        if (!start) return;
        ++cues;
        const auto f = fields_of(body);
        const auto get = [&](const char *name) -> std::optional<double> {
            const auto it = f.find(name);
            return it == f.end() ? std::nullopt : std::optional<double>(it->second);
        };
        const auto lat = get("latitude"), lon = get("longitude");
        // A drone without satellites writes 0, 0.
        if (!lat || !lon || (*lat == 0 && *lon == 0) || std::abs(*lat) > 90 || std::abs(*lon) > 180) {
            ++without_fix;
        } else {
            // The first name present wins, so abs_alt is preferred; with none of them the altitude
            // stays 0.
            double alt = 0;
            for (const char *name : {"abs_alt", "rel_alt", "altitude", "BAROMETER", "gps_alt"})
                if (const auto a = get(name)) {
                    alt = *a;
                    break;
                }
            track.fixes.push_back(FlightFix{*start, {*lat, *lon, alt}, false});
        }
        // Values and attitude are stored even when the cue has no usable position.
        if (const auto h = get("rel_alt")) track.value("height").samples.emplace_back(*start, *h);
        const auto yaw = get("drone_yaw"), pitch = get("drone_pitch"), roll = get("drone_roll");
        const auto gyaw = get("gb_yaw"), gpitch = get("gb_pitch"), groll = get("gb_roll");
        // The gimbal's angles are values of their own too, for a read-out of
        // where the camera looks.
        if (gyaw) track.value("gimbal_yaw").samples.emplace_back(*start, *gyaw);
        if (gpitch) track.value("gimbal_pitch").samples.emplace_back(*start, *gpitch);
        if (groll) track.value("gimbal_roll").samples.emplace_back(*start, *groll);
        // Attitude needs all three angles from one source; the drone's and the gimbal's are never
        // mixed within a cue. The entries are ordered roll, pitch, yaw.
        if (yaw && pitch && roll) {
            track.attitude.push_back({*start, *roll, *pitch, *yaw});
        } else if (gyaw && gpitch && groll) {
            track.attitude.push_back({*start, *groll, *gpitch, *gyaw});
            // One cue that falls back to the gimbal is enough for the note at the end.
            gimbal = true;
        }
        start.reset();
        body.clear();
    };
    LineReader lines(in, file, "subtitles");
    std::string_view line;
    while (lines.next(line)) {
        const int number = lines.number();
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A byte order mark can only stand at the start of the first line.
        if (number == 1 && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.find("-->") != std::string_view::npos) {
            // Must come before start is overwritten, because the gathered text belongs to the old
            // start time.
            finish_cue();
            start = cue_start(line);
            if (!start)
                throw ImportError(file + ":" + std::to_string(number) + ":1: the cue time \"" + std::string(line) +
                                  "\" is not HH:MM:SS,mmm --> HH:MM:SS,mmm; the file is damaged or not subtitles");
            continue;
        }
        // Skips what precedes the first time line, such as the cue's counter. Later counters end
        // up in the text of the cue before, where they do no harm as they have no colon.
        if (!start) continue;
        // A cue's telemetry is a line or two: text that runs on without a
        // next cue is not subtitles.
        if (body.size() + line.size() >= kMaxLogLineBytes)
            throw ImportError(file + ":" + std::to_string(number) + ": the cue holds more than " +
                              std::to_string(kMaxLogLineBytes) + " bytes of text; the file is damaged or not subtitles");
        // The newline keeps lines apart: a name at the end of one line cannot take its number from
        // the next.
        body.append(line).push_back('\n');
    }
    // The last cue has no time line after it to close it.
    finish_cue();
    if (!cues)
        throw ImportError(file + ": no subtitle cue (HH:MM:SS,mmm --> HH:MM:SS,mmm) in the file; give the .SRT "
                                 "telemetry a DJI drone writes beside its video");
    if (without_fix)
        log.notes.push_back(std::to_string(without_fix) + " of " + std::to_string(cues) +
                            " cues without a position (no satellites, or no latitude and longitude) left out");
    if (gimbal && !track.attitude.empty())
        log.notes.push_back("attitude from the gimbal's angles (gb_yaw, gb_pitch, gb_roll): the camera's, not the drone's");
    log.tracks.push_back(std::move(track));
    return log;
}

}  // namespace standin
