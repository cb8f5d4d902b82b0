// Importing a flight log: an hour of MAVLink telemetry at 50 Hz (180,000
// records: ATTITUDE and GLOBAL_POSITION_INT, 25 Hz each, every frame with
// its CRC), read, projected and sampled at 30 fps into 108,000 frames of
// keys, as hud import does. Counters: records a second, and the peak memory
// the import took above the process's before it (bytes per frame kept).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "standin/scene/import/flight/mavlink_tlog_reader.h"
#include "standin/scene/import/import_source.h"

namespace {

constexpr int kRecords = 180'000;
constexpr double kFps = 30;

void put_frame(std::string &out, uint64_t micros, uint8_t seq, uint32_t message, uint8_t crc_extra,
               const std::vector<uint8_t> &payload) {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(micros >> (8 * i)));
    std::vector<uint8_t> f = {0xFD, static_cast<uint8_t>(payload.size()), 0, 0, seq, 1, 1,
                              static_cast<uint8_t>(message), 0, 0};
    f.insert(f.end(), payload.begin(), payload.end());
    uint16_t crc = standin::mavlink_crc(f.data() + 1, f.size() - 1);
    crc = standin::mavlink_crc(&crc_extra, 1, crc);
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    out.append(reinterpret_cast<const char *>(f.data()), f.size());
}

template <typename T>
void put(std::vector<uint8_t> &p, T v) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    p.insert(p.end(), b, b + sizeof v);
}

// An hour of a drone circling a field, written once.
const std::string &hour_log() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / ("hud-bench-hour-" + std::to_string(getpid()) + ".tlog")).string();
        std::string bytes;
        bytes.reserve(kRecords * 48);
        for (int i = 0; i < kRecords; ++i) {
            const double t = i / 50.0;
            const uint64_t micros = 1714564800ull * 1000000 + static_cast<uint64_t>(t * 1e6);
            std::vector<uint8_t> payload;
            put<uint32_t>(payload, static_cast<uint32_t>(t * 1000));
            if (i % 2 == 0) {
                put<float>(payload, static_cast<float>(0.2 * std::sin(t / 10)));
                put<float>(payload, 0.05f);
                put<float>(payload, static_cast<float>(std::fmod(t / 20, 2 * std::numbers::pi)));
                for (int k = 0; k < 3; ++k) put<float>(payload, 0);
                put_frame(bytes, micros, static_cast<uint8_t>(i), 30, 39, payload);
            } else {
                const double a = t / 20;
                put<int32_t>(payload, static_cast<int32_t>((46.5 + 0.002 * std::sin(a)) * 1e7));
                put<int32_t>(payload, static_cast<int32_t>((6.6 + 0.003 * std::cos(a)) * 1e7));
                put<int32_t>(payload, static_cast<int32_t>((450 + 20 * std::sin(t / 60)) * 1000));
                put<int32_t>(payload, static_cast<int32_t>((50 + 20 * std::sin(t / 60)) * 1000));
                for (int k = 0; k < 3; ++k) put<int16_t>(payload, 0);
                put<uint16_t>(payload, 0);
                put_frame(bytes, micros, static_cast<uint8_t>(i), 33, 104, payload);
            }
        }
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }();
    return path;
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_ImportHourOfTelemetry(benchmark::State &state) {
    const std::string &path = hour_log();
    const long before = peak_rss_kib();
    std::size_t frames = 0;
    for (auto _ : state) {
        const auto source = standin::read_import(path, {});
        const auto range = source->frames(kFps);
        const auto items = source->items(kFps, range->first, range->second);
        frames = static_cast<std::size_t>(range->second - range->first + 1);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["peak_growth_bytes_per_frame"] =
        static_cast<double>(std::max(0L, peak_rss_kib() - before)) * 1024.0 / static_cast<double>(frames);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

BENCHMARK(BM_ImportHourOfTelemetry)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file is removed when the benchmarks end.
struct RemoveLog {
    ~RemoveLog() {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::temp_directory_path() / ("hud-bench-hour-" + std::to_string(getpid()) + ".tlog"), ec);
    }
} remove_log;

}  // namespace
