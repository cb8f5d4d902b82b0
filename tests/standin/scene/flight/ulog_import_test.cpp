// PX4 ULog files: written here message by message from the known track,
// read by @foxglove/ulog to show the file is what a ULog reader expects,
// and imported: the fixes and attitude in the host's terms against the
// truth, the GPS's UTC clock, and files cut short or not ULog at all.
#include <gtest/gtest.h>

#include <GeographicLib/LocalCartesian.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "standin/scene/import/import_source.h"
#include "support/flight_imports.h"
#include "support/flight_logs.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using standin::Vec3;

// ULog's messages: a 3-byte header (size, type) and the body.
class UlogFile {
public:
    // Every file starts with the 8 magic bytes, whose last is the format version, and an 8-byte
    // start time, here 0. The flag bits message comes next because the format wants it directly
    // after the header. Its 40 zero bytes set no compatibility flag and announce no appended data.
    UlogFile() {
        const uint8_t magic[8] = {'U', 'L', 'o', 'g', 0x01, 0x12, 0x35, 1};
        bytes_.append(reinterpret_cast<const char *>(magic), 8);
        put<uint64_t>(bytes_, 0);
        message('B', std::string(40, '\0'));
    }
    // The size field counts the body alone, not the 3 header bytes, so a message takes body size +
    // 3 bytes in the file. The field has 16 bits, so a body must stay below 65536 bytes.
    void message(char type, const std::string &body) {
        put<uint16_t>(bytes_, static_cast<uint16_t>(body.size()));
        bytes_.push_back(type);
        bytes_ += body;
    }
    void format(const std::string &text) { message('F', text); }
    // The leading zero byte is the topic's instance number. The id written after it must be the
    // one that opens each 'D' body of this topic, since a data message names its topic in no other
    // way.
    void subscribe(uint16_t id, const std::string &topic) {
        std::string body(1, '\0');
        put<uint16_t>(body, id);
        message('A', body + topic);
    }
    // Copies the value in the host's byte order. ULog is little-endian, so the file comes out
    // right on little-endian hosts. The explicit template argument at each call fixes the field's
    // width, which must match the type declared in the format text.
    template <typename T>
    static void put(std::string &s, T v) {
        char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        s.append(b, sizeof v);
    }
    const std::string &bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Takes degrees and returns w, x, y, z for yaw, then pitch, then roll. Dividing by 360 rather than
// 180 gives the half angles in radians: a yaw of 90 alone becomes pi/4, hence about (0.707, 0, 0,
// 0.707).
std::array<double, 4> quaternion(double roll, double pitch, double yaw) {
    const double r = roll * std::numbers::pi / 360, p = pitch * std::numbers::pi / 360, y = yaw * std::numbers::pi / 360;
    return {std::cos(r) * std::cos(p) * std::cos(y) + std::sin(r) * std::sin(p) * std::sin(y),
            std::sin(r) * std::cos(p) * std::cos(y) - std::cos(r) * std::sin(p) * std::sin(y),
            std::cos(r) * std::sin(p) * std::cos(y) + std::sin(r) * std::cos(p) * std::sin(y),
            std::cos(r) * std::cos(p) * std::sin(y) - std::sin(r) * std::sin(p) * std::cos(y)};
}

// Each test gets a fresh log of the known track, both on disk at path and in memory as bytes, so
// that a test can cut it at a chosen place.
class UlogImport : public ::testing::Test {
protected:
    void SetUp() override {
        known = hudtest::climbing_right_turn(20, 0.1);
        const GeographicLib::LocalCartesian frame(hudtest::kOriginLat, hudtest::kOriginLon, hudtest::kOriginAlt);
        UlogFile f;
        f.format("vehicle_attitude:uint64_t timestamp;float[4] q;float[4] delta_q_reset;uint8_t quat_reset_counter;"
                 "uint8_t[7] _padding0;");
        f.format("vehicle_global_position:uint64_t timestamp;double lat;double lon;float alt;uint8_t[4] _padding0;");
        f.format("vehicle_gps_position:uint64_t timestamp;uint64_t time_utc_usec;int32_t lat;int32_t lon;int32_t alt;");
        f.format("airspeed:uint64_t timestamp;float indicated_airspeed_m_s;float true_airspeed_m_s;");
        f.subscribe(0, "vehicle_attitude");
        f.subscribe(1, "vehicle_global_position");
        f.subscribe(2, "vehicle_gps_position");
        f.subscribe(3, "airspeed");
        const uint64_t boot = 50'000'000;   // the log starts 50 s after the vehicle
        for (const hudtest::KnownFix &k : known) {
            // Rounded, not truncated, because a time such as a multiple of 0.1 may fall just under
            // the whole microsecond. The last sample, at 20 s, gets 70'000'000.
            const uint64_t t = boot + static_cast<uint64_t>(std::llround(k.time * 1e6));
            double lat = 0, lon = 0, alt = 0;
            frame.Reverse(k.east, k.north, k.up, lat, lon, alt);
            std::string a;
            UlogFile::put<uint16_t>(a, 0);
            UlogFile::put<uint64_t>(a, t);
            // The host counts nose up and a roll to the right as negative, the quaternion as
            // positive, so pitch and bank change sign while heading keeps its own.
            for (double q : quaternion(-k.bank, -k.pitch, k.heading)) UlogFile::put<float>(a, static_cast<float>(q));
            // Zeros for the fields after q in the format: 16 bytes of delta_q_reset, 1 of the
            // counter and 7 of padding.
            a += std::string(4 * 4 + 1 + 7, '\0');
            f.message('D', a);
            std::string g;
            UlogFile::put<uint16_t>(g, 1);
            UlogFile::put<uint64_t>(g, t);
            UlogFile::put<double>(g, lat);
            UlogFile::put<double>(g, lon);
            UlogFile::put<float>(g, static_cast<float>(alt));
            g += std::string(4, '\0');
            f.message('D', g);
            std::string gps;
            UlogFile::put<uint16_t>(gps, 2);
            UlogFile::put<uint64_t>(gps, t);
            // UTC advances in step with the vehicle's clock, so the offset between the two is the
            // same in every sample.
            UlogFile::put<uint64_t>(gps, static_cast<uint64_t>(hudtest::kStartUtc * 1e6) + (t - boot));
            // This topic holds whole numbers: degrees times 1e7, and the altitude in millimetres.
            UlogFile::put<int32_t>(gps, static_cast<int32_t>(std::lround(lat * 1e7)));
            UlogFile::put<int32_t>(gps, static_cast<int32_t>(std::lround(lon * 1e7)));
            UlogFile::put<int32_t>(gps, static_cast<int32_t>(std::lround(alt * 1000)));
            f.message('D', gps);
            // Airspeed is written last for each sample, so it is the file's final message; the
            // test of the cut log counts on that and on its size.
            std::string air;
            UlogFile::put<uint16_t>(air, 3);
            UlogFile::put<uint64_t>(air, t);
            UlogFile::put<float>(air, 22);
            UlogFile::put<float>(air, 23);
            f.message('D', air);
        }
        bytes = f.bytes();
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The origin is fixed to the track's own, so positions compare directly with the known east,
    // north and up. A start is in UTC seconds; without one, frame 0 is the log's first sample.
    std::unique_ptr<standin::ImportedSource> read(const std::string &file, std::optional<double> start = {}) {
        standin::ImportOptions options;
        options.flight = hudtest::at_known_origin();
        options.flight.start = start;
        return standin::read_import(file, options);
    }
    hudtest::TempDir dir;
    // Built from dir, which must therefore stay declared above it.
    std::string path = dir.file("px4.ulg");
    std::vector<hudtest::KnownFix> known;
    std::string bytes;
};

TEST_F(UlogImport, AULogReaderReadsTheFileAsHudDoes) {
    HUDTEST_NEED_NPM_PRODUCERS();
    const hudtest::RunResult r =
        hudtest::run_program({"timeout", "60", "node", std::string(HUD_FLIGHT_PRODUCERS_DIR) + "/read_ulog.mjs", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json topics = nlohmann::json::parse(r.out);
    ASSERT_EQ(topics["vehicle_attitude"].size(), known.size());
    ASSERT_EQ(topics["vehicle_global_position"].size(), known.size());
    const auto source = read(path);
    const auto frames = source->frames(10);
    ASSERT_TRUE(frames);
    const auto items = source->items(10, frames->first, frames->second);
    const GeographicLib::LocalCartesian frame(hudtest::kOriginLat, hudtest::kOriginLon, hudtest::kOriginAlt);
    // Frame 0 is the first sample; every 10th sample, as the ULog reader
    // read it, against hud's item at its frame.
    for (std::size_t i = 0; i < known.size(); i += 10) {
        const nlohmann::json &g = topics["vehicle_global_position"][i];
        const nlohmann::json &a = topics["vehicle_attitude"][i];
        // At 10 frames a second a frame lasts 1e5 microseconds: sample 10, stamped 51'000'000,
        // falls on frame 10.
        const double frame_at = (g["timestamp"].get<double>() - 50e6) / 1e5;
        double east = 0, north = 0, up = 0;
        frame.Forward(g["lat"].get<double>(), g["lon"].get<double>(), g["alt"].get<double>(), east, north, up);
        // The item's axes are east, up, north, while the projection gives east, north, up. Both
        // sides start from the same stored numbers, so they agree far more closely than with the
        // truth, which was rounded on its way into the file.
        const Vec3 p = items[0].position.at(frame_at);
        EXPECT_NEAR(p[0], east, 1e-6);
        EXPECT_NEAR(p[1], up, 1e-6);
        EXPECT_NEAR(p[2], north, 1e-6);
        // And both against the truth.
        EXPECT_NEAR(p[0], known[i].east, 0.05);
        EXPECT_NEAR(p[1], known[i].up, 0.05);
        EXPECT_NEAR(p[2], known[i].north, 0.05);
        const Vec3 r = items[0].rotation.at(frame_at);
        EXPECT_NEAR(r[0], known[i].heading, 0.05) << i;
        EXPECT_NEAR(r[1], known[i].pitch, 0.05) << i;
        EXPECT_NEAR(r[2], known[i].bank, 0.05) << i;
        const auto q = quaternion(-known[i].bank, -known[i].pitch, known[i].heading);
        // Compared component by component, which works because the reader returns the stored
        // values and not an equivalent quaternion of opposite sign. The tolerance covers the
        // rounding to float.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a["q"][k].get<double>(), q[k], 1e-6);
    }
}

TEST_F(UlogImport, TheGpsClockPlacesTheLogAndACutEndIsSaid) {
    // The GPS gives UTC: a video that started 5 s before the log.
    const auto source = read(path, hudtest::kStartUtc - 5);
    // The 5 s of video before the log are 50 frames, and the 20 s of track end 200 frames later.
    EXPECT_EQ(source->frames(10), (std::pair{50, 250}));
    EXPECT_EQ(source->notes().back(), "times moved onto UTC by the GPS's clock");

    const std::string cut = dir.file("cut.ulg");
    // The last airspeed message takes 3 + 2 + 8 + 4 + 4 = 21 bytes, so dropping 10 leaves it begun
    // but unfinished.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    const auto notes = read(cut)->notes();
    ASSERT_FALSE(notes.empty());
    // The byte reported is where the unfinished message starts, not where the file ends.
    EXPECT_NE(notes[0].find("the log is cut short at byte " + std::to_string(bytes.size() - 21)), std::string::npos)
        << notes[0];
    // The last whole message is the GPS one of the final sample: 50 s at the log's start plus 20 s
    // of track.
    EXPECT_NE(notes[0].find("after the message of 70 s of the vehicle's clock"), std::string::npos) << notes[0];

    const std::string foreign = dir.write("flight.ulg", "<gpx/>");
    try {
        read(foreign);
        FAIL() << "read";
    } catch (const standin::ImportError &e) {
        EXPECT_NE(std::string(e.what()).find("flight.ulg:0: not a ULog file"), std::string::npos) << e.what();
    }
}

}  // namespace
