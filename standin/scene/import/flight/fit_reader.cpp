/*
 * Walks a FIT file message by message and builds one track from its record messages. Definition
 * messages store a field layout under a local type, and data messages are decoded with the layout
 * last stored there. Every byte goes through FitStream, which keeps the offset and the CRC in step
 * with the reading. A bad header throws, but damage further on only ends the loop: the records
 * read so far are kept and a note tells why.
 */
#include "standin/scene/import/flight/fit_reader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "standin/scene/import/flight/utc_time.h"
#include "standin/scene/import/import_source.h"

namespace standin {

namespace {

constexpr uint16_t kRecord = 20;
constexpr double kFitEpoch = 631065600;     // 1989-12-31T00:00:00Z
// Positions are stored as a fraction of a half turn in 32 bits: 536870912 is 45 degrees.
constexpr double kSemicircle = 180.0 / 2147483648.0;

// Field numbers of the record message.
enum RecordField : uint8_t {
    kLat = 0, kLon = 1, kAltitude = 2, kSpeed = 6, kVerticalSpeed = 32, kEnhancedSpeed = 73, kEnhancedAltitude = 78,
    kTimestamp = 253
};

// One field of a layout; size is in bytes.
struct FieldDef {
    uint8_t number = 0, size = 0, base = 0;
};

// The layout in force for one local type. developer_bytes is only a total, needed to step over
// those bytes at the end of each message.
struct Definition {
    bool defined = false;
    bool big_endian = false;
    uint16_t global = 0;
    std::vector<FieldDef> fields;
    std::size_t developer_bytes = 0;
};

// CRC-16 of FIT files (the ARC polynomial, reflected, from 0).
uint16_t fit_crc(uint16_t crc, const uint8_t *bytes, std::size_t n) {
    // The state is passed in and returned, so a file read in pieces gives the same CRC as one read
    // whole.
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = crc & 1 ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Wraps the input so that no read can miss the offset or the CRC.
class FitStream {
public:
    explicit FitStream(std::istream &in) : in_(in) {}
    // Reads n bytes into out; false at the end of the file.
    bool read(uint8_t *out, std::size_t n) {
        in_.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(n));
        const std::size_t got = static_cast<std::size_t>(in_.gcount());
        // Counts the bytes that did arrive, so the offset stays true after a short read.
        crc_ = fit_crc(crc_, out, got);
        offset_ += got;
        return got == n;
    }
    uint64_t offset() const { return offset_; }
    uint16_t crc() const { return crc_; }

private:
    std::istream &in_;
    uint64_t offset_ = 0;
    uint16_t crc_ = 0;
};

// An unsigned or signed integer of a field, in the definition's byte order;
// nothing for the base type's invalid value.
std::optional<double> integer(const uint8_t *p, const FieldDef &f, bool big_endian) {
    // Other sizes, such as strings and longer arrays, count as no value.
    if (f.size != 1 && f.size != 2 && f.size != 4) return {};
    uint32_t u = 0;
    for (std::size_t i = 0; i < f.size; ++i) {
        // Picks the most significant byte first in either byte order.
        const uint8_t b = big_endian ? p[i] : p[f.size - 1 - i];
        u = u << 8 | b;
    }
    // The low five bits number the base type; 1, 3 and 5 are the signed integers of 8, 16 and 32
    // bits.
    const uint8_t type = f.base & 0x1F;
    const bool is_signed = type == 1 || type == 3 || type == 5;
    // Four bytes are a case apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t top = f.size == 4 ? 0xFFFFFFFFu : (1u << (8 * f.size)) - 1;
    if (is_signed) {
        // A signed type marks "no value" with its largest positive number, 0x7F for one byte.
        const uint32_t invalid = top >> 1;
        if (u == invalid) return {};
        int64_t v = u;
        // Undoes two's complement: 0xFFFE in two bytes is 65534 - 65536 = -2.
        if (u & (1u << (8 * f.size - 1))) v -= int64_t{1} << (8 * f.size);
        return static_cast<double>(v);
    }
    // Unsigned types' invalid value is all ones (the z types' is 0, not
    // used by the fields read here).
    if (u == top) return {};
    return static_cast<double>(u);
}

}  // namespace

FlightLog read_fit(std::istream &in, const std::string &file, double frame_seconds) {
    FitStream s(in);
    uint8_t header[14] = {};
    // The first byte is the header's length and is checked before the rest is read, so the read
    // cannot overrun the 14 bytes.
    if (!s.read(header, 1) || (header[0] != 12 && header[0] != 14) || !s.read(header + 1, header[0] - 1u) ||
        std::memcmp(header + 8, ".FIT", 4) != 0)
        throw ImportError(file + ":0: not a FIT file (its header has no \".FIT\"); give a FIT activity file");
    uint32_t data_size = 0;
    for (int i = 3; i >= 0; --i) data_size = data_size << 8 | header[4 + i];
    // Where the messages end and the CRC begins. The sum is 64 bits wide, so a large size cannot
    // wrap.
    const uint64_t end = header[0] + uint64_t{data_size};

    FlightLog log;
    log.utc = true;
    FlightTrack track(frame_seconds);
    track.name = std::filesystem::path(file).stem().string();
    std::array<Definition, 16> defs;
    std::optional<uint32_t> last_timestamp;
    std::optional<std::string> stopped;     // why the reading ended before the data's end
    std::vector<uint8_t> data;
    while (s.offset() < end) {
        const uint64_t at = s.offset();
        uint8_t h = 0;
        if (!s.read(&h, 1)) {
            stopped = "the file is cut short at byte " + std::to_string(at);
            break;
        }
        std::optional<uint32_t> compressed;
        int local = h & 0x0F;
        // A compressed header has room for only two bits of local type, and its five time bits
        // mean nothing without an earlier full time.
        if (h & 0x80) {
            local = (h >> 5) & 3;
            if (!last_timestamp) {
                stopped = "at byte " + std::to_string(at) + " a compressed time comes before any full time";
                break;
            }
            const uint32_t offset = h & 0x1F, last = *last_timestamp;
            // Replaces the low five bits of the last time, adding 32 when they have wrapped. After
            // 1000, whose low bits are 8, an offset of 5 gives 992 + 5 + 32 = 1029.
            compressed = (last & ~0x1Fu) + offset + (offset >= (last & 0x1F) ? 0 : 0x20);
        } else if (h & 0x40) {
            uint8_t fixed[5];
            if (!s.read(fixed, 5)) {
                stopped = "the file is cut short at byte " + std::to_string(at);
                break;
            }
            Definition d;
            d.defined = true;
            d.big_endian = fixed[1] == 1;
            // The global number already follows the byte order declared in the byte before it.
            d.global = d.big_endian ? static_cast<uint16_t>(fixed[2] << 8 | fixed[3]) : static_cast<uint16_t>(fixed[3] << 8 | fixed[2]);
            std::vector<uint8_t> fields(fixed[4] * 3u);
            bool ok = s.read(fields.data(), fields.size());
            for (std::size_t i = 0; ok && i < fixed[4]; ++i) d.fields.push_back({fields[3 * i], fields[3 * i + 1], fields[3 * i + 2]});
            // Developer fields are not decoded; only the size, the second of their three bytes, is
            // added up.
            if (ok && (h & 0x20)) {
                uint8_t count = 0;
                ok = s.read(&count, 1);
                std::vector<uint8_t> dev(count * 3u);
                ok = ok && s.read(dev.data(), dev.size());
                for (std::size_t i = 0; ok && i < count; ++i) d.developer_bytes += dev[3 * i + 1];
            }
            if (!ok) {
                stopped = "the file is cut short at byte " + std::to_string(at);
                break;
            }
            // Stored only once it was read whole; it replaces any earlier layout of this local
            // type.
            defs[local] = std::move(d);
            continue;
        }
        const Definition &d = defs[local];
        if (!d.defined) {
            stopped = "at byte " + std::to_string(at) + " a message of local type " + std::to_string(local) +
                      " that no definition came before";
            break;
        }
        // The message is read whole even if its kind is of no interest, or the next header would
        // be sought in the wrong place.
        std::size_t size = d.developer_bytes;
        for (const FieldDef &f : d.fields) size += f.size;
        data.resize(size);
        if (!s.read(data.data(), size)) {
            stopped = "the file is cut short at byte " + std::to_string(at);
            break;
        }
        // A full timestamp field in the message overrides the compressed time.
        std::optional<uint32_t> timestamp = compressed;
        const uint8_t *p = data.data();
        // Fresh for each message, so a missing value is not carried over from the record before.
        std::optional<double> lat, lon, altitude, enhanced_altitude, speed, enhanced_speed, vertical;
        for (const FieldDef &f : d.fields) {
            // Taken from messages of any kind, since a later compressed time may build on it.
            if (f.number == kTimestamp) {
                // A file may define the field as signed: only a time on the FIT clock counts.
                if (const auto t = integer(p, f, d.big_endian); t && *t >= 0 && *t <= 4294967295.0)
                    timestamp = static_cast<uint32_t>(*t);
            } else if (d.global == kRecord) {
                const std::optional<double> v = integer(p, f, d.big_endian);
                switch (f.number) {
                case kLat: lat = v; break;
                case kLon: lon = v; break;
                case kAltitude: altitude = v; break;
                case kEnhancedAltitude: enhanced_altitude = v; break;
                case kSpeed: speed = v; break;
                case kEnhancedSpeed: enhanced_speed = v; break;
                case kVerticalSpeed: vertical = v; break;
                default: break;
                }
            }
            // Advances for skipped fields too. The buffer was sized from the same list, so p stays
            // inside it.
            p += f.size;
        }
        if (timestamp) last_timestamp = timestamp;
        if (d.global != kRecord || !timestamp) continue;
        const double t = kFitEpoch + *timestamp;
        if (lat && lon) {
            // The enhanced field is preferred when it holds a value. Both count fifths of a metre
            // from 500 m below zero: 3000 is 3000 / 5 - 500 = 100 m.
            const std::optional<double> alt = enhanced_altitude ? enhanced_altitude : altitude;
            const double la = *lat * kSemicircle, lo = *lon * kSemicircle;
            if (std::abs(la) <= 90 && std::abs(lo) <= 180)
                track.fixes.push_back(FlightFix{t, {la, lo, alt ? *alt / 5 - 500 : 0}, false});
        }
        // Stored in thousandths of a metre per second: 5000 becomes 5. Speeds are kept even when
        // the record has no position.
        if (const std::optional<double> v = enhanced_speed ? enhanced_speed : speed)
            track.value("ground_speed").samples.emplace_back(t, *v / 1000);
        if (vertical) track.value("vertical_speed").samples.emplace_back(t, *vertical / 1000);
    }
    if (stopped) {
        log.notes.push_back(*stopped + (last_timestamp ? ", after the message of " + utc_text(kFitEpoch + *last_timestamp) : "") +
                            "; the records before it are kept");
    } else {
        // Copied before the stored CRC is read, because that read would feed its two bytes into
        // the sum.
        const uint16_t computed = s.crc();
        uint8_t stored[2];
        if (!s.read(stored, 2))
            log.notes.push_back("the file ends without its CRC (cut short at byte " + std::to_string(s.offset()) +
                                "); the records are kept");
        else if ((stored[0] | stored[1] << 8) != computed)
            log.notes.push_back("the file's CRC does not match its bytes: it is damaged somewhere; the records are kept");
    }
    log.tracks.push_back(std::move(track));
    return log;
}

}  // namespace standin
