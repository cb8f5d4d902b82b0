// Image renders by worker processes: chunks of the frames, or the frames
// dealt out in turn through pipes.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "standin/cli/render_steps.h"
#include "standin/frames/image_library.h"
#include "standin/render/parallel_render.h"
#include "standin/render/stream_render.h"

namespace standin {

namespace {

// The worker command line for one chunk: this command with the same options
// on the chunk's frames.
std::vector<std::string> worker_argv(const RenderRequest &request, const FrameChunk &chunk) {
    const RenderOptions &o = request.options;
    std::vector<std::string> a{o.worker_program, "render"};
    if (!o.scene.empty()) a.push_back(o.scene);
    a.insert(a.end(), {"-o", o.output, "--frames", std::to_string(chunk.first) + "-" + std::to_string(chunk.last),
                       "--module", request.module_path, "--jobs", "1", "--worker"});
    const std::vector<std::string> passed = passed_on_options(o);
    a.insert(a.end(), passed.begin(), passed.end());
    return a;
}

}  // namespace

// OpenImageIO's threads and locks do not survive a fork (workers writing
// EXR waited forever on them), so workers of a process that opened it each
// open the library themselves.
void start_workers_anew_after_image_library() {
    if (image_library_opened()) set_worker_entry(nullptr);
}

// Deals the frames out to worker processes in turn through shared memory
// (stream_render.h).
int render_through_stream_workers(const RenderRequest &request, const RenderPlan &plan, const RenderWorkers &workers,
                                  RenderConsole &console, std::optional<OutputTemporaries> &temps) {
    StreamPlan stream;
    stream.range = plan.range;
    stream.jobs = workers.choice.workers;
    stream.frames_in = plan.frames_in;
    stream.frames_out = plan.frames_out;
    std::tie(stream.width, stream.height) = workers.size;
    struct stat in {};
    if (plan.frames_in && ::fstat(0, &in) == 0 && S_ISREG(in.st_mode)) {
        const off_t start = ::lseek(0, 0, SEEK_CUR);
        if (start >= 0) {
            stream.input_file = StreamPlan::InputFile{};
            stream.input_file->start = static_cast<std::size_t>(start);
            stream.input_file->bytes = in.st_size > start ? static_cast<std::size_t>(in.st_size - start) : 0;
        }
    }
    stream.worker_argv = [&](int k) {
        std::vector<std::string> a = worker_argv(request, {plan.range.first, plan.range.last});
        a.insert(a.end(), {"--stream-worker", std::to_string(k)});
        return a;
    };
    bool stopped = false;
    const int status = run_stream_render(stream, console, interrupted, stopped);
    console.finish();
    if (temps) temps->remove_stale();
    if (stopped) {
        console.say(interrupted_message());
        return kExitRenderFailure;
    }
    return status;
}

// Splits the frames into contiguous chunks, each rendered by a worker
// process of its own (parallel_render.h).
int render_with_chunk_workers(const RenderRequest &request, const RenderPlan &plan, const RenderWorkers &workers,
                              RenderConsole &console, std::optional<OutputTemporaries> &temps) {
    std::vector<Worker> chunks;
    for (const FrameChunk &c : split_frames(plan.range.first, plan.range.last, workers.choice.workers))
        chunks.push_back({c, worker_argv(request, c)});
    const int status = run_workers(chunks, console, interrupted);
    console.finish();
    if (temps) temps->remove_stale();
    if (interrupted()) {
        console.say(interrupted_message());
        return kExitRenderFailure;
    }
    return status;
}

}  // namespace standin
