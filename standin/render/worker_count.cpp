/*
 * Picks a worker count by trying each candidate against a time model and keeping the quickest.
 * choose_workers sets a ceiling from the cores, the frames and, when known, the memory, then asks
 * modelled_seconds about one process and every count up to that ceiling. The winner goes back with
 * a line of text built from the figures that decided it. No state is kept between calls.
 */
#include "standin/render/worker_count.h"

#include <algorithm>
#include <cstdio>

namespace standin {

namespace {

double frame_bytes(const RenderShape &s) { return 4.0 * s.width * s.height; }

std::string megabytes(double bytes) {
    char buf[32];
    if (bytes >= 1e9) std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
    else std::snprintf(buf, sizeof buf, "%.0f MB", bytes / 1e6);
    return buf;
}

std::string seconds_text(double s) {
    char buf[32];
    if (s < 1) std::snprintf(buf, sizeof buf, "%.0f ms", s * 1e3);
    else std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

// The most workers the memory left holds, or 0 when it is not known.
long memory_cap(const MachineLimits &machine, const RenderShape &shape, const WorkerMemory &memory,
                double &per_worker) {
    // With the default figures, a 1920x1080 frame is 8,294,400 bytes, so four frames and the 16
    // MiB process make 49,954,816 bytes a worker. Given 1e9 bytes available, 895,142,400 are left
    // after the reserve, which holds 17 workers.
    per_worker = memory.frames_per_worker * frame_bytes(shape) + static_cast<double>(memory.bytes_per_process) +
                 (shape.image_library ? static_cast<double>(memory.bytes_image_library) : 0.0);
    const auto available = machine.memory();
    if (!available) return 0;
    const double usable = static_cast<double>(*available) - static_cast<double>(memory.reserve);
    // The floor of 1 covers a machine with less left than the reserve, where usable is negative,
    // and keeps 0 free to mean not known.
    return std::max(1L, static_cast<long>(usable / per_worker));
}

}  // namespace

double modelled_seconds(const RenderShape &shape, int workers, const WorkerCosts &costs, double frames_per_worker) {
    const double frames = static_cast<double>(shape.frames);
    const double pixels = static_cast<double>(shape.width) * shape.height;
    const double per_frame =
        pixels * (costs.pass_per_pixel + (shape.image_files ? costs.image_file_per_pixel : 0.0));
    // Through pipes every frame also crosses this process once.
    const double through_parent = shape.through_pipes ? frames * frame_bytes(shape) / costs.parent_bytes_per_second : 0;
    const double preroll_before = static_cast<double>(shape.frames_before) * costs.preroll_per_frame;
    // A single process starts no worker, so it carries no start or fresh memory cost; this is the
    // figure the larger counts have to beat.
    if (workers <= 1) return std::max(preroll_before + frames * per_frame, through_parent);
    const double n = workers;
    // The workers start one after another in the parent, then side by side,
    // each making the memory of its frames.
    const double start = n * costs.start_in_parent + costs.start_in_worker +
                         (shape.image_library ? costs.start_image_library : 0.0) +
                         frames_per_worker * frame_bytes(shape) * costs.fresh_memory_per_byte;
    // Rounded up, because the worker with the largest share finishes last: 10 frames among 4
    // workers count as 3.
    const double own_frames = static_cast<double>((shape.frames + workers - 1) / workers);
    // A worker processes at 1x1 the frames of the render that are not its
    // own: those before its chunk, or, dealt out in turn, those of the others.
    const double preroll = preroll_before + (frames - own_frames) * costs.preroll_per_frame;
    // The parent moves frames while the workers compute, so the longer of the two decides. The
    // parent's time does not shrink with more workers, which makes it a floor under the modelled
    // time.
    return start + std::max(preroll + own_frames * per_frame, through_parent);
}

WorkerChoice choose_workers(const MachineLimits &machine, const RenderShape &shape, const WorkerCosts &costs,
                            const WorkerMemory &memory) {
    const int cores = machine.cores();
    double per_worker = 0;
    const long by_memory = memory_cap(machine, shape, memory, per_worker);
    // A worker beyond the number of frames would have none to do; a render of zero frames still
    // gets a ceiling of 1.
    long cap = std::min<long>(cores, std::max(1L, shape.frames));
    if (by_memory > 0) cap = std::min(cap, by_memory);
    int best = 1;
    double best_seconds = modelled_seconds(shape, 1, costs, memory.frames_per_worker);
    // The scan goes on past a rise because shares are rounded up: 10 frames give a largest share
    // of 2 with 5 to 9 workers and 1 with 10, so the time can climb and then drop again.
    for (int n = 2; n <= cap; ++n) {
        const double t = modelled_seconds(shape, n, costs, memory.frames_per_worker);
        if (t < best_seconds) {
            best = n;
            best_seconds = t;
        }
    }

    WorkerChoice choice;
    choice.workers = best;
    std::string why = std::to_string(best) + (best == 1 ? " process" : " workers") + ": " + std::to_string(cores) +
                      (cores == 1 ? " core" : " cores");
    if (machine.cpu_quota && cores < machine.affinity_cores) {
        char q[32];
        std::snprintf(q, sizeof q, "%.2f", *machine.cpu_quota);
        why += " (CPU quota of " + std::string(q) + " cores; " + std::to_string(machine.affinity_cores) +
               " in the affinity mask)";
    } else {
        why += " to run on";
    }
    if (by_memory > 0) {
        why += ", memory for " + std::to_string(by_memory) + " (" + megabytes(static_cast<double>(*machine.memory())) +
               " available, " + megabytes(per_worker) + " a worker)";
    } else {
        why += ", memory not known";
    }
    why += ", " + std::to_string(shape.frames) + (shape.frames == 1 ? " frame" : " frames") + " of " +
           std::to_string(shape.width) + "x" + std::to_string(shape.height);
    // Only when the model, not the ceiling, set the count is there a slower alternative to quote,
    // so the time at the ceiling is worked out for comparison.
    if (best < cap) {
        why += "; more would not be faster: modelled " + seconds_text(best_seconds) + " with " +
               std::to_string(best) + ", " + seconds_text(modelled_seconds(shape, static_cast<int>(cap), costs, memory.frames_per_worker)) +
               " with " + std::to_string(cap);
        if (shape.through_pipes && best > 1) why += " (the pipes carry every frame through one process)";
        else why += " (starting a worker and its preroll cost more than its share of the frames)";
    }
    choice.why = why;
    return choice;
}

}  // namespace standin
