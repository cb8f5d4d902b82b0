/*
 * Turns the text of the flight-log options into numbers and asks ffprobe for a video's clock. The
 * option parsers cut their text with split and read the pieces with number, except for times,
 * which go to parse_utc_time; what they refuse becomes a ValueError quoting the text as given.
 * probe_video starts a child process, gathers its output through a pipe until end of file or a
 * deadline, reaps the child, and only then reads the answer as JSON. Nothing is kept between
 * calls.
 */
#include "standin/cli/flight_values.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "standin/cli/cli_values.h"
#include "standin/scene/import/flight/utc_time.h"

extern char **environ;

namespace standin {

namespace {

// The whole piece must be one finite number. from_chars takes no leading plus, so one is removed
// first; "12m" stops short of the end and is refused, as are "1e999" (out of range), "inf" and
// "nan".
std::optional<double> number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return {};
    return v;
}

// The parts are views into the caller's text, which must outlive them. Empty parts are kept:
// "1,,2" gives three and an empty text gives one, so parts[0] can be read without a check.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == by) parts.push_back(s.substr(from, i - from)), from = i + 1;
    return parts;
}

}  // namespace

GeoPoint parse_origin(const std::string &text) {
    const auto parts = split(text, ',');
    const char *usage = "; give LAT,LON,ALT in degrees and metres, such as 46.5197,6.6323,372";
    if (parts.size() < 2 || parts.size() > 3) throw ValueError("--origin \"" + text + "\": not LAT,LON,ALT" + usage);
    // A missing ALT becomes 0, but "46.5,6.6," has an empty third part and is refused below.
    std::optional<double> v[3] = {number(parts[0]), number(parts[1]), parts.size() == 3 ? number(parts[2]) : 0.0};
    for (int i = 0; i < static_cast<int>(parts.size()); ++i)
        if (!v[i])
            throw ValueError("--origin \"" + text + "\": \"" + std::string(parts[i]) + "\" is not a number" + usage);
    // The limits themselves are allowed, and the altitude has none.
    if (std::abs(*v[0]) > 90 || std::abs(*v[1]) > 180)
        throw ValueError("--origin \"" + text + "\": latitude within -90 to 90 and longitude within -180 to 180" + usage);
    return GeoPoint{*v[0], *v[1], *v[2]};
}

double parse_start(const std::string &text) {
    const std::optional<double> t = parse_utc_time(text);
    if (!t)
        throw ValueError("--start \"" + text +
                         "\": not a UTC time; give it as 2024-05-01T12:30:05Z (fractions of a second and an offset "
                         "such as +02:00 allowed)");
    return *t;
}

// The name ends at the first '='. For "altitude=0:500" eq is 8 and the bounds are "0" and "500".
// LO may be above HI, as in altitude=500:0; only equal bounds are refused, as they leave no width
// to map.
std::pair<std::string, std::pair<double, double>> parse_value_range(const std::string &text) {
    const std::size_t eq = text.find('=');
    const char *usage = "; give NAME=LO:HI, such as altitude=0:500";
    if (eq == std::string::npos || eq == 0) throw ValueError("--range \"" + text + "\": no NAME=" + usage);
    const auto bounds = split(std::string_view(text).substr(eq + 1), ':');
    const std::optional<double> lo = bounds.size() == 2 ? number(bounds[0]) : std::nullopt;
    const std::optional<double> hi = bounds.size() == 2 ? number(bounds[1]) : std::nullopt;
    if (!lo || !hi) throw ValueError("--range \"" + text + "\": the range is not LO:HI" + usage);
    if (*lo == *hi) throw ValueError("--range \"" + text + "\": LO and HI are the same" + usage);
    return {text.substr(0, eq), {*lo, *hi}};
}

VideoClock probe_video(const std::string &video) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except for the copy dup2 makes as its
    // standard output, which does not inherit the flag.
    if (pipe2(out, O_CLOEXEC) != 0) throw ValueError(std::string("--sync-to: cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // No shell is involved, so spaces and quotes in the video's name need no escaping, and "--"
    // keeps a name that starts with a dash from being read as an option.
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-show_entries",
                                     "format=duration:format_tags=creation_time:stream=codec_type,avg_frame_rate", "-of", "json",
                                     "--", video};
    // argv points into the strings of args, so args must stay unchanged until the spawn call
    // returns.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffprobe", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // The parent's write end has to go: while it is open, the read below would never see end of
    // file.
    close(out[1]);
    // posix_spawnp returns the error number itself. There is no child to reap here, only the read
    // end to close.
    if (spawned != 0) {
        close(out[0]);
        throw ValueError("--sync-to " + video + ": cannot run ffprobe (" + std::strerror(spawned) +
                         "); install ffmpeg, or give --start with the video's start time");
    }
    std::string text;
    // One deadline covers the whole answer: each poll waits only for the time that is left. A poll
    // that times out goes back to the top of the loop, where timed_out is set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Killed before the wait, which could otherwise last as long as a stuck ffprobe does.
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) throw ValueError("--sync-to " + video + ": ffprobe gave no answer in 60 s; give --start instead");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ValueError("--sync-to " + video + ": ffprobe cannot read the video; check the path, or give --start");
    VideoClock clock;
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) throw ValueError("--sync-to " + video + ": ffprobe's answer is not JSON; give --start");
    if (doc.contains("format") && doc["format"].contains("tags")) {
        const nlohmann::json &tags = doc["format"]["tags"];
        if (tags.contains("creation_time") && tags["creation_time"].is_string())
            clock.creation = parse_utc_time(tags["creation_time"].get<std::string>());
    }
    if (doc.contains("format") && doc["format"].contains("duration") && doc["format"]["duration"].is_string()) {
        const std::optional<double> d = number(doc["format"]["duration"].get<std::string>());
        if (d && *d > 0) clock.duration = d;
    }
    if (doc.contains("streams"))
        for (const nlohmann::json &s : doc["streams"]) {
            // The first video stream with a rate ends the search, even if that rate is unusable:
            // "30000/1001" gives about 29.97, while "0/0" leaves fps empty.
            if (s.value("codec_type", "") != "video" || !s.contains("avg_frame_rate")) continue;
            const std::string rate = s["avg_frame_rate"].get<std::string>();
            const auto parts = split(rate, '/');
            const std::optional<double> n = number(parts[0]), d = parts.size() == 2 ? number(parts[1]) : 1.0;
            if (n && d && *d > 0 && *n > 0) clock.fps = *n / *d;
            break;
        }
    return clock;
}

}  // namespace standin
