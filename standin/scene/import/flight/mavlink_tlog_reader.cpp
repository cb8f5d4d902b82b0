#include "standin/scene/import/flight/mavlink_tlog_reader.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <vector>

#include "standin/scene/import/flight/utc_time.h"
#include "standin/scene/import/import_source.h"

namespace standin {

namespace {

constexpr uint32_t kAttitude = 30, kGlobalPosition = 33, kVfrHud = 74, kSysStatus = 1;
constexpr std::size_t kTimeBytes = 8;
// The most bytes of a frame: MAVLink 2's header, 255 payload bytes, the CRC
// and a signature.
constexpr std::size_t kMaxFrame = 10 + 255 + 2 + 13;

struct Message {
    uint8_t crc_extra;
    std::size_t length;     // the payload's full length (MAVLink 2 cuts trailing zeros)
};

const std::map<uint32_t, Message> kMessages = {
    {kSysStatus, {124, 31}}, {kAttitude, {39, 28}}, {kGlobalPosition, {104, 28}}, {kVfrHud, {20, 20}}};

// Little-endian fields of a payload.
template <typename T>
T field(const uint8_t *p, std::size_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

// The file in pieces: at most a few frames held at once.
class Window {
public:
    explicit Window(std::istream &in) : in_(in) {}
    // At least `n` bytes from the current place; fewer at the end of the file.
    std::size_t have(std::size_t n) {
        while (buffer_.size() - at_ < n && in_) {
            if (at_ > (1u << 16)) buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_)), at_ = 0;
            const std::size_t old = buffer_.size();
            buffer_.resize(old + (1u << 16));
            in_.read(reinterpret_cast<char *>(buffer_.data() + old), 1 << 16);
            buffer_.resize(old + static_cast<std::size_t>(in_.gcount()));
        }
        return buffer_.size() - at_;
    }
    const uint8_t *data() const { return buffer_.data() + at_; }
    void skip(std::size_t n) { at_ += n, offset_ += n; }
    uint64_t offset() const { return offset_; }

private:
    std::istream &in_;
    std::vector<uint8_t> buffer_;
    std::size_t at_ = 0;
    uint64_t offset_ = 0;
};

struct Frame {
    uint8_t system = 0;
    uint32_t message = 0;
    std::size_t size = 0;           // bytes of the frame
    std::size_t payload_at = 0, payload_length = 0;
};

// The frame at p (n bytes there), its size checked; nothing when p holds
// no frame's start or fewer bytes than its header says (`cut`).
std::optional<Frame> frame_at(const uint8_t *p, std::size_t n, bool &cut) {
    cut = false;
    if (n < 1) return cut = true, std::nullopt;
    Frame f;
    if (p[0] == 0xFE) {
        if (n < 6) return cut = true, std::nullopt;
        f.payload_length = p[1];
        f.system = p[3];
        f.message = p[5];
        f.payload_at = 6;
        f.size = 6 + f.payload_length + 2;
    } else if (p[0] == 0xFD) {
        if (n < 10) return cut = true, std::nullopt;
        f.payload_length = p[1];
        const bool signed_frame = p[2] & 1;
        if (p[2] & ~1) return std::nullopt;     // an incompatibility flag this reader does not know
        f.system = p[5];
        f.message = p[7] | p[8] << 8 | p[9] << 16;
        f.payload_at = 10;
        f.size = 10 + f.payload_length + 2 + (signed_frame ? 13 : 0);
    } else {
        return std::nullopt;
    }
    if (n < f.size) return cut = true, std::nullopt;
    return f;
}

uint64_t time_at(const uint8_t *p) {
    uint64_t t = 0;
    for (int i = 0; i < 8; ++i) t = t << 8 | p[i];
    return t;
}

}  // namespace

uint16_t mavlink_crc(const uint8_t *bytes, std::size_t n, uint16_t crc) {
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t tmp = static_cast<uint8_t>(bytes[i] ^ (crc & 0xFF));
        tmp = static_cast<uint8_t>(tmp ^ (tmp << 4));
        crc = static_cast<uint16_t>((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4));
    }
    return crc;
}

