// The frei0r plug-in (build/frei0r-1/ovrahud.so) as an editor drives it: one
// frame through f0r_update, the demo scene's HUD, between the editor's own
// buffers (apart, and in place), against BM_FramePass/demo, the same pass as
// `hud render` runs it; and what a further copy of the plug-in's engine
// costs an editor that renders on another thread: the time to make the
// instance that loads it and to stamp its first frame, and the memory it
// adds, each measured in a fresh child process; and four instances on four
// threads at once. HUD_BENCH_FREI0R_PLUGIN
// names another build's ovrahud.so to measure instead, to compare the two.
#include <benchmark/benchmark.h>

extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_host.h"

namespace {

const std::string kDemoScene = HUD_SOURCE_DIR "/examples/demo.json";

const char *plugin_path() {
    const char *other = std::getenv("HUD_BENCH_FREI0R_PLUGIN");
    return other && *other ? other : HUD_FREI0R_PLUGIN_PATH;
}

// The plug-in's entry points, loaded once for the process.
struct Plugin {
    Plugin() {
        handle = ::dlopen(plugin_path(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        construct = reinterpret_cast<decltype(construct)>(::dlsym(handle, "f0r_construct"));
        destruct = reinterpret_cast<decltype(destruct)>(::dlsym(handle, "f0r_destruct"));
        set_param = reinterpret_cast<decltype(set_param)>(::dlsym(handle, "f0r_set_param_value"));
        update = reinterpret_cast<decltype(update)>(::dlsym(handle, "f0r_update"));
        auto *init = reinterpret_cast<int (*)()>(::dlsym(handle, "f0r_init"));
        if (!construct || !destruct || !set_param || !update || !init || !init()) handle = nullptr;
    }
    f0r_instance_t instance(unsigned w, unsigned h) const {
        f0r_instance_t made = construct(w, h);
        std::string scene = kDemoScene;
        f0r_param_string value = scene.data();
        if (made) set_param(made, &value, 0);
        return made;
    }
    void *handle = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param = nullptr;
    decltype(&f0r_update) update = nullptr;
};

// One frame per iteration through f0r_update, the times of the demo's 120
// frames in turn (MLT's seconds), as BM_FramePass/demo runs its frames.
void BM_Frei0rUpdate(benchmark::State &state, bool in_place) {
    static const Plugin plugin;
    if (!plugin.handle) return state.SkipWithError((std::string("the plug-in ") + plugin_path() + " does not load").c_str());
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const standin::Frame input = hudbench::input_frame(w, h);
    std::vector<uint32_t> in(input.pixel_count()), out(input.pixel_count());
    std::memcpy(in.data(), input.data(), input.bytes().size());
    f0r_instance_t instance = plugin.instance(static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!instance) return state.SkipWithError("no instance");
    int frame = 0;
    for (auto _ : state) {
        // In place, the frame is stamped over the one before, as a host
        // stamping its buffers in place hands it: the bytes differ, the work not.
        if (in_place) plugin.update(instance, frame / 30.0, out.data(), out.data());
        else plugin.update(instance, frame / 30.0, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        frame = frame == 119 ? 0 : frame + 1;
    }
    plugin.destruct(instance);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the child measures of the second instance.
struct CopyCost {
    double construct_seconds = -1;     // f0r_construct, which loads the copy of the engine
    double first_frame_seconds = -1;   // its first f0r_update: the copy of the module, the scene, the pass
    long resident_bytes = 0;           // the memory both added
};

// The copies of the engine loaded from memory files in this process, from its
// mappings (each copy one memory file of its own).
int engine_copies() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> inodes;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:ovrahud_engine.so") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        fields >> range >> perms >> offset >> device >> inode;
        inodes.insert(inode);
    }
    return static_cast<int>(inodes.size());
}

// In a child process: an instance stamps a frame, then further ones are made
// while the ones before live, until one of them gets a new copy of the engine
// (copies this process took over from the benchmarks before, idle, are taken
// first); that one is measured.
[[noreturn]] void measure_copy_in_child(int w, int h, int report) {
    CopyCost cost;
    const Plugin plugin;
    std::vector<uint32_t> in(static_cast<std::size_t>(w) * h, 0xff204060u), out(in.size());
    f0r_instance_t first = plugin.handle ? plugin.instance(w, h) : nullptr;
    if (first) plugin.update(first, 0, in.data(), out.data());
    for (int k = 0; first && k < 64 && cost.construct_seconds < 0; ++k) {
        const int copies = engine_copies();
        const long before = resident_bytes();
        auto start = std::chrono::steady_clock::now();
        f0r_instance_t next = plugin.instance(w, h);
        const double made = seconds_since(start);
        start = std::chrono::steady_clock::now();
        plugin.update(next, 0, in.data(), out.data());
        if (engine_copies() > copies) {
            cost.construct_seconds = made;
            cost.first_frame_seconds = seconds_since(start);
            cost.resident_bytes = resident_bytes() - before;
        }
    }
    const bool sent = ::write(report, &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
    std::_Exit(sent ? 0 : 1);
}

void BM_Frei0rEngineCopy(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    double first_frame = 0, memory = 0;
    for (auto _ : state) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return state.SkipWithError("no pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_ends[0]);
            measure_copy_in_child(w, h, pipe_ends[1]);
        }
        ::close(pipe_ends[1]);
        CopyCost cost;
        const bool got = child > 0 && ::read(pipe_ends[0], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
        ::close(pipe_ends[0]);
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
        if (!got || cost.construct_seconds < 0)
            return state.SkipWithError("no new copy of the engine was made (one per core at most)");
        state.SetIterationTime(cost.construct_seconds);
        first_frame += cost.first_frame_seconds;
        memory += static_cast<double>(cost.resident_bytes);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = first_frame / n * 1e3;
    state.counters["added_MB"] = memory / n / 1e6;
}

void sizes(benchmark::internal::Benchmark *b) {
    for (const auto &s : {std::pair{640, 480}, std::pair{1920, 1080}}) b->Args({s.first, s.second});
    b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Frei0rUpdate, apart, false)->Apply(sizes)->UseRealTime();
// Four instances on four threads at once, as melt's real_time=-4 runs them,
// each on a copy of the engine of its own: the time a frame of each against
// one thread alone shows what the copies share (the memory system, the cores).
BENCHMARK_CAPTURE(BM_Frei0rUpdate, apart, false)->Args({1920, 1080})->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(4);
BENCHMARK_CAPTURE(BM_Frei0rUpdate, in_place, true)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_Frei0rEngineCopy)->Apply(sizes)->UseManualTime()->Iterations(5);

}  // namespace
