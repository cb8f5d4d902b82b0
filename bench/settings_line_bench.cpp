// The settings line: formatting a record into its 4096-byte buffer and
// parsing it back, on the demo's settings and on a record of extreme values.
// Bytes processed are the line's length.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_host.h"
#include "persist/settings_line.h"
#include "shell/instance.h"

namespace {

ovra::hudinst record(bool hostile) {
    ovra::hudinst inst;
    ovra::set_defaults(inst);
    ovra::settings_buffer buf{};
    const std::string text = hudbench::demo_settings();
    std::memcpy(buf, text.data(), text.size() < sizeof buf ? text.size() : sizeof buf - 1);
    ovra::parse_line(buf, inst);
    if (hostile) hudbench::make_hostile(inst);
    return inst;
}

void BM_FormatLine(benchmark::State &state, bool hostile) {
    const ovra::hudinst inst = record(hostile);
    ovra::settings_buffer buf;
    for (auto _ : state) {
        ovra::format_line(inst, buf);
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::strlen(buf));
}

void BM_ParseLine(benchmark::State &state, bool hostile) {
    const ovra::hudinst source = record(hostile);
    ovra::settings_buffer buf;
    ovra::format_line(source, buf);
    ovra::hudinst inst;
    ovra::set_defaults(inst);
    for (auto _ : state) {
        const int n = ovra::parse_line(buf, inst);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(inst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::strlen(buf));
}

BENCHMARK_CAPTURE(BM_FormatLine, demo, false);
BENCHMARK_CAPTURE(BM_FormatLine, hostile, true);
BENCHMARK_CAPTURE(BM_ParseLine, demo, false);
BENCHMARK_CAPTURE(BM_ParseLine, hostile, true);

}  // namespace
