#include "standin/cli/render_command.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "standin/cli/cli_values.h"
#include "standin/cli/loaded_filters.h"
#include "standin/cli/standard_streams.h"
#include "standin/cli/video_command.h"
#include "standin/frames/image_io.h"
#include "standin/frames/image_library.h"
#include "standin/frames/input_file.h"
#include "standin/frames/mapped_frame.h"
#include "standin/frames/output_temps.h"
#include "standin/frames/raw_pipe.h"
#include "standin/frames/write_all.h"
#include "standin/host/install_paths.h"
#include "standin/render/console.h"
#include "standin/render/interrupt.h"
#include "standin/render/outline_layers.h"
#include "standin/render/machine.h"
#include "standin/render/overlapped_render.h"
#include "standin/render/parallel_render.h"
#include "standin/render/progress.h"
#include "standin/render/stream_render.h"
#include "standin/render/worker_count.h"
#include "standin/scene/builtin_demo.h"

namespace standin {

std::string default_module_path() { return find_companion(executable_folder(), "ovra_hud.p").string(); }

FrameRange parse_frame_range(const std::string &text) {
    const auto bad = [&] {
        return UsageError("--frames " + text + ": expected A-B (first and last frame) or one frame A");
    };
    // One whole number, optionally negative, starting at pos.
    std::size_t pos = 0;
    const auto number = [&]() -> int {
        const std::size_t begin = pos;
        if (pos < text.size() && text[pos] == '-') ++pos;
        const std::size_t digits = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == digits) throw bad();
        const std::string s = text.substr(begin, pos - begin);
        errno = 0;
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw UsageError("--frames " + text + ": frame " + s + " is out of range");
        return static_cast<int>(v);
    };
    FrameRange r;
    r.first = number();
    r.last = r.first;
    if (pos < text.size()) {
        if (text[pos] != '-') throw bad();
        ++pos;
        r.last = number();
    }
    if (pos != text.size()) throw bad();
    if (r.last < r.first)
        throw UsageError("--frames " + text + ": the last frame comes before the first; give A-B with A <= B");
    return r;
}

