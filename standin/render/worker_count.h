// How many worker processes a render uses when the user does not say: as
// many as the cores this process may run on, no more than the memory left
// holds with their frames in flight, and fewer for a render so short that
// starting another worker (and processing the frames before its own at 1x1)
// costs more time than its share of the frames saves.
#ifndef STANDIN_WORKER_COUNT_H
#define STANDIN_WORKER_COUNT_H

#include <cstdint>
#include <string>

#include "standin/render/machine.h"

namespace standin {

// What the choice depends on in a render.
struct RenderShape {
    long frames = 1;            // frames rendered
    long frames_before = 0;     // the scene's frames before the first one rendered (prerolled at 1x1)
    int width = 1;
    int height = 1;
    bool through_pipes = false; // frames dealt out in turn (raw frames in or out)
    bool image_files = false;   // image files are read or written
    bool image_library = false; // ... through the image library (all but PNG writes)
};

// The time model, in seconds. The defaults were measured with the 40-element
// HUD on a 15-core machine (docs/performance.md); only their proportions
// matter for the choice.
struct WorkerCosts {
    double start_in_parent = 0.002;     // the parent's share of starting one worker (fork, pipes)
    double start_in_worker = 0.015;     // a worker's own start: scene, module, filters
    double start_image_library = 0.02;  // more when it reads or writes image files (the library is shared)
    double fresh_memory_per_byte = 1e-9;   // a worker's frames, faulted in and cleared on first use
    double pass_per_pixel = 9e-9;       // the frame pass
    double image_file_per_pixel = 45e-9;   // reading or writing one image file
    double preroll_per_frame = 3e-5;    // one frame processed at 1x1
    double parent_bytes_per_second = 6e9;  // what the parent moves through the pipes
};

// The frames' memory each worker holds and the process around them.
struct WorkerMemory {
    double frames_per_worker = 4;               // input, output and the module's planes
    std::uint64_t bytes_per_process = 16u << 20;
    std::uint64_t bytes_image_library = 24u << 20;   // a worker's own share of the image library
    std::uint64_t reserve = 100u << 20;          // left to the rest of the machine
};

struct WorkerChoice {
    int workers = 1;
    std::string why;    // one line: the count and what set it
};

// The count for a render, between 1 and min(cores, memory, frames), where
// the modelled time is least (the fewer workers on a tie).
WorkerChoice choose_workers(const MachineLimits &machine, const RenderShape &shape, const WorkerCosts &costs = {},
                            const WorkerMemory &memory = {});

// The modelled seconds of a render with `workers` processes (1: this one
// alone, no worker started), each holding `frames_per_worker` frames.
double modelled_seconds(const RenderShape &shape, int workers, const WorkerCosts &costs = {},
                        double frames_per_worker = 4);

}  // namespace standin

#endif
