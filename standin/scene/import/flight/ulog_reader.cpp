/*
 * Turns a ULog stream into a flight log holding a single track. The read loop takes one message at
 * a time and hands its body to a handler chosen by the type letter. Format definitions give each
 * field a byte offset, subscriptions tie a numeric id to a format name, and data messages need
 * both to be decoded, so a data message met before either one is ignored. Samples keep the
 * vehicle's clock until the loop ends; only then are they shifted to UTC and the GPS fixes used if
 * the track has none of its own.
 */
#include "standin/scene/import/flight/ulog_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

#include "standin/scene/import/import_source.h"

namespace standin {

namespace {

// Where one field lies in a message, as worked out by define() and read by value_of().
struct Field {
    std::string type;       // int8_t ... double, bool, char, or a nested format's name
    std::size_t count = 1;  // array length
    // Bytes from the start of the format's data, not counting the id that precedes it in a data
    // message.
    std::size_t offset = 0;
};

// Fields are looked up by name, so their order survives only in the offsets. size is the running
// total while define() parses, and the space one element takes when another format nests this one.
struct Format {
    std::map<std::string, Field> fields;
    std::size_t size = 0;
};

// Gives 0 for a name that is not a basic type, which define() takes as a nested format and
// value_of() as unreadable.
std::size_t basic_size(const std::string &type) {
    static const std::map<std::string, std::size_t> sizes = {
        {"int8_t", 1},  {"uint8_t", 1},  {"int16_t", 2}, {"uint16_t", 2}, {"int32_t", 4}, {"uint32_t", 4},
        {"int64_t", 8}, {"uint64_t", 8}, {"float", 4},   {"double", 8},   {"bool", 1},    {"char", 1}};
    const auto it = sizes.find(type);
    return it == sizes.end() ? 0 : it->second;
}

// A field's first value as a double; nothing when the data is too short or
// the type is not a number.
std::optional<double> value_of(const Format &f, const std::string &name, const std::vector<uint8_t> &data,
                               std::size_t base, std::size_t index = 0) {
    const auto it = f.fields.find(name);
    if (it == f.fields.end() || index >= it->second.count) return {};
    const std::size_t size = basic_size(it->second.type);
    // With "uint64_t timestamp;float[4] q", q has offset 8, so q[2] in a data message (base 2) is
    // at 2 + 8 + 2 * 4 = 18.
    const std::size_t at = base + it->second.offset + index * size;
    if (size == 0 || at + size > data.size()) return {};
    const uint8_t *p = data.data() + at;
    const std::string &t = it->second.type;
    // The argument only carries the type to read. memcpy is used because a field may start at any
    // byte, where a direct cast could be misaligned.
    const auto get = [&](auto v) {
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    };
    if (t == "float") return get(float{});
    if (t == "double") return get(double{});
    if (t == "int8_t") return get(int8_t{});
    if (t == "uint8_t" || t == "bool") return get(uint8_t{});
    if (t == "int16_t") return get(int16_t{});
    if (t == "uint16_t") return get(uint16_t{});
    if (t == "int32_t") return get(int32_t{});
    if (t == "uint32_t") return get(uint32_t{});
    if (t == "int64_t") return get(int64_t{});
    if (t == "uint64_t") return get(uint64_t{});
    return {};
}

// "70", "70.25": seconds with up to three decimals.
std::string seconds_text(double s) {
    // "70.250" becomes "70.25" and "70.000" becomes "70". The decimal point stops the stripping of
    // zeros, so the zeros of "100" stay.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", s);
    std::string t = text;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
}

// Holds the state gathered over one pass of the stream. read() consumes the stream and moves the
// GPS fixes out, so an object serves for one call.
class UlogReader {
public:
    UlogReader(std::istream &in, const std::string &file, double frame_seconds)
        : in_(in), file_(file), frame_seconds_(frame_seconds), gps_fixes(frame_seconds) {}

