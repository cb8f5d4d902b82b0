// Importing a flight log: an hour of MAVLink telemetry (ATTITUDE and
// GLOBAL_POSITION_INT in turn, every frame with its CRC) at 50 Hz (180,000
// records) and at 500 Hz (1,800,000: a file ten times longer, the same
// frames), read, thinned, projected and sampled at 30 fps into 108,000
// frames of keys, as hud import does. Counters: records a second, and the
// peak memory the import took above the process's before it (in all and a
// frame kept), which should not grow with the file.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "standin/scene/import/flight/flight_options.h"
#include "standin/scene/import/flight/mavlink_tlog_reader.h"
#include "standin/scene/import/import_source.h"

namespace {

constexpr int kHourSeconds = 3600;
constexpr double kFps = 30;

std::string log_path(int rate) {
    return (std::filesystem::temp_directory_path() /
            ("hud-bench-hour-" + std::to_string(rate) + "hz-" + std::to_string(getpid()) + ".tlog"))
        .string();
}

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

// An hour of a drone circling a field at `rate` records a second, written
// once, in pieces (the writing's own memory stays below the import's).
const std::string &hour_log(int rate) {
    static std::map<int, std::string> written;
    if (const auto it = written.find(rate); it != written.end()) return it->second;
    const std::string p = log_path(rate);
    std::ofstream file(p, std::ios::binary);
    std::string bytes;
    const int records = kHourSeconds * rate;
    for (int i = 0; i < records; ++i) {
        const double t = static_cast<double>(i) / rate;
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
        if (bytes.size() > (1 << 20)) file << bytes, bytes.clear();
    }
    file << bytes;
    return written.emplace(rate, p).first->second;
}

// Kilobytes of the process's resident memory: now, and at its peak since
// the last reset_peak (Linux: /proc/self/status, clear_refs).
long status_kib(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Arg: records a second.
void BM_ImportHourOfTelemetry(benchmark::State &state) {
    const int rate = static_cast<int>(state.range(0));
    const std::string &path = hour_log(rate);
    std::size_t frames = 0;
    long growth_kib = 0;
    for (auto _ : state) {
        // The peak is reset to the memory held now, so that each import's
        // own peak is measured (else a longer file's before hides it).
        const bool reset = reset_peak();
        const long before = reset ? status_kib("VmRSS:") : peak_rss_kib();
        standin::ImportOptions options;
        options.flight.fps = kFps;
        const auto source = standin::read_import(path, options);
        const auto range = source->frames(kFps);
        const auto items = source->items(kFps, range->first, range->second);
        frames = static_cast<std::size_t>(range->second - range->first + 1);
        benchmark::DoNotOptimize(items.data());
        growth_kib = std::max(growth_kib, (reset ? status_kib("VmHWM:") : peak_rss_kib()) - before);
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(kHourSeconds) * rate * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["peak_growth_MB"] = static_cast<double>(growth_kib) * 1024.0 / 1e6;
    state.counters["peak_growth_bytes_per_frame"] = static_cast<double>(growth_kib) * 1024.0 / static_cast<double>(frames);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

BENCHMARK(BM_ImportHourOfTelemetry)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

// The files are removed when the benchmarks end.
struct RemoveLogs {
    ~RemoveLogs() {
        std::error_code ec;
        for (int rate : {50, 500}) std::filesystem::remove(log_path(rate), ec);
    }
} remove_logs;

}  // namespace