FlightLog read_mavlink_tlog(std::istream &in, const std::string &file, double frame_seconds) {
    Window w(in);
    std::map<uint8_t, FlightTrack> systems;
    std::optional<uint64_t> last_time;
    std::size_t records = 0, bad_crc = 0, malformed = 0;
    bool lost = false;      // between a bad record and the next good one
    std::optional<uint64_t> cut_at;
    const auto plausible = [&](uint64_t t) {
        // Within a day of the last record; the first one from 2000 to 2100.
        constexpr uint64_t day = 86400ull * 1000000;
        if (last_time) return t + day > *last_time && t < *last_time + day;
        return t >= 946684800ull * 1000000 && t < 4102444800ull * 1000000;
    };
    for (;;) {
        const std::size_t n = w.have(kTimeBytes + kMaxFrame);
        if (n == 0) break;
        const uint8_t *p = w.data();
        // Fewer bytes than a time and a start byte, or a record that
        // begins and does not end: the file stops inside a record. (Inside
        // the file the window holds a whole frame.)
        bool cut = n < kTimeBytes + 1;
        std::optional<Frame> f;
        if (!cut && plausible(time_at(p))) f = frame_at(p + kTimeBytes, n - kTimeBytes, cut);
        if (cut) {
            cut_at = w.offset();
            break;
        }
        if (!f) {
            if (!lost) ++malformed, lost = true;
            w.skip(1);
            continue;
        }
        const uint8_t *frame = p + kTimeBytes;
        const auto known = kMessages.find(f->message);
        // Searching for the next record, only a frame whose CRC checks is one.
        if (lost && known == kMessages.end()) {
            w.skip(1);
            continue;
        }
        if (known != kMessages.end()) {
            uint16_t crc = mavlink_crc(frame + 1, f->payload_at - 1 + f->payload_length);
            crc = mavlink_crc(&known->second.crc_extra, 1, crc);
            const uint16_t stored = static_cast<uint16_t>(frame[f->payload_at + f->payload_length] |
                                                          frame[f->payload_at + f->payload_length + 1] << 8);
            if (crc != stored) {
                // A frame whose bytes were damaged, or bytes that only
                // looked like a record's start.
                if (!lost) ++bad_crc, lost = true;
                w.skip(1);
                continue;
            }
        }
        lost = false;
        ++records;
        const uint64_t micros = time_at(p);
        last_time = micros;
        const double t = static_cast<double>(micros) / 1e6;
        if (known != kMessages.end()) {
            uint8_t payload[255] = {};
            std::memcpy(payload, frame + f->payload_at, f->payload_length);
            FlightTrack &track = systems.try_emplace(f->system, frame_seconds).first->second;
            constexpr double deg = 180 / std::numbers::pi;
            switch (f->message) {
            case kGlobalPosition: {
                const int32_t lat = field<int32_t>(payload, 4), lon = field<int32_t>(payload, 8);
                const int32_t alt = field<int32_t>(payload, 12), relative = field<int32_t>(payload, 16);
                if (lat == 0 && lon == 0) break;        // no fix yet
                if (std::abs(lat) > 900000000 || std::abs(lon) > 1800000000) break;
                track.fixes.push_back(FlightFix{t, {lat / 1e7, lon / 1e7, alt / 1000.0}, false});
                track.value("height").samples.emplace_back(t, relative / 1000.0);
                break;
            }
            case kAttitude: {
                const float roll = field<float>(payload, 4), pitch = field<float>(payload, 8), yaw = field<float>(payload, 12);
                if (std::isfinite(roll) && std::isfinite(pitch) && std::isfinite(yaw))
                    track.attitude.push_back({t, roll * deg, pitch * deg, yaw * deg});
                break;
            }
            case kVfrHud: {
                const float air = field<float>(payload, 0), ground = field<float>(payload, 4), climb = field<float>(payload, 12);
                const uint16_t throttle = field<uint16_t>(payload, 18);
                if (std::isfinite(air)) track.value("airspeed").samples.emplace_back(t, air);
                if (std::isfinite(ground)) track.value("ground_speed").samples.emplace_back(t, ground);
                if (std::isfinite(climb)) track.value("vertical_speed").samples.emplace_back(t, climb);
                track.value("throttle").samples.emplace_back(t, throttle);
                break;
            }
            case kSysStatus: {
                const uint16_t millivolts = field<uint16_t>(payload, 14);
                const int8_t remaining = field<int8_t>(payload, 30);
                if (millivolts != 0xFFFF) track.value("battery_voltage").samples.emplace_back(t, millivolts / 1000.0);
                if (remaining >= 0) track.value("battery").samples.emplace_back(t, remaining);
                break;
            }
            }
        }
        w.skip(kTimeBytes + f->size);
    }
    if (records == 0)
        throw ImportError(file + ":0: no MAVLink record (an 8-byte time and a frame starting 0xFE or 0xFD) in the "
                                 "file; give a .tlog telemetry log");
    FlightLog log;
    log.utc = true;
    const std::string stem = std::filesystem::path(file).stem().string();
    std::size_t with_fixes = 0;
    for (const auto &[id, track] : systems) with_fixes += !track.fixes.empty();
    for (auto &[id, track] : systems) {
        if (track.fixes.empty()) continue;      // a ground station's or a component's messages
        track.name = with_fixes > 1 ? stem + ".system" + std::to_string(id) : stem;
        log.tracks.push_back(std::move(track));
    }
    if (bad_crc || malformed)
        log.notes.push_back(std::to_string(records) + " records read; " + std::to_string(bad_crc) +
                            " that failed their CRC and " + std::to_string(malformed) +
                            " stretches of bytes that were no record skipped");
    if (cut_at)
        log.notes.push_back("the log is cut short at byte " + std::to_string(*cut_at) + ", after the record of " +
                            utc_text(static_cast<double>(*last_time) / 1e6) + "; the records before it are kept");
    return log;
}

}  // namespace standin