    FlightLog read() {
        uint8_t header[16];
        static const uint8_t magic[7] = {'U', 'L', 'o', 'g', 0x01, 0x12, 0x35};
        if (!bytes(header, 16) || std::memcmp(header, magic, 7) != 0)
            throw ImportError(file_ + ":0: not a ULog file (it does not start with ULog's magic bytes); give a PX4 .ulg log");
        FlightLog log;
        FlightTrack track(frame_seconds_);
        track.name = std::filesystem::path(file_).stem().string();
        std::vector<uint8_t> body;
        std::optional<std::string> cut;
        for (;;) {
            // Taken before the message header is read, so a cut is reported at the start of the
            // incomplete message.
            const uint64_t at = offset_;
            uint8_t h[3];
            const std::size_t got = some(h, 3);
            // No byte at all means the file ended between two messages, which is a normal end and
            // not a cut.
            if (got == 0) break;
            // The size is little-endian and counts the body alone, without these three header
            // bytes; at most 65535.
            const std::size_t size = static_cast<std::size_t>(h[0] | h[1] << 8);
            body.resize(size);
            if (got < 3 || !bytes(body.data(), size)) {
                cut = "the log is cut short at byte " + std::to_string(at);
                break;
            }
            // The body has been read whole by now, so a message of another type is passed over and
            // the stream stands at the next header.
            switch (h[2]) {
            case 'F': define(body, at); break;
            case 'A': subscribe(body); break;
            case 'D': data(body, track); break;
            default: break;
            }
        }
        // Done after the loop because the first GPS time may come after many samples. One shift
        // for all of them keeps their order, which the series rely on.
        if (gps_utc_offset) {
            const double shift = *gps_utc_offset;
            for (FlightFix &f : track.fixes) f.time += shift;
            for (AttitudeSample &a : track.attitude) a.time += shift;
            for (FlightValue &v : track.values)
                for (auto &s : v.samples) s.first += shift;
            log.utc = true;
        }
        // GPS fixes serve only when no global position was kept; the two sources are never mixed
        // in a track. They are held outside the track, so the shift above has not reached them.
        if (track.fixes.empty() && !gps_fixes.empty()) {
            if (gps_utc_offset)
                for (FlightFix &f : gps_fixes) f.time += *gps_utc_offset;
            track.fixes = std::move(gps_fixes);
        }
        // last_time is never shifted, hence the wording about the vehicle's clock even when the
        // track is on UTC.
        if (cut)
            log.notes.push_back(*cut + (last_time ? ", after the message of " + seconds_text(*last_time) +
                                                        " s of the vehicle's clock"
                                                  : std::string()) +
                                "; the messages before it are kept");
        if (gps_utc_offset) log.notes.push_back("times moved onto UTC by the GPS's clock");
        log.tracks.push_back(std::move(track));
        return log;
    }

private:
    // True only when all n bytes were there; a short read still advances offset_.
    bool bytes(uint8_t *out, std::size_t n) { return some(out, n) == n; }
    std::size_t some(uint8_t *out, std::size_t n) {
        in_.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(n));
        const std::size_t got = static_cast<std::size_t>(in_.gcount());
        offset_ += got;
        return got;
    }

    // "name:type field;type[4] field;..."
    void define(const std::vector<uint8_t> &body, uint64_t at) {
        const std::string text(body.begin(), body.end());
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos)
            throw ImportError(file_ + ":" + std::to_string(at) + ": a format definition without a name; the file is damaged");
        Format f;
        std::size_t pos = colon + 1;
        while (pos < text.size()) {
            std::size_t end = text.find(';', pos);
            if (end == std::string::npos) end = text.size();
            const std::string item = text.substr(pos, end - pos);
            pos = end + 1;
            const std::size_t space = item.find(' ');
            // An item without a space has no field name and takes up no room in the layout.
            if (space == std::string::npos) continue;
            Field field;
            field.type = item.substr(0, space);
            const std::string name = item.substr(space + 1);
            const std::size_t bracket = field.type.find('[');
            if (bracket != std::string::npos) {
                field.count = static_cast<std::size_t>(std::atoi(field.type.c_str() + bracket + 1));
                field.type.resize(bracket);
            }
            std::size_t size = basic_size(field.type);
            if (size == 0) {
                const auto nested = formats_.find(field.type);
                // A nested format not yet defined: the fields after it cannot be placed.
                if (nested == formats_.end()) break;
                size = nested->second.size;
            }
            // Fields are packed in the order written, without padding: each starts where the
            // previous one ended.
            field.offset = f.size;
            f.size += size * field.count;
            f.fields[name] = field;
        }
        // Stored even when parsing stopped early, so the fields placed before that point stay
        // readable.
        formats_[text.substr(0, colon)] = std::move(f);
    }

    void subscribe(const std::vector<uint8_t> &body) {
        if (body.size() < 4) return;
        const uint8_t multi = body[0];
        const uint16_t id = static_cast<uint16_t>(body[1] | body[2] << 8);
        const std::string name(body.begin() + 3, body.end());
        // Other instances get no entry, so data() finds no topic for their ids and drops their
        // messages. The name starts after the instance byte and the two id bytes.
        if (multi == 0) topics_[id] = name;
    }