namespace {

// The scene with the command line's changes: size, background, --hud-only.
Scene prepare_scene(const RenderOptions &options, bool &stdin_frames) {
    Scene scene = options.scene.empty() ? builtin_demo_scene() : Scene::load(options.scene);
    stdin_frames = false;
    try {
        if (!options.size.empty()) scene.size = parse_size(options.size);
        if (options.hud_only && !options.background.empty())
            throw UsageError("--hud-only renders onto transparent black; leave out --background " + options.background);
        // --outline: every filter outlined, over what the scene stores.
        if (options.outline) {
            const Outline outline = parse_outline(*options.outline);
            for (FilterSpec &f : scene.filters) f.outline = outline;
        }
        if (options.hud_only) {
            scene.background = Background{};
            scene.background.kind = Background::Color;
            scene.background.color = {0, 0, 0, 0};
        }
        if (!options.background.empty()) {
            const BackgroundChoice b = parse_background(options.background);
            Background bg;
            switch (b.kind) {
                case BackgroundChoice::Color:
                    bg.kind = Background::Color;
                    bg.color = b.color;
                    break;
                case BackgroundChoice::Sky: bg.kind = Background::Sky; break;
                case BackgroundChoice::Stdin:
                    // Raw frames have no size of their own: the frame size is
                    // --size, or the scene's.
                    stdin_frames = true;
                    if (options.size.empty() && !scene.size)
                        throw UsageError("--background -: raw frames on standard input need a size; give --size WxH");
                    break;
                case BackgroundChoice::Images:
                    try {
                        FramePattern check(b.images);
                    } catch (const PatternError &e) {
                        throw UsageError(std::string("--background: ") + e.what());
                    }
                    // Relative to the working folder, as every path of the command line.
                    bg.kind = Background::Images;
                    bg.images = bg.images_path = b.images;
                    break;
            }
            scene.background = bg;
        }
    } catch (const ValueError &e) {
        throw UsageError(e.what());
    }
    return scene;
}

// The worker command line for one chunk: this command with the same options
// on the chunk's frames.
std::vector<std::string> worker_argv(const RenderOptions &o, const std::string &module, const FrameChunk &chunk) {
    std::vector<std::string> a{o.worker_program, "render"};
    if (!o.scene.empty()) a.push_back(o.scene);
    a.insert(a.end(), {"-o", o.output, "--frames", std::to_string(chunk.first) + "-" + std::to_string(chunk.last),
                       "--module", module, "--jobs", "1", "--worker"});
    const std::vector<std::string> passed = passed_on_options(o);
    a.insert(a.end(), passed.begin(), passed.end());
    return a;
}

// The frame size of a render: the scene's, or that of its background images.
std::pair<int, int> frame_size(const Scene &scene, int first_frame) {
    if (scene.background.kind != Background::Images || scene.size) return {scene.width(), scene.height()};
    try {
        return BackgroundSource(scene).size(first_frame);
    } catch (const ImageError &e) {
        throw RenderError(std::string("background ") + e.what());
    }
}

// The command line made sense of: the scene with its changes, the frames,
// where they come from and go.
struct RenderPlan {
    std::optional<Scene> scene;
    std::string scene_name;
    FrameRange range;
    std::optional<FramePattern> pattern;    // image files out; none: raw frames on standard output
    bool frames_in = false;                 // raw frames on standard input
    bool frames_out = false;                // raw frames on standard output
    std::string module_path;
    long frames() const { return static_cast<long>(range.last) - range.first + 1; }
    bool through_pipes() const { return frames_in || frames_out; }
    bool image_files() const { return pattern || scene->background.kind == Background::Images; }
    bool needs_image_library() const {
        return scene->background.kind == Background::Images || (pattern && !written_as_png(pattern->name(range.first)));
    }
};

std::string interrupted_message() {
    return "hud: interrupted by signal " + std::to_string(interrupt_signal()) +
           "; the frames written are complete, render the rest with --frames";
}

bool interrupted() { return interrupt_signal() != 0; }

// The background images of the frames that are there and are no regular
// files (a named pipe, a device: reading one blocks or never ends) are
// refused before any work. Those missing are left for the frame that needs
// them to say.
void refuse_background_images_that_are_not_files(const Scene &scene, FrameRange range) {
    if (scene.background.kind != Background::Images) return;
    const FramePattern pattern(scene.background.images_path);
    const long last = pattern.has_field() ? range.last : range.first;
    for (long n = range.first; n <= last; ++n) {
        const std::string file = pattern.name(static_cast<int>(n));
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        try {
            check_regular_file(file, "background image");
        } catch (const InputFileError &e) {
            throw UsageError(std::string(e.what()) + (pattern.has_field() ? " (frame " + std::to_string(n) + ")" : ""));
        }
    }
}

// Reads the command line; every mistake in it is found before any work.
// Returns 0, or kExitUsage after saying what is wrong.
int plan_render(const RenderOptions &options, RenderPlan &plan, std::ostream &err) {
    plan.scene_name = options.scene.empty() ? std::string(kBuiltinDemoName) : options.scene;
    plan.frames_out = options.output == "-";
    try {
        RenderRequest request = read_render_request(options);
        plan.scene.emplace(std::move(request.scene));
        plan.range = request.range;
        plan.pattern = std::move(request.pattern);
        plan.frames_in = request.stdin_frames;
        // Workers render what their parent checked.
        if (!options.worker && options.stream_worker < 0)
            refuse_background_images_that_are_not_files(*plan.scene, plan.range);
        // A closed stream would take nothing, or give nothing, ever.
        if (plan.frames_out && standard_stream_was_closed(1))
            throw UsageError("-o -: standard output is closed (>&-); give it a pipe or a file, or give a file pattern "
                             "such as out/frame.%04d.png");
        if (plan.frames_in && standard_stream_was_closed(0))
            throw UsageError("--background -: standard input is closed (<&-); pipe raw RGBA frames into hud");
        // Raw frames are bytes for a program, not for a person at a terminal.
        if (plan.frames_out && ::isatty(1) == 1)
            throw UsageError("-o -: standard output is a terminal; pipe the raw frames into a program such as ffmpeg, "
                             "or give a file pattern such as out/frame.%04d.png");
        if (plan.frames_in && ::isatty(0) == 1)
            throw UsageError("--background -: standard input is a terminal; pipe raw RGBA frames into hud, "
                             "such as from ffmpeg ... -f rawvideo -pix_fmt rgba -");
        if (options.jobs < 0) throw UsageError("--jobs " + std::to_string(options.jobs) + ": give 1 or more worker processes");
    } catch (const UsageError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const ValueError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    }
    plan.module_path = options.module.empty() ? default_module_path() : options.module;
    return 0;
}

// The number of worker processes: --jobs exactly (at most one per frame),
// or, without it, what the machine and the render's size make best
// (worker_count.h). A worker, or a program that is not hud, renders alone.
// `size` gives the frame size (it may read the first background image).
WorkerChoice choose_jobs(const RenderOptions &options, const RenderPlan &plan,
                         const std::function<std::pair<int, int>()> &size) {
    if (options.worker || options.stream_worker >= 0 || options.worker_program.empty())
        return {1, "1 process: a worker renders its own frames"};
    if (options.jobs > 0) {
        const int jobs = static_cast<int>(std::max(1L, std::min<long>(options.jobs, plan.frames())));
        return {jobs, std::to_string(jobs) + (jobs == 1 ? " process" : " workers") + ": --jobs " +
                          std::to_string(options.jobs) + (jobs < options.jobs ? ", one a frame" : "")};
    }
    RenderShape shape;
    shape.frames = plan.frames();
    shape.frames_before = static_cast<long>(plan.range.first) - plan.scene->first_frame;
    const auto [width, height] = size();
    shape.width = std::max(1, width);
    shape.height = std::max(1, height);
    shape.through_pipes = plan.through_pipes();
    shape.image_files = plan.image_files();
    shape.image_library = plan.needs_image_library();
    return choose_workers(read_machine_limits(), shape);
}

// Frame n of the render's input, into `into`: raw frames from standard
// input, or the scene's background.
class FramesIn {
public:
    explicit FramesIn(const RenderPlan &plan) {
        if (plan.frames_in) reader_.emplace(0, plan.scene->width(), plan.scene->height());
        else background_.emplace(*plan.scene);
    }
    void read(int n, Frame &into) {
        if (reader_) return reader_->read_required(into, n);
        try {
            background_->frame(n, into);
        } catch (const ImageError &e) {
            throw RenderError(std::string("background ") + e.what());
        }
    }
    void cancel() {
        if (reader_) reader_->cancel();
    }
    // After the range's frames: raw frames on a pipe must end there (a
    // regular file's rest is left for whatever reads it next).
    void check_nothing_left(const RenderPlan &plan) {
        if (!reader_) return;
        // A reader of its own: the render's was cancelled once its frames were in.
        RawFrameReader past_the_range(0, plan.scene->width(), plan.scene->height());
        if (past_the_range.more_input())
            throw raw_input_left_over("standard input", reader_->frames_read(), plan.scene->width(),
                                      plan.scene->height());
    }

private:
    std::optional<RawFrameReader> reader_;
    std::optional<BackgroundSource> background_;
};

// Where frame n goes: raw frames on standard output or image files.
class FramesOut {
public:
    explicit FramesOut(const RenderPlan &plan) {
        if (plan.frames_out) writer_.emplace(1);
        else sink_.emplace(*plan.pattern);
    }
    void write(int n, const Frame &frame) {
        if (writer_) writer_->write(frame, n);
        else sink_->write(n, frame);
    }

private:
    std::optional<RawFrameWriter> writer_;
    std::optional<PatternSink> sink_;
};

// Says a failure of the frames' render and returns its status.
template <class Render>
int report_failures(RenderConsole &console, const std::string &scene_name, bool rethrow_other, Render &&render) {
    try {
        return render();
    } catch (const RenderError &e) {
        console.say(std::string("hud: ") + e.what());
    } catch (const RawPipeError &e) {
        console.say(std::string("hud: ") + e.what());
    } catch (const std::bad_alloc &) {
        console.say("hud: out of memory while rendering " + scene_name);
    } catch (const std::runtime_error &e) {
        if (rethrow_other) throw;
        console.say(std::string("hud: ") + e.what());
    }
    return kExitRenderFailure;
}

// Renders every frame in this process: the frames before the range at 1x1,
// then each frame read, passed and written, the reading and writing on
// threads of their own beside the pass (overlapped_render.h).
int render_here(const RenderOptions &options, const RenderPlan &plan, Renderer &renderer, OutlineLayers *outlines,
                RenderConsole &console, std::optional<OutputTemporaries> &temps) {
    return report_failures(console, plan.scene_name, true, [&] {
        // This process forks no workers: image files may be read and
        // written on the image library's threads.
        if (!options.worker && plan.needs_image_library()) let_image_library_use_threads();
        FramesIn in(plan);
        FramesOut out(plan);
        renderer.preroll(plan.scene->first_frame, plan.range.first);
        FrameStages stages;
        stages.read = [&](int n, Frame &into) { in.read(n, into); };
        stages.cancel_read = [&] { in.cancel(); };
        bool passed_one = false;
        stages.pass = [&](int n, const Frame &input, Frame &output) {
            renderer.process(input, output, n);
            if (outlines) outlines->apply(output, n);
            passed_one = true;
        };
        stages.write = [&](int n, const Frame &frame) { out.write(n, frame); };
        stages.written = [&](int n) {
            // A worker tells its parent each frame it has written.
            if (options.worker) (void)write_all(1, std::to_string(n) + "\n");
            console.frame_done();
        };
        // The first frame always starts, as a render of one frame would.
        stages.stop = [&] { return passed_one && interrupted(); };
        if (!run_overlapped(plan.range, stages)) {
            if (temps) temps->remove_stale();
            console.say(interrupted_message());
            return static_cast<int>(kExitRenderFailure);
        }
        in.check_nothing_left(plan);
        console.finish();
        return static_cast<int>(kExitOk);
    });
}

// Worker K of a render through pipes: renders the frames the parent asks
// for, in rising order, each after the frames it skipped at 1x1, from the
// shared input slot (or the scene's background) into the shared output slot
// (or an image file).
int serve_stream(const RenderOptions &options, const RenderPlan &plan, Renderer &renderer, OutlineLayers *outlines,
                 RenderConsole &console) {
    return report_failures(console, plan.scene_name, false, [&] {
        const auto [w, h] = frame_size(*plan.scene, plan.scene->first_frame);
        const std::size_t frame_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        StreamSlots slots(options.stream_worker, frame_bytes);
        std::optional<FramesIn> background;
        if (!plan.frames_in) background.emplace(plan);
        std::optional<PatternSink> sink;
        if (!plan.frames_out) sink.emplace(*plan.pattern);
        Frame input, output;
        int state_frame = plan.scene->first_frame;    // the filters' state is that before this frame
        StreamSlots::Request request;
        while (slots.next_request(request)) {
            const int n = request.frame;
            if (n < state_frame)
                throw std::runtime_error("stream worker: frame " + std::to_string(n) + " asked for after frame " +
                                         std::to_string(state_frame - 1));
            renderer.preroll(state_frame, n);
            if (plan.frames_in && request.input < 0 && request.offset < 0)
                throw std::runtime_error("stream worker: frame " + std::to_string(n) + " came without its input");
            if (background) background->read(n, input);
            // A frame of the input file is used where it lies in the file.
            std::optional<MappedFrame> mapped;
            if (request.offset >= 0)
                mapped.emplace(kStreamInputFd, static_cast<std::size_t>(request.offset), n, w, h,
                               n - plan.range.first, "standard input");
            const PixelsIn in = background ? std::as_const(input).pixels()
                                : mapped   ? PixelsIn{mapped->data(), w, h}
                                           : PixelsIn{std::as_const(slots).slot(request.input), w, h};
            if (in.width != w || in.height != h)
                throw RenderError("frame " + std::to_string(n) + " is " + std::to_string(in.width) + "x" +
                                  std::to_string(in.height) + ", the render's frames are " + std::to_string(w) + "x" +
                                  std::to_string(h));
            if (plan.frames_out && !outlines) {
                renderer.process(in, PixelsOut{slots.slot(request.output), w, h}, n);
            } else {
                // The outlines are drawn into a frame of this worker's, then
                // handed on as any frame.
                output.resize(w, h);
                renderer.process(in, output.pixels(), n);
                if (outlines) outlines->apply(output, n);
                if (plan.frames_out) std::memcpy(slots.slot(request.output), output.data(), frame_bytes);
                else sink->write(n, output);
            }
            state_frame = n + 1;
            StreamSlots::answer(n);
        }
        // The requests end once the parent has written every frame of ours.
        slots.release();
        return static_cast<int>(kExitOk);
    });
}

// Workers are forked without exec and share what this process has loaded,
// unless it has opened the image library (to check the output format or to
// read the first background image): OpenImageIO's threads and locks do not
// survive a fork (workers writing EXR waited forever on them), so such
// workers start anew by exec and each opens the library itself.
void start_workers_anew_after_image_library() {
    if (image_library_opened()) set_worker_entry(nullptr);
}

// Deals the frames out to worker processes in turn through shared memory
// (stream_render.h).
int render_through_stream_workers(const RenderOptions &options, const RenderPlan &plan, int jobs,
                                  std::pair<int, int> size, RenderConsole &console,
                                  std::optional<OutputTemporaries> &temps) {
    StreamPlan stream;
    stream.range = plan.range;
    stream.jobs = jobs;
    stream.frames_in = plan.frames_in;
    stream.frames_out = plan.frames_out;
    std::tie(stream.width, stream.height) = size;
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
        std::vector<std::string> a = worker_argv(options, plan.module_path, {plan.range.first, plan.range.last});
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
int render_with_chunk_workers(const RenderOptions &options, const RenderPlan &plan, int jobs, RenderConsole &console,
                              std::optional<OutputTemporaries> &temps) {
    std::vector<Worker> workers;
    for (const FrameChunk &c : split_frames(plan.range.first, plan.range.last, jobs))
        workers.push_back({c, worker_argv(options, plan.module_path, c)});
    const int status = run_workers(workers, console, interrupted);
    console.finish();
    if (temps) temps->remove_stale();
    if (interrupted()) {
        console.say(interrupted_message());
        return kExitRenderFailure;
    }
    return status;
}

// Frame-sized buffers (the module's planes among them) stay in the heap
// from frame to frame instead of going back to the system and being faulted
// in and cleared again.
void keep_frame_memory() {
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Removes the temporaries that a killed render over the same frames left
// behind; the render removes those of its own interrupted writes with them.
std::optional<OutputTemporaries> clear_stale_temporaries(const RenderOptions &options, const RenderPlan &plan) {
    std::optional<OutputTemporaries> temps;
    if (plan.pattern && !options.worker && options.stream_worker < 0) {
        temps.emplace(*plan.pattern, plan.range.first, plan.range.last);
        temps->remove_stale();
    }
    return temps;
}

// Raw frames on standard input from a regular file that holds the range's
// frames: its bytes from where it is read must be whole frames of the
// render's size, or the size is wrong (said at once, not after rendering
// garbage). A file too short for the range renders the frames it has and
// fails at the frame it cuts. False after saying so.
bool raw_input_file_fits(const RenderPlan &plan, RenderConsole &console) {
    if (!plan.frames_in) return true;
    struct stat st {};
    if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const off_t at = ::lseek(0, 0, SEEK_CUR);
    if (at < 0 || st.st_size <= at) return true;
    const std::size_t bytes = static_cast<std::size_t>(st.st_size - at);
    const std::size_t frame_bytes =
        static_cast<std::size_t>(plan.scene->width()) * static_cast<std::size_t>(plan.scene->height()) * 4;
    if (frame_bytes == 0 || bytes % frame_bytes == 0 || bytes / frame_bytes < static_cast<std::size_t>(plan.frames()))
        return true;
    console.say(std::string("hud: ") +
                raw_input_not_whole("standard input", bytes, plan.scene->width(), plan.scene->height()).what());
    return false;
}

// Chooses the number of workers, says it with --verbose and on the progress
// bar, and finds the frame size where the choice or the workers need it
// (it may read the first background image). False after saying a failure.
bool choose_jobs_said(const RenderOptions &options, const RenderPlan &plan, RenderConsole &console,
                      WorkerChoice &jobs, std::pair<int, int> &size) {
    try {
        std::optional<std::pair<int, int>> known;
        const auto frame = [&] {
            if (!known) known = frame_size(*plan.scene, plan.range.first);
            return *known;
        };
        jobs = choose_jobs(options, plan, frame);
        if (jobs.workers > 1 && plan.through_pipes()) size = frame();
    } catch (const RenderError &e) {
        console.say(std::string("hud: ") + e.what());
        return false;
    }
    if (options.verbose) console.say("hud: " + jobs.why);
    if (jobs.workers > 1) console.set_label(std::to_string(jobs.workers) + " workers");
    return true;
}

}  // namespace

std::vector<std::string> passed_on_options(const RenderOptions &o) {
    std::vector<std::string> a;
    if (!o.size.empty()) a.insert(a.end(), {"--size", o.size});
    if (!o.background.empty()) a.insert(a.end(), {"--background", o.background});
    if (o.hud_only) a.push_back("--hud-only");
    if (o.outline) a.insert(a.end(), {"--outline", *o.outline});
    if (o.quiet) a.push_back("--quiet");
    return a;
}

RenderRequest read_render_request(const RenderOptions &options) {
    const std::string scene_name = options.scene.empty() ? std::string(kBuiltinDemoName) : options.scene;
    bool stdin_frames = false;
    Scene scene = prepare_scene(options, stdin_frames);
    if (!options.video_span.empty()) apply_video_span(options.video_span, scene);
    FrameRange range{scene.first_frame, scene.last_frame};
    if (!options.frames.empty()) {
        range = parse_frame_range(options.frames);
        if (range.first < scene.first_frame || range.last > scene.last_frame)
            throw UsageError("--frames " + options.frames + ": the scene " + scene_name + " has frames " +
                             std::to_string(scene.first_frame) + "-" + std::to_string(scene.last_frame) +
                             "; give a range inside it");
    }
    std::optional<FramePattern> pattern;
    if (options.output != "-") {
        try {
            pattern.emplace(options.output);
        } catch (const PatternError &e) {
            throw UsageError(std::string("-o: ") + e.what());
        }
        if (!is_video_output(options)) {
            if (!pattern->has_field() && range.count() > 1)
                throw UsageError("-o " + options.output + ": " + std::to_string(range.count()) +
                                 " frames would all go to one file; put a frame field such as %04d in the name");
            check_output_format(pattern->name(range.first));
        }
    }
    return {std::move(scene), range, std::move(pattern), stdin_frames};
}

namespace {

int render_steps(const RenderOptions &options, std::ostream &err) {
    // A stream worker leaves interrupts to its parent, which finishes the
    // frames under way; a chunk worker is given less time than its parent,
    // which waits for it.
    if (options.stream_worker < 0) install_interrupt_handlers(std::chrono::milliseconds(options.worker ? 1000 : 2000));
    // The scene, its frames and its filters.
    RenderPlan plan;
    if (const int status = plan_render(options, plan, err)) return status;
    if (is_video_render(options, *plan.scene)) return run_video_command(options, *plan.scene, plan.range, err);
    RenderConsole console(plan.frames(), Progress::wanted(options.quiet) && !options.worker, err);
    // Said once, by the process the user started.
    if (!options.quiet && !options.worker && options.stream_worker < 0)
        for (const std::string &note : plan.scene->import_notes) console.say("hud: " + note);
    LoadedFilters loaded;
    if (const int status = load_filters(options, *plan.scene, plan.module_path, plan.scene_name, console, loaded, err))
        return status;
    if (interrupted()) {
        console.say(interrupted_message());
        return kExitRenderFailure;
    }
    keep_frame_memory();
    std::optional<OutputTemporaries> temps = clear_stale_temporaries(options, plan);
    if (options.stream_worker >= 0) return serve_stream(options, plan, *loaded.renderer,
                                                       loaded.outlines ? &*loaded.outlines : nullptr, console);

    if (!raw_input_file_fits(plan, console)) return kExitRenderFailure;

    // The workers.
    WorkerChoice jobs;
    std::pair<int, int> size;
    if (!choose_jobs_said(options, plan, console, jobs, size)) return kExitRenderFailure;

    // The frames in, through the filters and out.
    if (jobs.workers == 1) return render_here(options, plan, *loaded.renderer,
                                                   loaded.outlines ? &*loaded.outlines : nullptr, console, temps);
    // The module was loaded and its filters made here so that a module or
    // scene fault is one message; each worker loads its own.
    loaded.unload();
    start_workers_anew_after_image_library();
    if (plan.through_pipes())
        return render_through_stream_workers(options, plan, jobs.workers, size, console, temps);
    return render_with_chunk_workers(options, plan, jobs.workers, console, temps);
}

}  // namespace

int run_render(const RenderOptions &options, std::ostream &err) {
    // Memory that runs out anywhere (a scene too big to parse, a frame too
    // big to hold) ends the render with one line, never an abort.
    try {
        return render_steps(options, err);
    } catch (const std::bad_alloc &) {
        const std::string scene = options.scene.empty() ? std::string(kBuiltinDemoName) : options.scene;
        err << "hud: out of memory while rendering " << scene
            << "; give the render more memory, or render a smaller size or fewer frames at once\n";
        return kExitRenderFailure;
    }
}

}  // namespace standin
