#include "standin/scene/import/flight/flight_source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <type_traits>

#include "standin/scene/import/rotation.h"

namespace standin {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
// Below this ground speed the ground track says nothing of the heading (a
// hovering drone, a glider on the ground): the heading before it is held,
// and pitch and bank are level.
constexpr double kHeadingSpeed = 0.3;
constexpr double kFrameSlack = 1e-6;
// A hold key this many frames before a track is picked up again, so the
// pose jumps there rather than gliding through the break.
constexpr double kBreakFrames = 1e-3;

std::string shown(double v) {
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

// Samples at rising times, split into runs that are not interpolated
// across: three components (a position, an attitude) or one (a value).
template <typename V>
struct SeriesOf {
    std::vector<double> t;
    std::vector<V> v;
    std::vector<std::size_t> starts;   // index of each run's first sample; starts[0] == 0

    std::size_t run_end(std::size_t run) const { return run + 1 < starts.size() ? starts[run + 1] : t.size(); }
};
using Series = SeriesOf<Vec3>;
using ValueSamples = SeriesOf<double>;

Vec3 between(const Vec3 &a, const Vec3 &b, double u) {
    Vec3 r;
    for (int k = 0; k < 3; ++k) r[k] = a[k] + u * (b[k] - a[k]);
    return r;
}
double between(double a, double b, double u) { return a + u * (b - a); }

// A value's key: its three scale components all carry it.
Vec3 as_key(const Vec3 &v) { return v; }
Vec3 as_key(double v) { return {v, v, v}; }

// The value at time s within run [a, b): linear between the samples around it.
template <typename V>
V at_time(const SeriesOf<V> &s, std::size_t a, std::size_t b, double time) {
    if (time <= s.t[a]) return s.v[a];
    if (time >= s.t[b - 1]) return s.v[b - 1];
    const std::size_t j = static_cast<std::size_t>(std::upper_bound(s.t.begin() + a, s.t.begin() + b, time) - s.t.begin());
    return between(s.v[j - 1], s.v[j], (time - s.t[j - 1]) / (s.t[j] - s.t[j - 1]));
}

double typical_interval(const std::vector<double> &t) {
    if (t.size() < 2) return 0;
    std::vector<double> d;
    d.reserve(t.size() - 1);
    for (std::size_t i = 1; i < t.size(); ++i) d.push_back(t[i] - t[i - 1]);
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    return d[d.size() / 2];
}

// Metres a second from sample i - 1 to i, along the ground.
double ground_speed_between(const Series &s, std::size_t i) {
    return std::hypot(s.v[i][0] - s.v[i - 1][0], s.v[i][2] - s.v[i - 1][2]) / (s.t[i] - s.t[i - 1]);
}

// Splits at pauses and at the breaks the file gave (`marked`); for
// positions (`jumps`), also where the track jumps: faster from one fix to
// the next than max(100 m/s, 10 x its typical speed), a fix lost and
// regained elsewhere while the recorder went on writing.
template <typename V>
void find_runs(SeriesOf<V> &s, const std::vector<char> &marked, std::size_t &breaks, bool jumps = false) {
    s.starts.assign(1, 0);
    const double pause = std::max(3.0, 4 * typical_interval(s.t));
    double too_fast = std::numeric_limits<double>::infinity();
    if constexpr (std::is_same_v<V, Vec3>) {
        if (jumps && s.t.size() > 2) {
            std::vector<double> speeds;
            for (std::size_t i = 1; i < s.t.size(); ++i) speeds.push_back(ground_speed_between(s, i));
            std::nth_element(speeds.begin(), speeds.begin() + static_cast<std::ptrdiff_t>(speeds.size() / 2), speeds.end());
            too_fast = std::max(100.0, 10 * speeds[speeds.size() / 2]);
        }
    }
    const auto jumped = [&](std::size_t i) {
        if constexpr (std::is_same_v<V, Vec3>) return ground_speed_between(s, i) > too_fast;
        else return false;
    };
    for (std::size_t i = 1; i < s.t.size(); ++i)
        if (s.t[i] - s.t[i - 1] > pause || (i < marked.size() && marked[i]) || jumped(i))
            s.starts.push_back(i), ++breaks;
}

// Counts of samples dropped for their times.
struct Dropped {
    std::size_t repeated = 0, backwards = 0;

    // Also those the reader's series dropped as they came.
    Dropped &operator+=(const DroppedTimes &d) {
        repeated += d.repeated, backwards += d.backwards;
        return *this;
    }
};

// Appends the sample when its time rises past the last kept one.
bool keep_time(std::vector<double> &times, double t, Dropped &dropped) {
    if (!times.empty() && t <= times.back()) {
        ++(t == times.back() ? dropped.repeated : dropped.backwards);
        return false;
    }
    times.push_back(t);
    return true;
}

void say_dropped(std::vector<std::string> &notes, const std::string &track, const std::string &what,
                 const Dropped &d) {
    if (d.repeated)
        notes.push_back("track \"" + track + "\": " + std::to_string(d.repeated) + " " + what +
                        " at the time of the one before dropped (the first kept)");
    if (d.backwards)
        notes.push_back("track \"" + track + "\": " + std::to_string(d.backwards) + " " + what +
                        " earlier than the one before dropped");
}

struct ValueSeries {
    std::string name;
    ValueSamples series;
};

struct PreparedTrack {
    std::string name;
    Series position;      // host metres
    Series rotation;      // host heading, pitch, bank in degrees, continuous from sample to sample
    std::vector<ValueSeries> values;
};

// Heading, pitch and bank, ground speed and vertical speed from the fixes of
// one run, each over the window `window` seconds centred on the fix.
void derive_motion(const Series &pos, std::size_t a, std::size_t b, double window, Series &rotation,
                   std::vector<double> &ground_speed, std::vector<double> &vertical_speed) {
    const double half = window / 2;
    // The window around fix i, inside the run; at least the neighbours.
    const auto span = [&](std::size_t i) {
        double lo = std::max(pos.t[a], pos.t[i] - half), hi = std::min(pos.t[b - 1], pos.t[i] + half);
        if (hi - lo <= 0 && b - a > 1) lo = pos.t[i > a ? i - 1 : a], hi = pos.t[i + 1 < b ? i + 1 : b - 1];
        return std::pair(lo, hi);
    };
    std::vector<double> heading(b - a, 0), speed(b - a, 0), climb(b - a, 0);
    double held = 0;
    bool have_heading = false;
    for (std::size_t i = a; i < b; ++i) {
        const auto [lo, hi] = span(i);
        Vec3 v{0, 0, 0};
        if (hi > lo) {
            const Vec3 p0 = at_time(pos, a, b, lo), p1 = at_time(pos, a, b, hi);
            for (int k = 0; k < 3; ++k) v[k] = (p1[k] - p0[k]) / (hi - lo);
        }
        speed[i - a] = std::hypot(v[0], v[2]);
        climb[i - a] = v[1];
        if (speed[i - a] >= kHeadingSpeed) {
            const double h = std::atan2(v[0], v[2]) * kDegrees;
            held = have_heading ? unwrapped_angle(h, held) : h;
            have_heading = true;
        }
        heading[i - a] = held;
    }
    // Fixes before the first that moves take its heading.
    std::size_t first_moving = 0;
    while (first_moving < heading.size() && speed[first_moving] < kHeadingSpeed) ++first_moving;
    if (first_moving < heading.size())
        for (std::size_t i = 0; i < first_moving; ++i) heading[i] = heading[first_moving];

    Series headings;
    headings.t.assign(pos.t.begin() + static_cast<std::ptrdiff_t>(a), pos.t.begin() + static_cast<std::ptrdiff_t>(b));
    for (double h : heading) headings.v.push_back({h, 0, 0});
    for (std::size_t i = a; i < b; ++i) {
        const auto [lo, hi] = span(i);
        double turn = 0;    // radians per second, positive turning right
        if (hi > lo)
            turn = (at_time(headings, 0, headings.t.size(), hi)[0] - at_time(headings, 0, headings.t.size(), lo)[0]) /
                   (hi - lo) / kDegrees;
        const double s = speed[i - a];
        // Hovering (a drone going straight up or down, a glider on the
        // ground), the flight path says nothing of the attitude: level.
        const bool moving = s >= kHeadingSpeed;
        const double pitch = moving ? -std::atan2(climb[i - a], s) * kDegrees : 0;
        // A right turn lowers the right wing: a negative bank.
        const double bank = moving ? -std::atan(s * turn / kGravity) * kDegrees : 0;
        rotation.t.push_back(pos.t[i]);
        rotation.v.push_back({heading[i - a], pitch, bank});
        ground_speed.push_back(s);
        vertical_speed.push_back(climb[i - a]);
    }
}

class FlightSource : public ImportedSource {
public:
    FlightSource(std::vector<PreparedTrack> tracks, std::vector<std::string> notes, std::string file)
        : tracks_(std::move(tracks)), notes_(std::move(notes)), file_(std::move(file)) {}

    std::optional<std::pair<int, int>> frames(double fps) const override {
        double lo = tracks_.front().position.t.front(), hi = tracks_.front().position.t.back();
        for (const PreparedTrack &t : tracks_)
            lo = std::min(lo, t.position.t.front()), hi = std::max(hi, t.position.t.back());
        return frames_of(lo * fps, hi * fps, file_);
    }

    std::vector<Item> items(double fps, int first, int last) const override {
        std::size_t channels = 0;
        for (const PreparedTrack &t : tracks_) channels += 2 + t.values.size();
        check_sample_count(file_, static_cast<std::size_t>(static_cast<long long>(last) - first + 1), channels);
        std::vector<Item> items;
        std::set<LWItemID> ids;
        UniqueNames names;
        for (const PreparedTrack &t : tracks_) names.take(t.name);
        for (const PreparedTrack &t : tracks_) {
            Item vehicle;
            vehicle.name = t.name;
            vehicle.id = imported_item_id(LWI_OBJECT, vehicle.name, ids);
            fill(vehicle.position, t.position, fps, first, last, false);
            fill(vehicle.rotation, t.rotation, fps, first, last, true);
            const int vehicle_index = static_cast<int>(items.size());
            items.push_back(std::move(vehicle));
            if (vehicle_index == 0) {
                // The first track's camera, on board, so that the radar and
                // the sky have a first camera that flies with it.
                Item camera;
                camera.name = names.take(t.name + ".camera");
                camera.type = LWI_CAMERA;
                camera.id = imported_item_id(LWI_CAMERA, camera.name, ids);
                camera.parent = vehicle_index;
                items.push_back(std::move(camera));
            }
            for (const ValueSeries &v : t.values) {
                Item meter;
                meter.name = t.name + "." + v.name;
                meter.id = imported_item_id(LWI_OBJECT, meter.name, ids);
                fill(meter.scale, v.series, fps, first, last, false);
                items.push_back(std::move(meter));
            }
        }
        // Where the local frame is centred (the first fix, or the origin
        // given), for the radar: the way home.
        Item home;
        home.name = names.take("home");
        home.id = imported_item_id(LWI_OBJECT, home.name, ids);
        items.push_back(std::move(home));
        return items;
    }

    std::vector<std::string> notes() const override { return notes_; }

private:
    // Keys at every frame from `first` to `last` inside a run of `s`; a
    // hold key before each run after the first.
    template <typename V>
    static void fill(Channel &channel, const SeriesOf<V> &s, double fps, int first, int last, bool angles) {
        channel.keys.clear();
        for (std::size_t run = 0; run < s.starts.size(); ++run) {
            const std::size_t a = s.starts[run], b = s.run_end(run);
            const double f0 = std::max<double>(first, std::ceil(s.t[a] * fps - kFrameSlack));
            const double f1 = std::min<double>(last, std::floor(s.t[b - 1] * fps + kFrameSlack));
            if (f1 < f0) continue;
            if (!channel.keys.empty() && f0 - kBreakFrames > channel.keys.back().first)
                channel.keys.emplace_back(f0 - kBreakFrames, channel.keys.back().second);
            for (double f = f0; f <= f1; ++f) {
                Vec3 v = as_key(at_time(s, a, b, f / fps));
                if (angles && !channel.keys.empty()) v = unwrapped(v, channel.keys.back().second);
                channel.keys.emplace_back(f, v);
            }
        }
        if (channel.keys.empty()) {
            // No frame inside the track's span: its first sample holds.
            channel.constant = as_key(s.v.front());
            return;
        }
        channel.constant = channel.keys.front().second;
        if (channel.keys.size() == 1) channel.keys.clear();
    }

    std::vector<PreparedTrack> tracks_;
    std::vector<std::string> notes_;
    std::string file_;
};

}  // namespace

std::unique_ptr<ImportedSource> flight_source(FlightLog log, const FlightOptions &options, const std::string &file) {
    if (!(options.smoothing >= 0) || !std::isfinite(options.smoothing))
        throw ImportError(file + ": smoothing " + shown(options.smoothing) + " s; give 0 or more seconds");
    for (const auto &[name, range] : options.ranges)
        if (!(range.second != range.first) || !std::isfinite(range.first) || !std::isfinite(range.second))
            throw ImportError(file + ": the range of \"" + name + "\" is " + shown(range.first) + " to " +
                              shown(range.second) + "; give two different numbers");

    std::vector<std::string> notes = log.notes;
    // The first fix of the log: the default origin of space and of time.
    const FlightFix *first_fix = nullptr;
    for (const FlightTrack &t : log.tracks)
        if (!t.fixes.empty() && (!first_fix || t.fixes.front().time < first_fix->time)) first_fix = &t.fixes.front();
    if (!first_fix) {
        std::string why;
        for (const std::string &n : log.notes) why += (why.empty() ? " (" : "; ") + n;
        throw ImportError(file + ": no usable position fix in the file; nothing to import" + (why.empty() ? "" : why + ")"));
    }
    if (options.start && !log.utc)
        throw ImportError(file + ": the log's times are its recorder's clock, not UTC dates, so a start time cannot "
                                 "place them; leave --start and --sync-to out and give --offset");
    const LocalFrame frame(options.origin ? *options.origin : first_fix->at);
    const double zero = options.start ? *options.start : log.video_clock ? 0 : first_fix->time;
    const auto scene_time = [&](double t) { return t - zero + options.offset; };

    std::vector<PreparedTrack> tracks;
    UniqueNames names;
    std::size_t derived = 0;
    for (FlightTrack &track : log.tracks) {
        if (track.fixes.empty()) {
            notes.push_back("track \"" + track.name + "\": no position fix; left out");
            continue;
        }
        PreparedTrack p;
        p.name = names.take(track.name.empty() ? "flight" : track.name);
        Dropped dropped;
        dropped += track.fixes.dropped();
        std::vector<char> marked;
        for (const FlightFix &f : track.fixes) {
            if (!keep_time(p.position.t, scene_time(f.time), dropped)) continue;
            p.position.v.push_back(frame.to_host(f.at));
            marked.push_back(f.segment_start);
        }
        say_dropped(notes, p.name, "fixes", dropped);
        std::size_t breaks = 0;
        find_runs(p.position, marked, breaks, true);
        if (breaks)
            notes.push_back("track \"" + p.name + "\": broken in " + std::to_string(breaks + 1) +
                            " pieces where fixes pause or jump or a new segment starts; the pose holds across each break");

        // Altitude, ground and vertical speed from the fixes, on their runs.
        ValueSamples altitude, ground, vertical;
        for (ValueSamples *s : {&altitude, &ground, &vertical}) s->t = p.position.t, s->starts = p.position.starts;
        {
            std::size_t i = 0;
            for (const FlightFix &f : track.fixes)
                if (i < p.position.t.size() && scene_time(f.time) == p.position.t[i]) altitude.v.push_back(f.at.alt), ++i;
        }
        std::vector<double> speed, climb;
        Series derived_rotation;
        for (std::size_t run = 0; run < p.position.starts.size(); ++run)
            derive_motion(p.position, p.position.starts[run], p.position.run_end(run), options.smoothing,
                          derived_rotation, speed, climb);
        for (std::size_t i = 0; i < speed.size(); ++i) ground.v.push_back(speed[i]), vertical.v.push_back(climb[i]);
        speed = {}, climb = {};

        if (track.attitude.empty()) {
            derived_rotation.starts = p.position.starts;
            p.rotation = std::move(derived_rotation);
            ++derived;
        } else {
            derived_rotation = Series();    // the log's own attitude is used: freed before it is read
            Dropped d;
            d += track.attitude.dropped();
            for (const AttitudeSample &s : track.attitude) {
                if (!keep_time(p.rotation.t, scene_time(s.time), d)) continue;
                Vec3 hpb = host_attitude_from_ned(s.roll, s.pitch, s.yaw);
                if (!p.rotation.v.empty()) hpb = unwrapped(hpb, p.rotation.v.back());
                p.rotation.v.push_back(hpb);
            }
            say_dropped(notes, p.name, "attitude samples", d);
            std::size_t b = 0;
            find_runs(p.rotation, {}, b);
        }

        std::vector<ValueSeries> values = {{"altitude", std::move(altitude)},
                                           {"ground_speed", std::move(ground)},
                                           {"vertical_speed", std::move(vertical)}};
        for (const FlightValue &fv : track.values) {
            ValueSeries vs{fv.name, {}};
            Dropped d;
            d += fv.samples.dropped();
            for (const auto &[t, v] : fv.samples)
                if (keep_time(vs.series.t, scene_time(t), d)) vs.series.v.push_back(v);
            say_dropped(notes, p.name, fv.name + " samples", d);
            if (vs.series.t.empty()) continue;
            std::size_t b = 0;
            find_runs(vs.series, {}, b);
            // A value the log gives replaces the one derived from the fixes.
            auto same = std::find_if(values.begin(), values.end(), [&](const ValueSeries &x) { return x.name == fv.name; });
            if (same != values.end()) *same = std::move(vs);
            else values.push_back(std::move(vs));
        }
        for (ValueSeries &vs : values) {
            const auto range = options.ranges.find(vs.name);
            if (range == options.ranges.end()) continue;
            for (double &x : vs.series.v) x = (x - range->second.first) / (range->second.second - range->second.first);
        }
        p.values = std::move(values);
        tracks.push_back(std::move(p));
        track = FlightTrack();      // its samples are in the prepared track now: freed before the next is made
    }
    for (const auto &[name, range] : options.ranges) {
        bool found = false;
        for (const PreparedTrack &t : tracks)
            for (const ValueSeries &v : t.values) found = found || v.name == name;
        if (!found) {
            std::string known;
            for (const ValueSeries &v : tracks.front().values) known += (known.empty() ? "" : ", ") + v.name;
            throw ImportError(file + ": a range is given for \"" + name + "\", a value the log does not have; its values are " + known);
        }
    }
    if (derived)
        notes.push_back("attitude derived from the track" + std::string(derived > 1 ? "s" : "") +
                        " (heading from the ground track, pitch from the flight path, bank from the turn rate), "
                        "smoothed over " + shown(options.smoothing) + " s");
    return std::make_unique<FlightSource>(std::move(tracks), std::move(notes), file);
}

}  // namespace standin