    void data(const std::vector<uint8_t> &body, FlightTrack &track) {
        if (body.size() < 2) return;
        const auto topic = topics_.find(static_cast<uint16_t>(body[0] | body[1] << 8));
        if (topic == topics_.end()) return;
        const auto format = formats_.find(topic->second);
        if (format == formats_.end()) return;
        const Format &f = format->second;
        // Base 2 steps over the subscription id at the front of the body.
        const auto v = [&](const char *name, std::size_t index = 0) { return value_of(f, name, body, 2, index); };
        const auto stamp = v("timestamp");
        if (!stamp) return;
        const double t = *stamp / 1e6;
        last_time = t;
        const std::string &name = topic->second;
        if (name == "vehicle_attitude") {
            const auto w = v("q", 0), x = v("q", 1), y = v("q", 2), z = v("q", 3);
            // The sum is not finite as soon as one of the four is NaN or infinite, so one test
            // covers them all.
            if (!w || !x || !y || !z || !std::isfinite(*w + *x + *y + *z)) return;
            constexpr double deg = 180 / std::numbers::pi;
            const double roll = std::atan2(2 * (*w * *x + *y * *z), 1 - 2 * (*x * *x + *y * *y));
            // Rounding can push the product slightly past 1, where asin would give NaN. For yaw
            // below, q = (0.7071, 0, 0, 0.7071) gives atan2(1, 0), or 90 degrees.
            const double pitch = std::asin(std::clamp(2 * (*w * *y - *z * *x), -1.0, 1.0));
            const double yaw = std::atan2(2 * (*w * *z + *x * *y), 1 - 2 * (*y * *y + *z * *z));
            track.attitude.push_back({t, roll * deg, pitch * deg, yaw * deg});
        } else if (name == "vehicle_global_position") {
            const auto lat = v("lat"), lon = v("lon"), alt = v("alt");
            if (lat && lon && std::isfinite(*lat + *lon) && std::abs(*lat) <= 90 && std::abs(*lon) <= 180)
                track.fixes.push_back(FlightFix{t, {*lat, *lon, alt && std::isfinite(*alt) ? *alt : 0}, false});
        } else if (name == "vehicle_gps_position" || name == "sensor_gps") {
            std::optional<double> lat = v("latitude_deg"), lon = v("longitude_deg"), alt = v("altitude_msl_m");
            // Without latitude_deg the fields are taken as scaled integers: 473977420 becomes
            // 47.397742 degrees, and the altitude goes from millimetres to metres.
            if (!lat) {
                lat = v("lat"), lon = v("lon"), alt = v("alt");
                if (lat) *lat /= 1e7;
                if (lon) *lon /= 1e7;
                if (alt) *alt /= 1000;
            }
            const auto utc = v("time_utc_usec");
            // Only the first positive UTC time counts. A message stamped 100 s that gives
            // 1700000000 s sets the offset to 1699999900.
            if (utc && *utc > 0 && !gps_utc_offset) gps_utc_offset = *utc / 1e6 - t;
            // Zero for both coordinates is taken as no fix. NaN fails the range comparisons and is
            // dropped too.
            if (lat && lon && !(*lat == 0 && *lon == 0) && std::abs(*lat) <= 90 && std::abs(*lon) <= 180)
                gps_fixes.push_back(FlightFix{t, {*lat, *lon, alt ? *alt : 0}, false});
        } else if (name == "airspeed" || name == "airspeed_validated") {
            const auto a = name == "airspeed" ? v("indicated_airspeed_m_s") : v("calibrated_airspeed_m_s");
            if (a && std::isfinite(*a)) track.value("airspeed").samples.emplace_back(t, *a);
        } else if (name == "battery_status") {
            // The fraction becomes percent, 0.75 giving 75; a negative value is not recorded.
            if (const auto r = v("remaining"); r && std::isfinite(*r) && *r >= 0)
                track.value("battery").samples.emplace_back(t, *r * 100);
            if (const auto volts = v("voltage_v"); volts && std::isfinite(*volts))
                track.value("battery_voltage").samples.emplace_back(t, *volts);
        }
    }

    std::istream &in_;
    std::string file_;
    double frame_seconds_;
    uint64_t offset_ = 0;
    std::map<std::string, Format> formats_;
    std::map<uint16_t, std::string> topics_;
    ThinnedSeries<FlightFix> gps_fixes;
    std::optional<double> gps_utc_offset;
    std::optional<double> last_time;
};

}  // namespace

FlightLog read_ulog(std::istream &in, const std::string &file, double frame_seconds) {
    return UlogReader(in, file, frame_seconds).read();
}

}  // namespace standin
